// The multiplexer's and lockdown's property lists through libplist; nothing outside sees a plist_t.
#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/usbmux/Usbmux.h"

namespace velkora {

namespace {

constexpr const char* kProgramName = "Velkora";
constexpr uint32_t kMaxBody = 0xFFFF0;  // the body of a total length below 1 MiB
constexpr int kMaxDepth = 64;           // nesting beyond this is not a message of the service

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

void putLE32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The text of a string node, embedded NUL bytes included (libplist's copying getter asserts on them).
std::string stringOf(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, length) : std::string();
}

// The node as JSON; false when it nests too deep.
bool toJson(plist_t node, int depth, nlohmann::json& out) {
    if (depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = value != 0;
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = static_cast<int64_t>(value);
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = value;
        return true;
    }
    case PLIST_STRING: out = stringOf(node); return true;
    case PLIST_DATA: {
        uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
        out = nlohmann::json::binary_t(std::vector<uint8_t>(bytes, bytes + (bytes ? length : 0)));
        return true;
    }
    case PLIST_ARRAY: {
        out = nlohmann::json::array();
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            nlohmann::json item;
            if (!toJson(plist_array_get_item(node, i), depth + 1, item)) return false;
            out.push_back(std::move(item));
        }
        return true;
    }
    case PLIST_DICT: {
        out = nlohmann::json::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) break;
            std::string name = key;
            std::free(key);
            nlohmann::json item;
            if (!value || !toJson(value, depth + 1, item)) {
                std::free(it);
                return false;
            }
            out[name] = std::move(item);
        }
        std::free(it);
        return true;
    }
    default: out = nullptr; return true;
    }
}

// A request value as a plist node: objects, strings and integers are all requests hold.
plist_t toPlist(const nlohmann::json& value) {
    if (value.is_object()) {
        plist_t dict = plist_new_dict();
        for (const auto& [key, item] : value.items()) plist_dict_set_item(dict, key.c_str(), toPlist(item));
        return dict;
    }
    if (value.is_number_integer()) return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    if (value.is_boolean()) return plist_new_bool(value.get<bool>() ? 1 : 0);
    if (value.is_string()) return plist_new_string(value.get_ref<const std::string&>().c_str());
    return plist_new_string("");
}

std::string xmlOf(const nlohmann::json& value) {
    Plist root(toPlist(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    std::string text(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    return text;
}

// A property list of any form whose root is a dictionary, as JSON.
std::optional<nlohmann::json> dictionaryOf(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    Plist root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) return std::nullopt;
    nlohmann::json out;
    if (!toJson(parsed, 0, out)) return std::nullopt;
    return out;
}

}  // namespace

std::string UsbmuxFailure::description() const {
    switch (kind) {
    case Kind::result: return "usbmuxd result " + std::to_string(status);
    case Kind::protocolError: return "usbmuxd protocol error: " + text;
    case Kind::noDevice: return "no USB device attached";
    case Kind::refused: return "the device is not listening on the port";
    }
    return "usbmuxd result " + std::to_string(status);
}

namespace usbmux {

std::string requestFrame(const nlohmann::json& request) {
    nlohmann::json body = request;
    body["ProgName"] = kProgramName;
    body["ClientVersionString"] = kProgramName;
    std::string xml = xmlOf(body);
    std::string frame;
    putLE32(frame, static_cast<uint32_t>(xml.size() + kHeaderSize));
    putLE32(frame, 1);
    putLE32(frame, 8);
    putLE32(frame, 1);
    return frame + xml;
}

Result<uint32_t, UsbmuxFailure> bodyLength(std::string_view header) {
    uint32_t total = 0;
    for (int i = 0; i < 4 && i < static_cast<int>(header.size()); ++i)
        total |= static_cast<uint32_t>(static_cast<uint8_t>(header[i])) << (8 * i);
    const uint32_t body = total - static_cast<uint32_t>(kHeaderSize);  // wraps for a total below 16
    if (header.size() < kHeaderSize || body >= kMaxBody)
        return unexpected(UsbmuxFailure::protocol("bad message length " + std::to_string(total)));
    return body;
}

Result<nlohmann::json, UsbmuxFailure> readBody(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    auto dictionary = dictionaryOf(body);
    if (!dictionary) return unexpected(UsbmuxFailure::protocol("non-dictionary message"));
    return std::move(*dictionary);
}

std::optional<UsbmuxDevice> deviceFromProperties(const nlohmann::json& properties) {
    if (!properties.is_object()) return std::nullopt;
    auto type = properties.find("ConnectionType");
    auto id = properties.find("DeviceID");
    auto serial = properties.find("SerialNumber");
    if (type == properties.end() || !type->is_string() || type->get_ref<const std::string&>() != "USB") return std::nullopt;
    if (id == properties.end() || !id->is_number_integer()) return std::nullopt;
    if (serial == properties.end() || !serial->is_string()) return std::nullopt;
    return UsbmuxDevice{id->get<int64_t>(), serial->get<std::string>(), std::nullopt};
}

std::string lockdownNameRequest() {
    std::string xml = xmlOf({{"Request", "GetValue"}, {"Key", "DeviceName"}, {"Label", kProgramName}});
    std::string frame;
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((xml.size() >> shift) & 0xFF));
    return frame + xml;
}

Result<uint32_t, UsbmuxFailure> lockdownReplyLength(std::string_view header) {
    uint32_t length = 0;
    for (size_t i = 0; i < 4 && i < header.size(); ++i) length = (length << 8) | static_cast<uint8_t>(header[i]);
    if (header.size() < 4 || length == 0 || length >= 65536)
        return unexpected(UsbmuxFailure::protocol("bad lockdown reply length " + std::to_string(length)));
    return length;
}

Result<std::string, UsbmuxFailure> lockdownName(std::string_view body) {
    auto dictionary = dictionaryOf(body);
    if (dictionary) {
        auto value = dictionary->find("Value");
        if (value != dictionary->end() && value->is_string() && !value->get_ref<const std::string&>().empty())
            return value->get<std::string>();
    }
    return unexpected(UsbmuxFailure::protocol("lockdown GetValue(DeviceName) not answered"));
}

}  // namespace usbmux
}  // namespace velkora
