/*
 * Converts the ownership record to and from JSON text, keeps that text in the user defaults, and
 * supplies the time and boot identifier such a record holds. Decoding is strict about the known
 * keys, so a damaged record proves nothing.
 */
#include "power/ClosedLidOwnership.h"

#include <cmath>
#include <fstream>
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/ReferenceDate.h"
#include "foundation/UserDefaults.h"

namespace velkora {

// Optional parts are written only when set: enabledAt 5, priorSleepDisabled false and nothing else
// gives {"enabledAt":5.0,"priorSleepDisabled":false}.
std::string ClosedLidOwnershipRecord::encode() const {
    nlohmann::ordered_json object;
    object["enabledAt"] = enabledAt;
    object["priorSleepDisabled"] = priorSleepDisabled;
    if (bootSessionUUID) object["bootSessionUUID"] = *bootSessionUUID;
    if (maskKept) object["sleepMaskKept"] = true;
    return object.dump();
}

std::optional<ClosedLidOwnershipRecord> ClosedLidOwnershipRecord::decode(const std::string& text) {
    const nlohmann::json object = storedJSONText(text);
    if (!object.is_object()) return std::nullopt;
    auto enabledAt = object.find("enabledAt");
    auto prior = object.find("priorSleepDisabled");
    if (enabledAt == object.end() || !enabledAt->is_number() || prior == object.end() || !prior->is_boolean())
        return std::nullopt;
    if (!std::isfinite(enabledAt->get<double>())) return std::nullopt;  // too large for a date: it would not store again
    ClosedLidOwnershipRecord record{enabledAt->get<double>(), prior->get<bool>(), std::nullopt};
    // An absent key is accepted, but one of the wrong type rejects the whole record instead of
    // being skipped.
    if (auto boot = object.find("bootSessionUUID"); boot != object.end()) {
        if (!boot->is_string()) return std::nullopt;
        record.bootSessionUUID = boot->get<std::string>();
    }
    if (auto kept = object.find("sleepMaskKept"); kept != object.end()) {
        if (!kept->is_boolean()) return std::nullopt;
        record.maskKept = kept->get<bool>();
    }
    return record;
}

// A value that is no string, or does not decode, reads as none and is left in the defaults until
// the next save().
std::optional<ClosedLidOwnershipRecord> DefaultsClosedLidOwnershipStore::load() const {
    auto stored = defaults_.value(kKey);
    if (!stored || !stored->is_string()) return std::nullopt;
    return ClosedLidOwnershipRecord::decode(stored->get<std::string>());
}

void DefaultsClosedLidOwnershipStore::save(const std::optional<ClosedLidOwnershipRecord>& record) {
    if (!record) return defaults_.remove(kKey);
    defaults_.set(kKey, record->encode());
}

// Wall-clock time, so it jumps when the clock is set; one minute past the reference date gives 60.
double secondsSince2001() {
    const auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return sinceEpoch.count() - kReferenceDateUnixSeconds;
}

std::optional<std::string> currentBootSessionUUID() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    // getline drops the line ending, so identifiers read in the same boot compare equal.
    if (!std::getline(file, id) || id.empty()) return std::nullopt;
    return id;
}

}  // namespace velkora
