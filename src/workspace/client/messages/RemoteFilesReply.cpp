#include "workspace/client/messages/RemoteFilesReply.h"


#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

using json = nlohmann::json;

const json* replyValue(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> replyText(const json& object, const char* key, size_t limit) {
    const json* value = replyValue(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return cutToCharacters(value->get<std::string>(), limit);
}

// A JSON number that is exactly an integer.
std::optional<int64_t> replyInteger(const json& object, const char* key) {
    const json* value = replyValue(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        if (value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(value->get<uint64_t>());
    }
    if (value->is_number_integer()) return value->get<int64_t>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18) return std::nullopt;
        return int64_t(number);
    }
    return std::nullopt;
}

// Any JSON number, its fraction dropped.
std::optional<int64_t> replyNumber(const json& object, const char* key) {
    const json* value = replyValue(object, key);
    if (value && value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
        return int64_t(number);
    }
    return replyInteger(object, key);
}

std::optional<bool> replyBool(const json& object, const char* key) {
    const json* value = replyValue(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> replyTime(const json& object, const char* key) {
    const auto seconds = replyInteger(object, key);
    if (!seconds) return std::nullopt;
    return double(*seconds);
}

// A list whose elements are all objects; none otherwise.
const json* objectList(const json& object, const char* key) {
    const json* value = replyValue(object, key);
    if (!value || !value->is_array()) return nullptr;
    for (const auto& element : *value)
        if (!element.is_object()) return nullptr;
    return value;
}

// The first `count` texts of a list that holds texts only; none otherwise.
std::optional<std::vector<std::string>> textList(const json& object, const char* key, size_t count, size_t limit) {
    const json* value = replyValue(object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        if (texts.size() < count) texts.push_back(cutToCharacters(element.get<std::string>(), limit));
    }
    return texts;
}

std::optional<std::vector<uint8_t>> replyBytes(const json& object, const char* key, size_t maxText) {
    const json* value = replyValue(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().size() > maxText) return std::nullopt;
    return base64Decode(value->get_ref<const std::string&>());
}

}  // namespace

std::string cutToCharacters(const std::string& text, size_t limit) { return firstGraphemes(text, limit); }

std::optional<RemoteFileKind> remoteFileKind(std::string_view name) {
    static constexpr std::pair<std::string_view, RemoteFileKind> kKinds[] = {
        {"folder", RemoteFileKind::folder}, {"app", RemoteFileKind::app},         {"image", RemoteFileKind::image},
        {"video", RemoteFileKind::video},   {"audio", RemoteFileKind::audio},     {"pdf", RemoteFileKind::pdf},
        {"archive", RemoteFileKind::archive}, {"text", RemoteFileKind::text},     {"document", RemoteFileKind::document},
        {"file", RemoteFileKind::file}};
    for (const auto& [text, kind] : kKinds)
        if (text == name) return kind;
    return std::nullopt;
}

std::string RemoteFileEntry::id() const {
    std::string joined;
    for (const auto& folder : location.value_or(std::vector<std::string>{})) {
        if (!joined.empty()) joined += "/";
        joined += folder;
    }
    return root.value_or("") + "/" + joined + "/" + name;
}

std::optional<RemoteFileEntry> RemoteFileEntry::decode(const json& item, const std::optional<std::string>& root) {
    const json* name = replyValue(item, "name");
    if (!name || !name->is_string()) return std::nullopt;
    const std::string& text = name->get_ref<const std::string&>();
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
        text.find('\0') != std::string::npos)
        return std::nullopt;
    RemoteFileEntry entry;
    entry.name = cutToCharacters(text, 255);
    entry.isDirectory = replyBool(item, "dir").value_or(false);
    const auto kind = replyText(item, "kind", 16);
    const auto known = kind ? remoteFileKind(*kind) : std::nullopt;
    entry.kind = known ? *known : (entry.isDirectory ? RemoteFileKind::folder : RemoteFileKind::file);
    entry.size = replyInteger(item, "size");
    entry.modified = replyTime(item, "mod");
    if (replyValue(item, "in")) {
        entry.location = textList(item, "in", 64, 255).value_or(std::vector<std::string>{});
        entry.root = root;
    }
    entry.created = replyTime(item, "made");
    entry.hidden = replyBool(item, "hidden").value_or(false);
    entry.readOnly = replyBool(item, "ro").value_or(false);
    return entry;
}

RemoteFileInfo RemoteFileInfo::decode(const json& object) {
    RemoteFileInfo info;
    info.name = replyText(object, "name", 255).value_or("");
    info.kind = replyText(object, "kind", 100).value_or("");
    info.owner = replyText(object, "owner", 64).value_or("");
    info.permissions = replyText(object, "perm", 8).value_or("");
    info.size = replyNumber(object, "size");
    info.items = replyInteger(object, "items");
    info.complete = replyBool(object, "complete").value_or(true);
    info.created = replyTime(object, "made");
    info.modified = replyTime(object, "mod");
    info.opened = replyTime(object, "used");
    info.writable = replyBool(object, "writable").value_or(false);
    info.locked = replyBool(object, "locked").value_or(false);
    info.cloud = replyText(object, "cloud", 16);
    return info;
}

std::optional<RemoteOpenWithApp> RemoteOpenWithApp::decode(const json& item) {
    auto bundle = replyText(item, "bundle", 255);
    auto name = replyText(item, "name", 100);
    if (!bundle || !name) return std::nullopt;
    return RemoteOpenWithApp{std::move(*bundle), std::move(*name), replyBool(item, "default").value_or(false)};
}

RemoteFilesGrant RemoteFilesGrant::parse(const json& object) {
    RemoteFilesGrant grant;
    grant.always = replyText(object, "duration", 16) == "always";
    grant.allFiles = replyText(object, "scope", 16) == "allAccessible";
    if (auto caps = textList(object, "caps", 8, 16)) grant.capabilities = {caps->begin(), caps->end()};
    grant.hidden = replyBool(object, "hidden").value_or(false);
    return grant;
}

std::optional<RemoteFilesReply> RemoteFilesReply::decode(const json& message) {
    const json* op = replyValue(message, "op");
    if (!op || !op->is_string()) return std::nullopt;
    const std::string& opText = op->get_ref<const std::string&>();
    if (cutToCharacters(opText, 16) != opText) return std::nullopt;
    RemoteFilesReply reply;
    reply.op = opText;
    reply.req = replyInteger(message, "req");
    reply.ok = replyBool(message, "ok").value_or(replyValue(message, "error") == nullptr);
    reply.error = replyText(message, "error", 32);
    reply.state = replyText(message, "state", 16);
    if (const json* roots = objectList(message, "roots")) {
        for (size_t i = 0; i < roots->size() && i < 32; ++i) {
            const auto id = replyValue((*roots)[i], "id");
            if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
            const json* name = replyValue((*roots)[i], "name");
            const std::string shown = name && name->is_string() ? name->get<std::string>() : id->get<std::string>();
            reply.roots.push_back({cutToCharacters(id->get<std::string>(), 64), cutToCharacters(shown, 120)});
        }
    }
    reply.root = replyText(message, "root", 64);
    reply.path = textList(message, "path", 64, 255).value_or(std::vector<std::string>{});
    if (const json* entries = objectList(message, "entries")) {
        for (size_t i = 0; i < entries->size() && i < 2000; ++i)
            if (auto entry = RemoteFileEntry::decode((*entries)[i], reply.root)) reply.entries.push_back(std::move(*entry));
    }
    reply.truncated = replyBool(message, "truncated").value_or(false);
    reply.complete = replyBool(message, "complete").value_or(true);
    reply.query = replyText(message, "q", 100);
    reply.text = replyText(message, "text", 40'000);
    reply.image = replyBytes(message, "jpeg", 3'000'000);
    reply.name = replyText(message, "name", 255);
    reply.x = replyInteger(message, "x");
    reply.offset = replyNumber(message, "o");
    reply.length = replyInteger(message, "n");
    reply.size = replyNumber(message, "size");
    reply.data = replyBytes(message, "d", 40'000);
    reply.sha = replyText(message, "sha", 64);
    reply.mod = replyInteger(message, "mod");
    reply.mime = replyText(message, "mime", 100);
    reply.uti = replyText(message, "uti", 200);
    reply.skipped = replyBool(message, "skipped").value_or(false);
    reply.suggest = replyText(message, "suggest", 255);
    reply.need = replyText(message, "need", 16);
    reply.token = replyText(message, "token", 64);
    if (const json* grant = replyValue(message, "grant"); grant && grant->is_object()) reply.grant = RemoteFilesGrant::parse(*grant);
    if (const json* info = replyValue(message, "info"); info && info->is_object()) reply.info = RemoteFileInfo::decode(*info);
    if (const json* apps = objectList(message, "apps")) {
        for (size_t i = 0; i < apps->size() && i < 24; ++i)
            if (auto app = RemoteOpenWithApp::decode((*apps)[i])) reply.apps.push_back(std::move(*app));
    }
    return reply;
}

}  // namespace velkora
