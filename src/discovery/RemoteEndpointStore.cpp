#include "discovery/RemoteEndpointStore.h"

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/TailnetEndpointFilter.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

const char* keyFor(bool receiverRole) { return receiverRole ? "receiver.remoteEndpointHints.v1" : "remoteEndpointHints.v1"; }

std::mutex& hintsLock() {
    static std::mutex lock;
    return lock;
}

// The stored object as it is; none when something that is no JSON object is stored.
std::optional<nlohmann::json> storedObject(const UserDefaults& defaults, bool receiverRole) {
    auto stored = defaults.value(keyFor(receiverRole));
    if (!stored) return nlohmann::json::object();
    nlohmann::json object = *stored;
    if (object.is_string()) object = storedJSONText(object.get_ref<const std::string&>());
    if (!object.is_object()) return std::nullopt;
    return object;
}

std::map<std::string, RemoteEndpointHint> loadUnlocked(const UserDefaults& defaults, bool receiverRole) {
    std::map<std::string, RemoteEndpointHint> hints;
    auto stored = defaults.value(keyFor(receiverRole));
    if (!stored) return hints;
    nlohmann::json object = *stored;
    if (object.is_string()) object = storedJSONText(object.get_ref<const std::string&>());
    if (!object.is_object()) return hints;
    for (const auto& [peer, entry] : object.items()) {
        if (!entry.is_object()) continue;
        auto version = entry.find("version");
        auto host = entry.find("host");
        auto port = entry.find("port");
        if (version == entry.end() || host == entry.end() || port == entry.end()) continue;
        if (!version->is_number_integer() || *version != 1 || !host->is_string() || !port->is_number_integer()) continue;
        const int64_t number = port->get<int64_t>();
        if (host->get<std::string>().empty() || number < 1 || number > 65535) continue;
        hints[peer] = RemoteEndpointHint{1, host->get<std::string>(), uint16_t(number)};
    }
    return hints;
}

void saveUnlocked(UserDefaults& defaults, const std::map<std::string, RemoteEndpointHint>& hints, bool receiverRole) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [peer, hint] : hints) object[peer] = {{"version", hint.version}, {"host", hint.host}, {"port", hint.port}};
    defaults.set(keyFor(receiverRole), object);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal number from 0 to 255, a leading "+" allowed.
bool isOctetText(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
    return std::stoi(std::string(part)) <= 255;
}

bool isIPLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    auto parts = tailnet::split(host, '.');
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), isOctetText);
}

bool isValidIPLiteral(std::string_view host) {
    if (host.find('%') != std::string_view::npos) return false;
    const size_t colon = host.rfind(':');
    const std::string_view tail = colon == std::string_view::npos ? host : host.substr(colon + 1);
    if (tail.find('.') != std::string_view::npos)
        for (auto piece : tailnet::split(tail, '.'))
            if (piece.size() >= 2 && piece.front() == '0') return false;
    const std::string text(host);
    unsigned char bytes[16];
    return inet_pton(AF_INET6, text.c_str(), bytes) == 1 || inet_pton(AF_INET, text.c_str(), bytes) == 1;
}

bool isValidHostName(std::string_view host) {
    auto labels = tailnet::split(host, '.');
    for (auto label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-'; })) return false;
    }
    return !std::all_of(labels.back().begin(), labels.back().end(), isDigit);
}

std::optional<uint16_t> portNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    const int value = std::stoi(std::string(text));
    if (value < 1 || value > 65535) return std::nullopt;
    return uint16_t(value);
}

}  // namespace

std::map<std::string, RemoteEndpointHint> RemoteEndpointStore::loadHints(const UserDefaults& defaults, bool receiverRole) {
    std::lock_guard lock(hintsLock());
    return loadUnlocked(defaults, receiverRole);
}

void RemoteEndpointStore::saveHints(UserDefaults& defaults, const std::map<std::string, RemoteEndpointHint>& hints,
                                    bool receiverRole) {
    std::lock_guard lock(hintsLock());
    saveUnlocked(defaults, hints, receiverRole);
}

