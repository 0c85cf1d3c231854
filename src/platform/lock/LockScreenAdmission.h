#pragma once
// The rules for working the computer's lock screen from a device: whether a session may at all (the
// decision), what it is offered, which single input events may reach the lock screen, and the small
// holders the sender sessions and the input injector share (view numbers, the live-view gate, the show
// rate limit).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/IntervalThrottle.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

// A device's permission to ask for input control.
enum class PeerInputRequestPolicy : uint8_t { ask, alwaysAllow, neverAllow };

// What a session knows when it decides about the lock screen.
struct LockScreenFacts {
    bool admitted = false;
    bool inputOn = true;
    bool onConsole = true;
    ScreenPrivacy privacy = ScreenPrivacy::unknown;
    PeerInputRequestPolicy policy = PeerInputRequestPolicy::neverAllow;
    bool lockScreenControl = false;
    bool inputGranted = false;
    bool windowMode = false;
    bool extendMode = false;
    bool handoff = false;
};

enum class LockScreenRefusalReason : uint8_t {
    notAdmitted,
    inputOff,
    otherUser,
    notLocked,
    neverAllow,
    turnedOff,
    needsControl,
    controlBeforeLock,
    windowView,
};
std::string_view rawValue(LockScreenRefusalReason reason);

// Empty when the lock screen may be shown and worked; otherwise why not.
using LockScreenDecision = std::optional<LockScreenRefusalReason>;
LockScreenDecision lockScreenInputDecision(const LockScreenFacts& facts);

// What the device is offered about the lock screen.
struct LockScreenOffer {
    enum class Kind : uint8_t { unavailable, active, available, needsControl, needsFullDesktop };
    Kind kind = Kind::unavailable;
    std::optional<std::string> reason;  // only for unavailable
    bool operator==(const LockScreenOffer&) const = default;
};
LockScreenOffer makeLockScreenOffer(const LockScreenFacts& facts, bool sessionLive);

// One input event as the lock screen sees it.
struct LockScreenInputEvent {
    struct Button {
        int index = 0;
    };
    struct Key {
        uint32_t usage = 0;  // HID keyboard usage
        std::vector<std::string> modifiers;
    };
    struct Modifier {
        std::string name;  // a modifier key pressed on its own
    };
    struct Text {
        std::string text;  // UTF-8
    };
    struct Motion {
        int motionClass = 3;  // touch 0, pointer move 1, modifier release 2, anything else 3
    };
    std::variant<Button, Key, Modifier, Text, Motion> event;
};
bool lockScreenInputAllowed(const LockScreenInputEvent& event);

// Characters of UTF-8 text as a reader counts them (grapheme clusters, foundation/text/Graphemes.h).
int64_t characterCount(std::string_view utf8);

enum class LockScreenPointerPhase : uint8_t { press, move, release, other };
// "phase" of a "touch" message or "action" of any other kind.
LockScreenPointerPhase lockScreenPointerPhase(std::string_view kind, std::optional<std::string_view> phaseOrAction);

// Process-wide numbering of lock-screen views; the first number lies in 1001…1000001.
class LockScreenViewNumbers {
public:
    explicit LockScreenViewNumbers(int64_t last) : last_(last) {}
    static LockScreenViewNumbers& shared();
    int64_t next();

private:
    std::mutex mutex_;
    int64_t last_;
};

// The view number whose input the input injector may post now; empty outside a lock-screen view.
class LockScreenInputGate {
public:
    std::optional<int64_t> live() const {
        std::lock_guard guard(mutex_);
        return live_;
    }
    void setLive(std::optional<int64_t> view) {
        std::lock_guard guard(mutex_);
        live_ = view;
    }

private:
    mutable std::mutex mutex_;
    std::optional<int64_t> live_;
};

// At most one admitted lock-screen show per 5 s.
struct LockScreenShowRateLimit : IntervalThrottle<Instant, Duration> {
    LockScreenShowRateLimit() : IntervalThrottle(std::chrono::seconds(5)) {}
};

}  // namespace velkora
