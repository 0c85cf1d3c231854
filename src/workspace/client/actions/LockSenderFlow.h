#pragma once
// The receiver's request to lock the sender's screen, as a small state machine: while the user is asked to
// confirm, what confirming will do (lock at once, ask for input control first, wait for a pending control
// request, or why locking is unavailable); once control was asked for, whether it came, was refused or the
// session went away. A value the sender actions own on the main queue: they rebuild the facts whenever one
// may have changed, call `update` and carry out the returned effects in order. `update` never leaves
// `Idle` or `Notice` and never enters `AwaitingControl` by itself; the owner sets those phases, and ends
// `AwaitingControl` with `Notice::timedOut` after 50 s without a grant.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "wire/WireEnumerations.h"

namespace velkora {

// What the owner knows before every update.
struct LockSenderFlowFacts {
    bool canLock = false;       // the sender offers locking
    bool inputAllowed = false;  // the session allows input
    SessionInputWireState controlState = SessionInputWireState::off;
    // Input control is live: the session allows input and the sender has granted control.
    bool controlGranted() const { return inputAllowed && controlState == SessionInputWireState::allowed; }
};

struct LockSenderFlow {
    enum class Unavailable : uint8_t {
        notSupported,      // the sender does not offer locking
        notConnected,      // no session that allows input
        requestsDisabled,  // the sender takes no input-control requests from this device
    };
    // A case of `K` that says why locking is unavailable when it is `unavailable`.
    template <class K>
    struct WithReason {
        using Kind = K;
        WithReason(Kind kind, std::optional<Unavailable> reason = std::nullopt) : kind(kind), reason(reason) {}
        static WithReason unavailable(Unavailable why) { return {Kind::unavailable, why}; }
        Kind kind;
        std::optional<Unavailable> reason;  // only for unavailable
        bool operator==(const WithReason&) const = default;
    };
    enum class PathKind : uint8_t { unavailable, lockNow, requestThenLock, waitForRequest };
    enum class NoticeKind : uint8_t { unavailable, declined, disconnected, timedOut };
    using Path = WithReason<PathKind>;      // what confirming will do
    using Notice = WithReason<NoticeKind>;  // how the flow ended, for the user
    struct Confirming {
        Path path;
        bool operator==(const Confirming&) const = default;
    };
    // Input control was asked for; `baseline` is the control state when it was, `sawRequesting` whether the
    // request has been seen pending since.
    struct AwaitingControl {
        SessionInputWireState baseline = SessionInputWireState::off;
        bool sawRequesting = false;
        bool operator==(const AwaitingControl&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Confirming, AwaitingControl, Notice, Idle>;

    enum class Effect : uint8_t { requestControl, lock };

    Phase phase = Idle{};

    // Moves the phase on by the facts; the effects are for the owner to carry out, in order.
    std::vector<Effect> update(const LockSenderFlowFacts& facts);
};

}  // namespace velkora
