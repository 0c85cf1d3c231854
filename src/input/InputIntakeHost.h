#pragma once
// What the input intake asks of its session: whether input is admitted now (grant, capture, lock screen),
// the facts that shape a message (protocol version, Window-mode trackpad, lock-screen tags) and where
// answers and latency samples go. Called on the session's queue only.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "input/DeviceInputInjector.h"
#include "platform/lock/LockScreenAdmission.h"
#include "platform/displays/ScreenGeometry.h"

namespace velkora {

class InputIntakeHost {
public:
    virtual ~InputIntakeHost() = default;

    // The session's injector; none: nothing is injected.
    virtual DeviceInputInjector* injector() = 0;
    // Desktop input is admitted now (the grant, "allowInput", a running capture and the lock state).
    virtual bool canInjectInput() = 0;
    // The session holds a live input grant (admitted, granted, "allowInput" on, capture running).
    virtual bool inputGrantLive() = 0;
    // Keys may be typed now (a live grant and a running capture); a refusal lets go of everything held.
    virtual bool acceptsKeyboardInput() = 0;
    virtual bool isHostUnlocked() = 0;
    // Whether a "touch" or "pointer" message's lock-screen tag fits the lock-screen view shown now.
    virtual bool admitsLockScreenTag(std::string_view kind, const nlohmann::json& message) = 0;
    // The lock-screen admission of one event (always true while unlocked and input is admitted).
    virtual bool admitInput(const LockScreenInputEvent& event) = 0;
    // The screen a message means: the desktop, or the lock-screen view its tag names.
    virtual InputEpisode episodeOf(const nlohmann::json& message) = 0;
    // True when the lock-screen flow took a keyboard message (and refused or answered it itself).
    virtual bool takesLockScreenKeyboard(std::string_view action, const nlohmann::json& message) = 0;
    // Applies a pointer or scroll message's trackpad settings; true when the Window-mode trackpad is in use.
    virtual bool workspaceTrackpadInUse(const nlohmann::json& message) = 0;
    // The message drives this computer's pointer across all its monitors rather than on the captured one.
    virtual bool drivesDesktopPointer(const nlohmann::json& message) = 0;
    // "trackpadPoints" true from a device whose protocol version is above 22.
    virtual bool usesTrackpadPoints(const nlohmann::json& message) = 0;
    virtual void recordInputLatency(double milliseconds) = 0;
    // Answers a smart-touch probe: classified at `point`, or negatively at once when there is none.
    virtual void answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) = 0;
    // A key was typed on the unlocked computer (the text caret may have moved).
    virtual void noteKeystroke() = 0;
    // Milliseconds since 1970, for input latency.
    virtual double nowMilliseconds() = 0;
};

}  // namespace velkora
