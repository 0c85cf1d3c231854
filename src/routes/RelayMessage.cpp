#include "routes/RelayMessage.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/DepthBoundedJSON.h"

namespace velkora {

std::string_view rawValue(RelayRole role) { return role == RelayRole::sender ? "mac" : "receiver"; }
std::string_view rawValue(RelayService service) { return service == RelayService::knock ? "knock" : "media"; }

std::optional<RelayService> relayServiceFromRaw(std::string_view raw) {
    if (raw == "knock") return RelayService::knock;
    if (raw == "media") return RelayService::media;
    return std::nullopt;
}

std::string RelayMessage::line(const RelayMessage& message) {
    nlohmann::json object = nlohmann::json::object();
    auto put = [&](const char* key, const auto& field) {
        if (field) object[key] = *field;
    };
    put("op", message.op);
    put("role", message.role);
    put("v", message.v);
    put("to", message.to);
    put("from", message.from);
    put("service", message.service);
    put("tunnel", message.tunnel);
    put("ok", message.ok);
    put("error", message.error);
    try {
        return object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return "{}\n";  // a text that is not UTF-8
    }
}

namespace {

// False when the key is present, not null and of another type.
template <class T>
bool read(const nlohmann::json& object, const char* key, std::optional<T>& into) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
    } else {
        if (!it->is_number_integer()) return false;
        if (it->is_number_unsigned() && it->template get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    }
    into = it->template get<T>();
    return true;
}

}  // namespace

std::optional<RelayMessage> RelayMessage::decode(std::string_view line) {
    const auto parsed = parseDepthBoundedJSON(line, kMaxDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& json = *parsed;
    RelayMessage m;
    bool fine = read(json, "op", m.op) && read(json, "role", m.role) && read(json, "v", m.v) &&
                read(json, "to", m.to) && read(json, "from", m.from) && read(json, "service", m.service) &&
                read(json, "tunnel", m.tunnel) && read(json, "ok", m.ok) && read(json, "error", m.error);
    if (!fine) return std::nullopt;
    return m;
}

std::optional<std::string> RelayLineBuffer::nextLine() {
    const auto feed = pending_.find('\n');
    if (feed == std::string::npos) {
        if (pending_.size() > kMaximumLine) throw LineTooLong();
        return std::nullopt;
    }
    std::string line = pending_.substr(0, feed);
    pending_.erase(0, feed + 1);
    if (line.size() > kMaximumLine) throw LineTooLong();
    return line;
}

RelayFailure relayFailure(const std::optional<std::string>& reason) {
    if (!reason) return RelayFailure::refused;
    if (*reason == "offline") return RelayFailure::offline;
    if (*reason == "unreachable") return RelayFailure::unreachable;
    if (*reason == "busy") return RelayFailure::busy;
    return RelayFailure::refused;
}

std::string_view relayFailureName(RelayFailure failure) {
    switch (failure) {
        case RelayFailure::offline: return "offline";
        case RelayFailure::unreachable: return "unreachable";
        case RelayFailure::busy: return "busy";
        case RelayFailure::refused: return "refused";
        case RelayFailure::transport: return "transport";
        case RelayFailure::cancelled: return "cancelled";
    }
    return "refused";
}

bool isRelayID(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<RelayIncoming> RelayIncoming::fromMessage(const RelayMessage& message) {
    if (message.op != "incoming" || !message.tunnel || message.tunnel->empty()) return std::nullopt;
    if (!message.from || !isRelayID(*message.from) || !message.service) return std::nullopt;
    auto service = relayServiceFromRaw(*message.service);
    if (!service) return std::nullopt;
    return RelayIncoming{*message.tunnel, *message.from, *service};
}

}  // namespace velkora
