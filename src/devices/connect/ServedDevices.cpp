#include "devices/connect/ServedDevices.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

constexpr const char* kServedDevicesKey = "servedDevices.v1";

bool isLoopbackHost(const std::string& host) {
    return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0 || host.rfind("::ffff:127.", 0) == 0;
}

nlohmann::json storedEntries(const UserDefaults& defaults) {
    auto value = defaults.value(kServedDevicesKey);
    return value && value->is_object() ? *value : nlohmann::json::object();
}

}  // namespace

std::map<std::string, ServedAddress> ServedDevices::load(const UserDefaults& defaults) {
    std::map<std::string, ServedAddress> served;
    const nlohmann::json entries = storedEntries(defaults);
    for (const auto& [peer, entry] : entries.items()) {
        if (!entry.is_object()) continue;
        const auto host = entry.find("host");
        const auto port = entry.find("port");
        if (host == entry.end() || !host->is_string() || host->get<std::string>().empty()) continue;
        if (port == entry.end() || !port->is_number_integer()) continue;
        const int64_t number = port->get<int64_t>();
        if (number < 1 || number > 65535) continue;
        served[peer] = ServedAddress{host->get<std::string>(), static_cast<uint16_t>(number)};
    }
    return served;
}

void ServedDevices::record(UserDefaults& defaults, const std::string& peerID, const ServedAddress& address) {
    if (peerID.empty() || address.host.empty() || address.port == 0 || isLoopbackHost(address.host)) return;
    nlohmann::json entries = storedEntries(defaults);
    const nlohmann::json entry{{"host", address.host}, {"port", address.port}};
    if (entries.contains(peerID) && entries[peerID] == entry) return;
    entries[peerID] = entry;
    defaults.set(kServedDevicesKey, entries);
}

void ServedDevices::forget(UserDefaults& defaults, const std::string& peerID) {
    nlohmann::json entries = storedEntries(defaults);
    if (!entries.contains(peerID)) return;
    entries.erase(peerID);
    defaults.set(kServedDevicesKey, entries);
}

}  // namespace velkora
