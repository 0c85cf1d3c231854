#include "sender/RemoteEndpoints.h"

#include <arpa/inet.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "platform/InterfaceNames.h"
#include "platform/NetworkInterfaces.h"
#include "transport/ConnectionRoute.h"

namespace velkora {

namespace {

constexpr size_t kMaxPayload = 1024;
constexpr auto kRateInterval = std::chrono::seconds(10);

bool isHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_')) return false;
    return name.front() != '.' && name.front() != '-';
}

std::vector<std::string> stringsOf(const nlohmann::json& object, const char* key, bool& ok) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end()) return out;
    if (!it->is_array()) {
        ok = false;
        return out;
    }
    for (const auto& item : *it) {
        if (!item.is_string()) {
            ok = false;
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

bool isPrivateNetworkAddress(std::string_view text) {
    const std::string address(text);
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const uint32_t a = ntohl(v4.s_addr);
        return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168) ||
               (a >> 22) == ((100u << 2) | 1);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return (v6.s6_addr[0] & 0xfe) == 0xfc;
    return false;
}

std::optional<RemoteEndpointsReport> parseRemoteEndpointsMessage(std::string_view payload) {
    if (payload.size() > kMaxPayload) return std::nullopt;
    auto message = nlohmann::json::parse(payload, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string() || type->get<std::string>() != "remoteEndpoints") return std::nullopt;
    bool ok = true;
    auto names = stringsOf(message, "names", ok);
    auto ips = stringsOf(message, "ips", ok);
    if (!ok) return std::nullopt;
    RemoteEndpointsReport report;
    for (auto& name : names)
        if (isHostName(name)) report.names.push_back(std::move(name));
    for (auto& ip : ips)
        if (isPrivateNetworkAddress(ip)) report.ips.push_back(std::move(ip));
    return report;
}

std::string makeRemoteEndpointsMessage(const std::vector<std::string>& names, const std::vector<std::string>& ips) {
    nlohmann::ordered_json message;
    message["type"] = "remoteEndpoints";
    message["names"] = names;
    message["ips"] = ips;
    return message.dump();
}

std::map<std::string, AutomaticRemoteEndpointStore::Entry> AutomaticRemoteEndpointStore::load(const UserDefaults& defaults) {
    std::map<std::string, Entry> entries;
    auto stored = defaults.value(kKey);
    if (!stored || !stored->is_object()) return entries;
    for (const auto& [peer, value] : stored->items()) {
        if (!value.is_object()) continue;
        try {
            Entry entry;
            entry.version = value.at("version").get<int>();
            entry.pin = value.at("pin").get<std::string>();
            entry.names = value.at("names").get<std::vector<std::string>>();
            entry.ips = value.at("ips").get<std::vector<std::string>>();
            entry.updatedAt = value.at("updatedAt").get<int64_t>();
            if (auto device = value.find("device"); device != value.end() && device->is_string())
                entry.device = device->get<std::string>();
            entries.emplace(peer, std::move(entry));
        } catch (const nlohmann::json::exception&) {
            // an unreadable entry is left out
        }
    }
    return entries;
}

void AutomaticRemoteEndpointStore::save(UserDefaults& defaults, const std::map<std::string, Entry>& entries) {
    if (entries.empty()) {
        defaults.remove(kKey);
        return;
    }
    nlohmann::json store = nlohmann::json::object();
    for (const auto& [peer, entry] : entries) {
        nlohmann::json value = {{"version", entry.version}, {"pin", entry.pin},           {"names", entry.names},
                                {"ips", entry.ips},         {"updatedAt", entry.updatedAt}};
        if (entry.device) value["device"] = *entry.device;
        store[peer] = std::move(value);
    }
    defaults.set(kKey, store);
}

bool AutomaticRemoteEndpointStore::isEnabled(const UserDefaults& defaults) {
    return defaults.boolean("automaticRemoteAccess.enabled", true);
}

std::vector<std::string> localTailnetAddresses(const NetworkInterfaces& interfaces) {
    std::vector<std::string> out;
    for (const auto& entry : interfaces.addresses()) {
        if (!entry.up || !entry.running || !entry.numericAddress) continue;
        std::string lower = entry.name;
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!interfaces::isVPNTunnelName(lower)) continue;
        const std::string address = entry.numericAddress->substr(0, entry.numericAddress->find('%'));
        if (isTailnetAddress(address) && isPrivateNetworkAddress(address)) out.push_back(address);
    }
    return out;
}

bool RemoteEndpointsOutbox::take(uint64_t generation, Instant now) {
    if (lastConnection_ == generation) return false;
    if (lastSentAt_ && *lastSentAt_ <= now && now - *lastSentAt_ < kRateInterval) return false;
    lastConnection_ = generation;
    lastSentAt_ = now;
    return true;
}

bool RemoteEndpointsRateGate::take(Instant now) {
    if (last_ && *last_ <= now && now - *last_ < kRateInterval) return false;
    last_ = now;
    return true;
}

}  // namespace velkora
