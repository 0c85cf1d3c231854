/*
 * Keeps the settings in memory and in the preferences store in step. The constructor loads
 * everything once; after that each setter updates the held value first and then writes its key,
 * and reads are served from memory. The key names and value formats here must match what
 * SenderRoleSettings::load reads, or a choice would be lost at the next start.
 */
#include "devices/settings/SenderSettingsStore.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

// The store keeps a reference to the preferences, not a copy, so they must outlive it.
SenderSettingsStore::SenderSettingsStore(UserDefaults& defaults)
    : defaults_(defaults), values_(SenderRoleSettings::load(defaults)) {}

void SenderSettingsStore::setQuality(StreamQuality quality) {
    values_.quality = quality;
    defaults_.setString("quality", std::string(rawValue(quality)));
}

void SenderSettingsStore::setStreamingProfile(StreamingProfile profile) {
    values_.streamingProfile = profile;
    defaults_.setString("streamingProfile", std::string(rawValue(profile)));
}

void SenderSettingsStore::setCustomFrameRate(CustomFrameRateSelection selection) {
    values_.customFrameRate = selection;
    defaults_.setString("customFrameRate", std::string(rawValue(selection)));
}

void SenderSettingsStore::setStreamingPriority(StreamingPriority priority) {
    values_.streamingPriority = priority;
    // Uses the settings' own text for the priority, so balanced is written as "auto", the name the
    // loader's table knows.
    defaults_.setString("streamingPriority", std::string(settingsRawValue(priority)));
}

void SenderSettingsStore::setCodecPreference(CodecPreference preference) {
    values_.codecPreference = preference;
    defaults_.setString("codecPreference", std::string(rawValue(preference)));
}

void SenderSettingsStore::setExtendShapeDefault(ExtendDisplayShapePreference preference) {
    values_.extendShapeDefault = preference;
    // Writes the three fields loadExtendShapeDefault looks for, with useFullDisplay as a JSON
    // boolean because the reader takes no other kind.
    nlohmann::json stored = {{"shape", std::string(rawValue(preference.shape))},
                             {"useFullDisplay", preference.useFullDisplay},
                             {"desktopSize", std::string(rawValue(preference.desktopSize))}};
    defaults_.set("extendShapeDefault", stored);
}

void SenderSettingsStore::setAutomaticallyAllowConnections(bool allow) {
    values_.automaticallyAllowConnections = allow;
    defaults_.setBool("incomingSessionAutomaticallyAllow", allow);
}

bool SenderSettingsStore::setStreamingMode(StreamingMode mode) {
    // The comparison is with the held value, which may be a fallback: setting automatic when
    // nothing is stored returns false and leaves the key absent.
    if (mode == values_.streamingMode) return false;
    values_.streamingMode = mode;
    defaults_.setString("streamingMode", std::string(settingsRawValue(mode)));
    return true;
}

bool SenderSettingsStore::setAdaptiveAutomaticBeta(bool enabled) {
    if (enabled == values_.adaptiveAutomaticBeta) return false;
    values_.adaptiveAutomaticBeta = enabled;
    defaults_.setBool("adaptiveAutomaticBeta", enabled);
    return true;
}

bool SenderSettingsStore::setMode(CaptureMode mode) {
    if (mode == values_.mode) return false;
    values_.mode = mode;
    defaults_.setString("mode", std::string(settingsRawValue(mode)));
    return true;
}

bool SenderSettingsStore::setMirrorDisplayUUID(std::optional<std::string> uuid) {
    // Two empty values are equal, so clearing a choice that is not set writes nothing.
    if (uuid == values_.mirrorDisplayUUID) return false;
    values_.mirrorDisplayUUID = std::move(uuid);
    // Reads the member, since the argument has been moved from. An absent key is how the loader
    // recognises no choice.
    if (values_.mirrorDisplayUUID) defaults_.setString("mirrorDisplayUUID", *values_.mirrorDisplayUUID);
    else defaults_.remove("mirrorDisplayUUID");
    return true;
}

bool SenderSettingsStore::setAllowInput(bool allow) {
    if (allow == values_.allowInput) return false;
    values_.allowInput = allow;
    defaults_.setBool("allowInput", allow);
    return true;
}

bool SenderSettingsStore::setVideoEnabled(bool enabled) {
    if (enabled == values_.videoEnabled) return false;
    values_.videoEnabled = enabled;
    defaults_.setBool("videoEnabled", enabled);
    return true;
}

bool SenderSettingsStore::setKeepHostAvailableRequested(bool requested) {
    if (requested == values_.keepHostAvailableRequested) return false;
    values_.keepHostAvailableRequested = requested;
    // The key's name differs from the field's; load reads this same key.
    defaults_.setBool("keepMacAvailable", requested);
    return true;
}

bool SenderSettingsStore::setAutoReconnectEnabled(bool enabled) {
    if (enabled == values_.autoReconnectEnabled) return false;
    values_.autoReconnectEnabled = enabled;
    defaults_.setBool("autoReconnectEnabled", enabled);
    return true;
}

void SenderSettingsStore::storeInstallID(const std::string& udid, const std::string& installID) {
    // A UDID has one install identifier, so a new report replaces the old. The held set of known
    // receivers is not touched; the "install:" form joins it at the next load.
    values_.installIDByUDID[udid] = installID;
    defaults_.set("installIDByUDID", nlohmann::json(values_.installIDByUDID));
}

void SenderSettingsStore::removeInstallID(const std::string& installID) {
    // Matches by value, so several devices can go at once: removing "a" from {u1: a, u2: a, u3: b}
    // leaves only u3. The map is written even when nothing matched.
    std::erase_if(values_.installIDByUDID, [&](const auto& entry) { return entry.second == installID; });
    defaults_.set("installIDByUDID", nlohmann::json(values_.installIDByUDID));
}

void SenderSettingsStore::storeKnownReceiverIdentifiers(const std::set<std::string>& identifiers) {
    // Replaces the whole set rather than adding to it, so the caller passes every identifier to be
    // kept.
    values_.knownReceiverIdentifiers = identifiers;
    defaults_.set("knownReceiverIdentifiers", nlohmann::json(identifiers));
}

}  // namespace velkora
