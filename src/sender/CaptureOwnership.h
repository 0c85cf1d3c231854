#pragma once
// Which capture start of a sender session may proceed. Touched only on the sender queue; readers
// elsewhere use the session's stopped flag.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "foundation/LockBox.h"
#include "sender/SenderDisplayTypes.h"

namespace velkora {

// The receiver display state is the "displayState" last announced.
struct CaptureLifecycleState {
    CaptureLifecyclePhase phase = CaptureLifecyclePhase::recovering;
    DisplayState receiverDisplayState = DisplayState::running;
    bool operator==(const CaptureLifecycleState&) const = default;
};

// A Boolean owned by a queue but readable anywhere under its lock.
using QueueOwnedFlag = LockBox<bool>;

template <class Stream>
struct CaptureOwnership {
    bool stopped = false;
    Stream stream{};
    std::optional<uint64_t> inFlight;
    uint64_t nextTicket = 0;

    struct Refused {};
    struct AlreadyActive {};
    struct Granted {
        uint64_t ticket;
        Stream previous;  // the stream that was running, for the caller to stop
    };
    using StartDecision = std::variant<Refused, AlreadyActive, Granted>;

    // Asks for a new capture start. A start already in flight is superseded: its ticket no longer
    // matches `inFlight` when it tries to commit.
    StartDecision beginStart() {
        if (stopped) return Refused{};
        if (!inFlight && stream) return AlreadyActive{};
        Stream previous = std::exchange(stream, Stream{});
        ++nextTicket;  // wraps at the largest 64-bit value
        inFlight = nextTicket;
        return Granted{nextTicket, std::move(previous)};
    }

    bool isCurrent(uint64_t ticket) const { return inFlight && *inFlight == ticket; }

    // Ends capture ownership for good; returns the stream to stop.
    Stream stop() {
        stopped = true;
        inFlight.reset();
        return std::exchange(stream, Stream{});
    }
};

}  // namespace velkora
