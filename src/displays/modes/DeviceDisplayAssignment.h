#pragma once
// Which mode a device's session runs in and which display it mirrors, and where that choice came from;
// the device's own choices are stored under "displayMode." + its peer ID.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "displays/modes/CaptureMode.h"

namespace velkora {

class UserDefaults;

// A device's mirror-source choice: a display by its persistent UUID, or "choose automatically" (which
// overrides the computer's default). No preference at all means the computer's default applies.
struct MirrorSourcePreference {
    enum class Kind : uint8_t { display, automatic };
    Kind kind = Kind::automatic;
    std::string uuid;  // with display

    static MirrorSourcePreference display(std::string uuid) { return {Kind::display, std::move(uuid)}; }
    static MirrorSourcePreference automatic() { return {Kind::automatic, {}}; }
    bool operator==(const MirrorSourcePreference&) const = default;
};

struct DeviceDisplayAssignment {
    CaptureMode mode = CaptureMode::mirror;
    std::optional<std::string> mirrorDisplayUUID;  // none: choose automatically
    bool modeIsDeviceChoice = false;
    bool mirrorSourceIsDeviceChoice = false;
    bool operator==(const DeviceDisplayAssignment&) const = default;

    struct Stored {
        std::optional<CaptureMode> mode;
        std::optional<MirrorSourcePreference> mirrorSource;
        bool operator==(const Stored&) const = default;
    };
    // A malformed part reads as no choice.
    static Stored load(const UserDefaults& store, const std::string& peerID);
    // Removes the record when both parts are absent; otherwise replaces it whole.
    static void save(UserDefaults& store, const std::string& peerID, std::optional<CaptureMode> mode,
                     const std::optional<MirrorSourcePreference>& mirrorSource);

    // Different modes never are; equal modes other than mirror always are; two mirrors when their
    // UUIDs are both absent or equal.
    static bool isEquivalent(CaptureMode mode1, const std::optional<std::string>& uuid1, CaptureMode mode2,
                             const std::optional<std::string>& uuid2);
    bool isEquivalent(const DeviceDisplayAssignment& other) const {
        return isEquivalent(mode, mirrorDisplayUUID, other.mode, other.mirrorDisplayUUID);
    }
};

// The mirror-source part of a stored record.
std::optional<MirrorSourcePreference> loadMirrorSourcePreference(const nlohmann::json& record);

// "Mirror (this device's choice) · Automatic display" and the like, for the device's settings page.
std::string displayModeSourceText(const DeviceDisplayAssignment& assignment);

}  // namespace velkora
