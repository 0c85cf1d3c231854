/*
 * Keeps wake records as one JSON object per role, keyed by peer, and checks incoming reports
 * before they become records. Loading is strict about shape: one malformed entry makes the whole
 * store read as empty, while a well-formed entry of another version is merely left out. Saving
 * replaces the entire object, so changing one peer means loading the map, editing it and saving
 * all of it. Times are stored relative to the reference date and shifted to Unix time on loading.
 */
#include "discovery/WakeMetadata.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "foundation/ReferenceDate.h"

namespace velkora {
namespace {

const char* wakeHintsKey(bool receiverRole) { return receiverRole ? "receiver.wakeMetadataHints.v1" : "wakeMetadataHints.v1"; }

// Missing and null both give none and leave ok alone. Only a value of another type clears ok, and
// nothing here sets it again, so one flag can cover several calls.
std::optional<std::string> optionalText(const nlohmann::json& value, const char* key, bool& ok) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) ok = false;
    else return found->get<std::string>();
    return std::nullopt;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::map<std::string, WakeMetadata> WakeMetadata::loadHints(const UserDefaults& defaults, bool receiverRole) {
    auto stored = defaults.value(wakeHintsKey(receiverRole));
    if (!stored) return {};
    nlohmann::json object = *stored;
    // The store may also hold the object as JSON text, which is decoded first.
    if (object.is_string()) object = storedJSONText(object.get_ref<const std::string&>());
    if (!object.is_object()) return {};
    std::map<std::string, WakeMetadata> hints;
    for (const auto& [peer, value] : object.items()) {
        if (!value.is_object()) return {};
        auto version = value.find("version"), mac = value.find("macAddress"), name = value.find("interfaceName"),
             updatedAt = value.find("updatedAt");
        if (version == value.end() || mac == value.end() || name == value.end() || updatedAt == value.end()) return {};
        if (!version->is_number_integer() || !mac->is_string() || !name->is_string() || !updatedAt->is_number())
            return {};
        const double unix = updatedAt->get<double>() + kReferenceDateUnixSeconds;
        // Checked before the conversion below: a 64-bit clock counting nanoseconds ends near
        // 9.22e9 seconds, and a larger value would overflow it.
        if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9) return {};
        bool ok = true;
        WakeMetadata record;
        // Compared at 64 bits, so 4294967297 is not narrowed to 1. Every other version becomes 0
        // and is dropped at the end of the loop, after its fields have passed the same checks.
        record.version = version->get<int64_t>() == 1 ? 1 : 0;
        record.macAddress = mac->get<std::string>();
        record.interfaceName = name->get<std::string>();
        record.ipv4 = optionalText(value, "ipv4", ok);
        record.subnetMask = optionalText(value, "subnetMask", ok);
        record.broadcastAddress = optionalText(value, "broadcastAddress", ok);
        if (!ok) return {};
        record.updatedAt = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(unix)));
        if (record.version == 1) hints[peer] = std::move(record);
    }
    return hints;
}

void WakeMetadata::saveHints(UserDefaults& defaults, const std::map<std::string, WakeMetadata>& hints, bool receiverRole) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [peer, record] : hints) {
        // The version is written as the record holds it; a record with one other than 1 is left
        // out by the next load.
        nlohmann::json value = {
            {"version", record.version},
            {"macAddress", record.macAddress},
            {"interfaceName", record.interfaceName},
            {"updatedAt", std::chrono::duration<double>(record.updatedAt.time_since_epoch()).count() -
                              kReferenceDateUnixSeconds}};
        // Absent fields are omitted rather than written as null; loadHints reads either as none.
        if (record.ipv4) value["ipv4"] = *record.ipv4;
        if (record.subnetMask) value["subnetMask"] = *record.subnetMask;
        if (record.broadcastAddress) value["broadcastAddress"] = *record.broadcastAddress;
        object[peer] = std::move(value);
    }
    defaults.set(wakeHintsKey(receiverRole), object);
}

std::optional<WakeMetadata> WakeMetadata::hintForPeer(const UserDefaults& defaults, const std::string& peer,
                                                      bool receiverRole) {
    auto hints = loadHints(defaults, receiverRole);
    auto found = hints.find(peer);
    if (found == hints.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> WakeMetadata::verifiedPeer(const std::optional<std::string>& claimed,
                                                      const std::optional<std::string>& authenticated) {
    // The result is always the authenticated name, never the claimed one. With "A" authenticated,
    // a claim of "A" or no claim gives "A", and a claim of "B" gives none.
    if (!authenticated || authenticated->empty()) return std::nullopt;
    if (claimed && *claimed != *authenticated) return std::nullopt;
    return authenticated;
}

std::optional<std::string> WakeMetadata::normalizedMACAddress(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::string lower;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Six octets of two digits and five separators make the 17 characters, with colons at
        // indexes 2, 5, 8, 11 and 14. Dashes are refused here, though WakeOnLAN::magicPacket
        // splits at them.
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
        } else if (!isHex(c)) {
            return std::nullopt;
        }
        lower += (c >= 'A' && c <= 'F') ? char(c - 'A' + 'a') : c;
    }
    return lower;
}

std::optional<WakeInfoReport> parseWakeInfoMessage(const nlohmann::json& message) {
    constexpr size_t kMaxInterfaceNameBytes = 15;
    // A member of another type reads as missing, which refuses the message for the two required
    // ones and leaves the others empty.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = message.find(key);
        if (found == message.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto mac = text("mac");
    auto interface = text("interface");
    if (!mac || !interface) return std::nullopt;
    auto normalized = WakeMetadata::normalizedMACAddress(*mac);
    if (!normalized || interface->empty() || interface->size() > kMaxInterfaceNameBytes) return std::nullopt;
    // The peer is still only the sender's claim, for verifiedPeer to compare, and the address
    // texts are passed on as received.
    return WakeInfoReport{text("peer"), *normalized, *interface, text("ipv4"), text("subnet"), text("broadcast")};
}

}  // namespace velkora
