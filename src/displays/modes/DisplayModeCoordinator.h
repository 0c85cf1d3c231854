#pragma once
// Each live session's display mode and mirror display, from three sources: the computer's defaults,
// the device's own stored choice, and the video switch (with video off only Mirror is possible). The
// sender controller keeps one on the main actor, calls one operation, and applies any change it
// reports to that session. A device's new choice is the session's at once but is stored only once the
// session's capture runs in it, so a mode whose start failed never becomes the device's own. Not
// thread-safe; the store is.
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
        // The device's choice made for this session and not stored yet (with a peer ID only).
        std::optional<DeviceDisplayAssignment::Stored> unstored;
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
    // A connect that names a mode, nothing checked: for a device whose peer is known the mode becomes its
    // choice, stored once the session's capture runs in it; for one not known yet nothing is stored.
    void setSessionMode(CaptureMode mode, const std::string& sessionID,
                        const std::optional<std::string>& peerID = std::nullopt);
    // The session's capture runs in `running`: a choice not stored yet is stored when it is the one the
    // session is in. Returns whether one was stored.
    bool captureRunning(const std::string& sessionID, const DeviceDisplayAssignment& running);
    // The session's start failed: a choice not stored yet is dropped, and the session's entry takes the
    // device's stored choice again, for the device's next session.
    void startFailed(const std::string& sessionID);
    // The session streams Mirror because the mode it was started in cannot run here: a choice not stored
    // yet is dropped (it never ran), and the session's entry reads Mirror while it lasts.
    void fellBackToMirror(const std::string& sessionID);
    // The device's choice for a live session: the one not stored yet, else the stored one; none for a
    // session whose peer is not known.
    std::optional<DeviceDisplayAssignment::Stored> choice(const std::string& sessionID) const;
    // After the owner replaced `defaults`: the sessions whose assignment changed, with their new one.
    std::map<std::string, DeviceDisplayAssignment> applyDefaults();
    // Video went off: unless preserving, every session switches to Mirror; returns the sessions that
    // were in Extend, in ascending ID order. Turning video on again is the owner's own two assignments.
    std::vector<std::string> videoDidTurnOff(bool hasPhysicalDisplay, bool preserve);

private:
    bool modesAllowed() const { return videoEnabled || preservingAssignmentsWhileVideoOff; }
    DeviceDisplayAssignment::Stored stored(const std::optional<std::string>& peerID) const;
    DeviceDisplayAssignment::Stored choiceOf(const LiveSession& session) const;

    std::map<std::string, LiveSession> live_;
    UserDefaults* store_;
};

}  // namespace velkora
