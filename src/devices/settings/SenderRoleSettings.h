#pragma once
// The sender role's persisted settings: how each is read at start-up (every reader with its own
// fallback, nothing registered) and how each is written when it changes.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "wire/CaptureMode.h"
#include "sender/video/Codec.h"
#include "sender/video/FrameRatePolicy.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "sender/media/StreamingSettings.h"

namespace velkora {

class UserDefaults;

// The user's frame-rate choice for the custom profile, stored under "customFrameRate".
enum class CustomFrameRateSelection : uint8_t { automatic, fps30, fps60, fps90, fps120 };
std::string_view rawValue(CustomFrameRateSelection selection);
std::optional<int> framesPerSecond(CustomFrameRateSelection selection);
// The stored texts of the settings whose names differ from the session's: "auto" is the balanced priority.
std::string_view settingsRawValue(StreamingPriority priority);
std::string_view settingsRawValue(StreamingMode mode);
std::string_view settingsRawValue(CaptureMode mode);

// The six settings whose change restarts the running sessions.
struct StreamingRestartSettings {
    StreamingMode mode = StreamingMode::automatic;
    StreamingProfile profile = StreamingProfile::performance;
    CustomFrameRateSelection customFrameRate = CustomFrameRateSelection::automatic;
    StreamingPriority priority = StreamingPriority::balanced;
    CodecPreference codec = CodecPreference::automatic;
    StreamQuality quality = StreamQuality::best;
    bool operator==(const StreamingRestartSettings&) const = default;
};

struct SenderRoleSettings {
    bool keepHostAvailableRequested = false;
    CaptureMode mode = CaptureMode::mirror;
    StreamQuality quality = StreamQuality::best;
    StreamingProfile streamingProfile = StreamingProfile::performance;
    CustomFrameRateSelection customFrameRate = CustomFrameRateSelection::automatic;
    StreamingPriority streamingPriority = StreamingPriority::balanced;
    CodecPreference codecPreference = CodecPreference::automatic;
    StreamingMode streamingMode = StreamingMode::automatic;
    bool adaptiveAutomaticBeta = false;
    ExtendDisplayShapePreference extendShapeDefault;
    std::optional<std::string> mirrorDisplayUUID;
    bool automaticallyAllowConnections = true;
    bool allowInput = true;
    bool videoEnabled = true;
    std::set<std::string> knownReceiverIdentifiers;
    std::map<std::string, std::string> installIDByUDID;
    bool autoConnectEnabled = true;
    bool autoReconnectEnabled = true;

    static SenderRoleSettings load(const UserDefaults& defaults);

    StreamingRestartSettings restartSettings() const;
    // What a new session is given: in the automatic streaming mode the custom choices are ignored.
    StreamingProfile effectiveStreamingProfile() const;
    std::optional<int> effectiveCustomFPS() const;
    StreamingPriority effectiveStreamingPriority() const;
    CodecPreference effectiveCodecPreference() const;
    StreamQuality effectiveQuality() const;
};

// A stored Bool as the settings read it: a Bool as it is; a non-zero number, or the text "true", "yes" or
// "1" in any letter case, as true; any other stored value as false; absent as `fallback`.
bool storedBoolConverting(const UserDefaults& defaults, const std::string& key, bool fallback);

// The remembered receivers: "knownReceiverIdentifiers", "wifiRemembered" and "install:" + each value of
// "installIDByUDID".
std::set<std::string> loadKnownReceiverIdentifiers(const UserDefaults& defaults);
// "installIDByUDID", or empty when it is not a dictionary whose every value is a String.
std::map<std::string, std::string> loadInstallIDByUDID(const UserDefaults& defaults);
// "extendShapeDefault", or the default preference when its "shape" names no shape.
ExtendDisplayShapePreference loadExtendShapeDefault(const UserDefaults& defaults);

}  // namespace velkora
