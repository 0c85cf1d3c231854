/*
 * Reads and writes one JSON object in the user defaults, keyed by peer, for either the sender or
 * the receiver role. Reading runs from the stored value through decode, which checks its shape, to
 * loadUnlocked, which drops entries of another version or with lists the tailnet filter would
 * change. Changes to one peer load that result, edit it and write the whole object back while
 * holding storeLock. The public methods take the lock and the Unlocked ones expect it to be held
 * already.
 */
#include "discovery/AutomaticRemoteEndpointStore.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "discovery/TailnetEndpointFilter.h"
#include "foundation/ReferenceDate.h"
#include "foundation/ShortDigest.h"
#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

// Seconds since the reference date, as stored; dateFrom adds the same offset back.
double storedDate(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDateUnixSeconds;
}

std::optional<std::chrono::system_clock::time_point> dateFrom(double seconds) {
    // The limit of 9.0e9 seconds is 9.0e18 nanoseconds, just under the signed 64-bit maximum of
    // about 9.22e18. The finite test also turns away NaN, which would pass the size comparison.
    const double unix = seconds + kReferenceDateUnixSeconds;
    // Beyond about ±290 years the clock's count would overflow.
    if (!std::isfinite(unix) || std::fabs(unix) > 9.0e9) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(unix)));
}

// An empty array gives an empty list, which differs from none: none makes decode reject the whole
// object.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// The whole stored object, or none when any entry lacks a required key or has one of the wrong kind.
std::optional<AutomaticRemoteEndpointStore::Entries> decode(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    AutomaticRemoteEndpointStore::Entries entries;
    for (const auto& [peer, value] : object.items()) {
        if (!value.is_object()) return std::nullopt;
        auto version = value.find("version"), pin = value.find("pin"), names = value.find("names"),
             ips = value.find("ips"), updatedAt = value.find("updatedAt"), device = value.find("device");
        if (version == value.end() || pin == value.end() || names == value.end() || ips == value.end() ||
            updatedAt == value.end())
            return std::nullopt;
        if (!version->is_number_integer() || !pin->is_string() || !updatedAt->is_number()) return std::nullopt;
        auto nameList = stringList(*names), ipList = stringList(*ips);
        auto date = dateFrom(updatedAt->get<double>());
        if (!nameList || !ipList || !date) return std::nullopt;
        AutomaticRemoteEndpoint entry;
        // Compared at 64 bits before narrowing: 4294967297 becomes 0 here, where a cut to 32 bits
        // would make it 1. Any other version is decoded as 0 so that loadUnlocked skips that entry
        // alone instead of losing all of them.
        entry.version = version->get<int64_t>() == 1 ? 1 : 0;
        entry.pin = pin->get<std::string>();
        entry.names = std::move(*nameList);
        entry.ips = std::move(*ipList);
        entry.updatedAt = *date;
        // The device may be missing, but a present one must be a string; even null rejects the
        // object.
        if (device != value.end()) {
            if (!device->is_string()) return std::nullopt;
            entry.device = device->get<std::string>();
        }
        entries[peer] = std::move(entry);
    }
    return entries;
}

// Sessions record on queues of their own; each change rewrites the whole stored object.
std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

const char* AutomaticRemoteEndpointStore::entriesKey() const {
    return receiverRole_ ? "receiver.automaticRemoteEndpoints.v1" : "automaticRemoteEndpoints.v1";
}

const char* AutomaticRemoteEndpointStore::enabledKey() const {
    return receiverRole_ ? "receiver.automaticRemoteAccess.enabled" : "automaticRemoteAccess.enabled";
}

bool AutomaticRemoteEndpointStore::isEnabled() const {
    auto value = defaults_.value(enabledKey());
    // A missing value or one that is not a boolean, such as the number 0, counts as on.
    return !value || !value->is_boolean() || value->get<bool>();
}

// The switch and the removal share one hold of the lock, so a record call cannot write between
// them. Turning the switch on again brings no entries back.
void AutomaticRemoteEndpointStore::setEnabled(bool enabled) {
    std::lock_guard lock(storeLock());
    defaults_.setBool(enabledKey(), enabled);
    if (!enabled) defaults_.remove(entriesKey());
}

AutomaticRemoteEndpointStore::Entries AutomaticRemoteEndpointStore::load() const {
    std::lock_guard lock(storeLock());
    return loadUnlocked();
}

AutomaticRemoteEndpointStore::Entries AutomaticRemoteEndpointStore::loadUnlocked() const {
    auto stored = defaults_.value(entriesKey());
    if (!stored) return {};
    nlohmann::json object = *stored;
    // The object may also be stored as JSON text, which is unpacked before decoding.
    if (object.is_string()) object = storedJSONText(object.get_ref<const std::string&>());
    auto decoded = decode(object);
    if (!decoded) return {};
    Entries entries;
    for (auto& [peer, entry] : *decoded) {
        if (entry.version != 1) continue;
        auto filtered = tailnet::filter(entry.names, entry.ips);
        // An entry the filter would alter is skipped whole, not trimmed. Skipping does not touch
        // the defaults, but the next save built from this result leaves the entry out.
        if (filtered.names != entry.names || filtered.ips != entry.ips) continue;
        entries[peer] = std::move(entry);
    }
    return entries;
}

void AutomaticRemoteEndpointStore::save(const Entries& entries) {
    std::lock_guard lock(storeLock());
    saveUnlocked(entries);
}

void AutomaticRemoteEndpointStore::saveUnlocked(const Entries& entries) {
    if (entries.empty()) {
        defaults_.remove(entriesKey());
        return;
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [peer, entry] : entries) {
        nlohmann::json value = {{"version", entry.version}, {"pin", entry.pin}, {"names", entry.names},
                                {"ips", entry.ips}, {"updatedAt", storedDate(entry.updatedAt)}};
        // Left out when unset, since decode would reject a null device.
        if (entry.device) value["device"] = *entry.device;
        object[peer] = std::move(value);
    }
    defaults_.set(entriesKey(), object);
}

void AutomaticRemoteEndpointStore::removeEntry(const std::string& peer) {
    std::lock_guard lock(storeLock());
    removeUnlocked(peer);
}

void AutomaticRemoteEndpointStore::removeUnlocked(const std::string& peer) {
    auto entries = loadUnlocked();
    // Returning here avoids a rewrite, so stored data that could not be read stays as it is.
    if (entries.erase(peer) == 0) return;
    saveUnlocked(entries);
}

void AutomaticRemoteEndpointStore::record(const std::string& peer, const std::string& pinnedKey,
                                          const std::vector<std::string>& names, const std::vector<std::string>& ips,
                                          std::optional<std::string> device, std::chrono::system_clock::time_point now) {
    // Held from load to save; otherwise two peers recorded at once could each write back a map
    // without the other's entry.
    std::lock_guard lock(storeLock());
    if (names.empty() && ips.empty()) return removeUnlocked(peer);
    auto entries = loadUnlocked();
    entries[peer] = AutomaticRemoteEndpoint{1, pinFingerprint(pinnedKey), names, ips, now, std::move(device)};
    saveUnlocked(entries);
}

// Hashes by length, so zero bytes inside the key count too.
std::string AutomaticRemoteEndpointStore::pinFingerprint(const std::string& pinnedKey) {
    return sha256Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pinnedKey.data()), pinnedKey.size()));
}

}  // namespace velkora