void RemoteEndpointStore::removeHint(UserDefaults& defaults, const std::string& peerID, bool receiverRole) {
    // Only this peer's entry goes: the others stay as stored, those of other versions too, and a value
    // that cannot be read is left alone rather than replaced.
    std::lock_guard lock(hintsLock());
    auto object = storedObject(defaults, receiverRole);
    if (!object || object->erase(peerID) == 0) return;
    defaults.set(keyFor(receiverRole), *object);
}

bool RemoteEndpointStore::storeHint(UserDefaults& defaults, const std::string& peerID,
                                    const std::optional<RemoteEndpointHint>& hint, bool receiverRole) {
    std::lock_guard lock(hintsLock());
    auto object = storedObject(defaults, receiverRole);
    if (!object) return false;
    if (hint) (*object)[peerID] = {{"version", 1}, {"host", hint->host}, {"port", hint->port}};
    else object->erase(peerID);
    defaults.set(keyFor(receiverRole), *object);
    return true;
}

std::optional<RemoteEndpointHint> RemoteEndpointStore::lookup(const UserDefaults& defaults, const std::string& peerID,
                                                              bool receiverRole) {
    auto hints = loadHints(defaults, receiverRole);
    auto hint = hints.find(peerID);
    if (hint == hints.end()) return std::nullopt;
    return hint->second;
}

bool isValidRemoteHost(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    return isIPLiteral(host) ? isValidIPLiteral(host) : isValidHostName(host);
}

std::string_view remoteEndpointValidationMessage(RemoteEndpointValidationError error) {
    switch (error) {
        case RemoteEndpointValidationError::emptyHost: return "Enter a host or IP address.";
        case RemoteEndpointValidationError::invalidHost: return "That doesn't look like a valid host or IP address.";
        case RemoteEndpointValidationError::invalidPort: return "Enter a port between 1 and 65535.";
    }
    return "Enter a port between 1 and 65535.";
}

std::variant<ValidatedRemoteEndpoint, RemoteEndpointValidationError> validateRemoteEndpoint(std::string_view host,
                                                                                             std::string_view port) {
    std::string trimmedHost = tailnet::trimmed(host);
    if (trimmedHost.empty()) return RemoteEndpointValidationError::emptyHost;
    if (!isValidRemoteHost(trimmedHost)) return RemoteEndpointValidationError::invalidHost;
    auto number = portNumber(tailnet::trimmed(port));
    if (!number) return RemoteEndpointValidationError::invalidPort;
    return ValidatedRemoteEndpoint{std::move(trimmedHost), *number};
}

std::optional<ResolvedRemoteEndpoint> resolveRemoteEndpoint(UserDefaults& defaults, const std::string& peerID,
                                                            const std::optional<std::string>& pinnedKey,
                                                            std::chrono::system_clock::time_point now) {
    if (auto hint = RemoteEndpointStore::lookup(defaults, peerID, false)) {
        const uint16_t port = hint->port == 9003 ? 9001 : hint->port;
        return ResolvedRemoteEndpoint{hint->host, port, false};
    }
    AutomaticRemoteEndpointStore automatic(defaults, false);
    if (!pinnedKey || !automatic.isEnabled()) return std::nullopt;
    const auto entries = automatic.load();
    auto entry = entries.find(peerID);
    if (entry == entries.end()) return std::nullopt;
    if (entry->second.pin != AutomaticRemoteEndpointStore::pinFingerprint(*pinnedKey)) return std::nullopt;
    using namespace std::chrono;
    const auto age = now - entry->second.updatedAt;
    if (age >= seconds(2'592'000) || -age >= seconds(3600)) return std::nullopt;
    if (entry->second.device != "Android") return std::nullopt;
    for (const auto& ip : entry->second.ips)
        if (ip.find(':') == std::string::npos) return ResolvedRemoteEndpoint{ip, 9001, true};
    return std::nullopt;
}

}  // namespace velkora
