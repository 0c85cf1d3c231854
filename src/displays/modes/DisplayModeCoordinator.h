#pragma once
// Each live session's display mode and mirror display, from three sources: the computer's defaults,
// the device's own stored choice, and the video switch (with video off only Mirror is possible). The
// sender controller keeps one on the main actor, calls one operation, and applies any change it
// reports to that session. Not thread-safe; the store is.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "displays/modes/DeviceDisplayAssignment.h"

namespace velkora {

class UserDefaults;

struct DisplayModeDefaults {
    CaptureMode mode = CaptureMode::extend;
    std::optional<std::string> mirrorDisplayUUID;  // none: automatic
    bool operator==(const DisplayModeDefaults&) const = default;
};

enum class DisplayModeRejection : uint8_t { videoOff, noPhysicalDisplay, unknownSession };
std::string_view caseName(DisplayModeRejection rejection);

// changed: the session's effective mode or mirror display moved (with the new assignment);
// unchanged: accepted, nothing effective changed; rejected: nothing was changed.
struct DisplayModeChange {
    enum class Kind : uint8_t { changed, rejected, unchanged };
    Kind kind = Kind::unchanged;
    DeviceDisplayAssignment assignment;    // with changed
    DisplayModeRejection rejection{};      // with rejected
    static DisplayModeChange changed(DeviceDisplayAssignment a) { return {Kind::changed, a, {}}; }
    static DisplayModeChange rejected(DisplayModeRejection r) { return {Kind::rejected, {}, r}; }
    static DisplayModeChange unchanged() { return {}; }
    bool operator==(const DisplayModeChange&) const = default;
};

class DisplayModeCoordinator {
public:
    struct LiveSession {
        std::optional<std::string> peerID;
        DeviceDisplayAssignment assignment;
        bool operator==(const LiveSession&) const = default;
    };

    DisplayModeCoordinator(DisplayModeDefaults defaults, bool videoEnabled, UserDefaults& store)
        : defaults(std::move(defaults)), videoEnabled(videoEnabled), store_(&store) {}

    DisplayModeDefaults defaults;
    bool videoEnabled = true;
    bool preservingAssignmentsWhileVideoOff = false;

    const std::map<std::string, LiveSession>& live() const { return live_; }

    DeviceDisplayAssignment assignment(const std::optional<std::string>& peerID) const;
    DeviceDisplayAssignment assignment(std::optional<CaptureMode> mode,
                                       const std::optional<MirrorSourcePreference>& mirrorSource) const;

    // A session connects; an already live one keeps its assignment (and its peer ID, if any).
    DeviceDisplayAssignment registerSession(const std::string& sessionID, const std::optional<std::string>& peerID);
    // Drops the sessions that are gone.
    void retainSessions(const std::vector<std::string>& sessionIDs);
    DisplayModeChange bindPeer(const std::string& sessionID, const std::string& peerID);
    // A device's or the owner's mode request; `hasPhysicalDisplay` answers whether anything can be mirrored.
    DisplayModeChange requestMode(CaptureMode mode, const std::string& sessionID, bool hasPhysicalDisplay);
    // An absent preference clears the device's mirror choice.
    DisplayModeChange selectMirrorDisplay(const std::optional<MirrorSourcePreference>& preference,
                                          const std::string& sessionID);
    DisplayModeChange useHostDefaultMode(const std::string& sessionID);
    DisplayModeChange apply(std::optional<CaptureMode> mode, const std::optional<MirrorSourcePreference>& mirrorSource,
                            const std::string& sessionID);
    // A connect that names a mode for a device whose peer is not known yet: nothing stored, nothing checked.
    void setSessionMode(CaptureMode mode, const std::string& sessionID);
    // After the owner replaced `defaults`: the sessions whose assignment changed, with their new one.
    std::map<std::string, DeviceDisplayAssignment> applyDefaults();
    // Video went off: unless preserving, every session switches to Mirror; returns the sessions that
    // were in Extend, in ascending ID order. Turning video on again is the owner's own two assignments.
    std::vector<std::string> videoDidTurnOff(bool hasPhysicalDisplay, bool preserve);

private:
    bool modesAllowed() const { return videoEnabled || preservingAssignmentsWhileVideoOff; }
    DeviceDisplayAssignment::Stored stored(const std::optional<std::string>& peerID) const;

    std::map<std::string, LiveSession> live_;
    UserDefaults* store_;
};

}  // namespace velkora
