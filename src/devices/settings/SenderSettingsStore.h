#pragma once
// The sender role's settings as the controller holds them: read once at start-up, and written back the
// way each one is kept. Some keys are written on every set; the others only when the value changes, and
// their setters say whether it did, so the caller carries out the change's effects only then.
#include "devices/settings/SenderRoleSettings.h"

namespace velkora {

class UserDefaults;

class SenderSettingsStore {
public:
    explicit SenderSettingsStore(UserDefaults& defaults);

    const SenderRoleSettings& values() const { return values_; }
    UserDefaults& defaults() const { return defaults_; }

    // Written on every set.
    void setQuality(StreamQuality quality);
    void setStreamingProfile(StreamingProfile profile);
    void setCustomFrameRate(CustomFrameRateSelection selection);
    void setStreamingPriority(StreamingPriority priority);
    void setCodecPreference(CodecPreference preference);
    void setExtendShapeDefault(ExtendDisplayShapePreference preference);
    void setAutomaticallyAllowConnections(bool allow);

    // Written only when changed; true when they were.
    bool setStreamingMode(StreamingMode mode);
    bool setAdaptiveAutomaticBeta(bool enabled);
    bool setMode(CaptureMode mode);
    bool setMirrorDisplayUUID(std::optional<std::string> uuid);  // none removes the key
    bool setAllowInput(bool allow);
    bool setVideoEnabled(bool enabled);
    bool setKeepHostAvailableRequested(bool requested);
    bool setAutoReconnectEnabled(bool enabled);

    // Records the install identifier a USB device reported and writes the map under "installIDByUDID".
    void storeInstallID(const std::string& udid, const std::string& installID);
    // Drops every UDID recorded for the install identifier and writes the map.
    void removeInstallID(const std::string& installID);
    // Writes the remembered receivers under "knownReceiverIdentifiers".
    void storeKnownReceiverIdentifiers(const std::set<std::string>& identifiers);

private:
    UserDefaults& defaults_;
    SenderRoleSettings values_;
};

}  // namespace velkora
