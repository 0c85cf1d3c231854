#pragma once
// Which capture start of a sender session may proceed, and which stream is the session's. Start tickets
// make sure a late or superseded start never installs its stream. The stream a start is still waiting
// for is held here too, so that whatever ends that start without its answer (a newer start, a stream
// taken or let go, the session's stop) stops it there and then; its late answer finds the ticket no
// longer current and only ends the start as cancelled. A mode start (Mirror, Extend, Window) claims its
// place as it begins, ahead of the waits before its stream (a listing, a display to be made): of the
// mode starts under way the one that claimed last wins, whichever of them reaches its stream first.
// Touched only on the sender queue; readers
// elsewhere use the session's stopped flag.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "foundation/LockBox.h"
#include "sender/capture/CaptureLifecycle.h"

namespace velkora {

// A Boolean owned by a queue but readable anywhere under its lock.
using QueueOwnedFlag = LockBox<bool>;

template <class Stream>
struct CaptureOwnership {
    bool stopped = false;
    Stream stream{};  // compared by identity
    std::optional<uint64_t> inFlight;
    uint64_t nextTicket = 0;
    Stream pending{};  // the stream the start in flight waits for, once the start has handed it over
    uint64_t latestClaim = 0;  // the claim of the mode start that began last

    struct Refused {};
    struct AlreadyActive {};
    struct Granted {
        uint64_t ticket;
        Stream previous;  // the stream that was running, for the caller to stop
    };
    struct Superseded {};  // a mode start began after the one of this claim
    using StartDecision = std::variant<Refused, AlreadyActive, Granted, Superseded>;

    // The claim of a mode start that begins now. A start still waiting for its stream is ended (that
    // stream is stopped); so is any start of an older claim when it comes to its stream.
    uint64_t claim() {
        endInFlight();
        return ++latestClaim;  // wraps at the largest 64-bit value
    }
    bool claimSuperseded(uint64_t claim) const { return claim != latestClaim; }

    // Opens ownership again for a session that starts (anew); returns a stream still installed, for the
    // caller to stop. Tickets go on counting, so a start from before never answers with a ticket a later
    // start holds.
    Stream reset() {
        stopped = false;
        endInFlight();
        return std::exchange(stream, Stream{});
    }

    // Asks for a new capture start, of the mode start of `claim` when it is one. A start already in
    // flight is superseded: its ticket no longer matches `inFlight` when it tries to commit.
    StartDecision beginStart(std::optional<uint64_t> claim = std::nullopt) {
        if (stopped) return Refused{};
        if (claim && claimSuperseded(*claim)) return Superseded{};
        if (!inFlight && stream) return AlreadyActive{};
        Stream previous = std::exchange(stream, Stream{});
        endInFlight();
        ++nextTicket;  // wraps at the largest 64-bit value
        inFlight = nextTicket;
        return Granted{nextTicket, std::move(previous)};
    }

    bool isCurrent(uint64_t ticket) const { return inFlight && *inFlight == ticket; }

    // The start of `ticket` waits for `started` to answer; ignored when that start is no longer current.
    void holdPending(uint64_t ticket, Stream started) {
        if (isCurrent(ticket)) pending = std::move(started);
    }

    // Installs the stream the start of `ticket` made; false (the caller stops it) when the session
    // stopped, the ticket was superseded or another stream is installed.
    bool commit(Stream started, uint64_t ticket) {
        if (isCurrent(ticket)) pending = Stream{};  // answered: the start's own completion has it now
        if (stopped || !isCurrent(ticket) || stream) return false;
        stream = std::move(started);
        return true;
    }

    // Ends the start of `ticket`; a later start's mark stays.
    void finishStart(uint64_t ticket) {
        if (!isCurrent(ticket)) return;
        inFlight.reset();
        pending = Stream{};
    }
    // The same for a start that failed; true when it was still the current one (the caller then forgets
    // the display it meant to capture when asked to).
    bool abandonStart(uint64_t ticket) {
        if (!isCurrent(ticket)) return false;
        inFlight.reset();
        pending = Stream{};
        return true;
    }

    Stream takeStream() {
        endInFlight();
        return std::exchange(stream, Stream{});
    }

    // Lets go of `which` when it is the installed stream.
    bool releaseStream(const Stream& which) {
        if (!stream || stream != which) return false;
        endInFlight();
        stream = Stream{};
        return true;
    }

    // Ends capture ownership for good; returns the stream to stop.
    Stream stop() {
        stopped = true;
        endInFlight();
        return std::exchange(stream, Stream{});
    }

    bool owns(const Stream& which) const { return stream && stream == which; }
    bool isLiveIdle() const { return stream && !inFlight; }

private:
    // A start ended before its answer: the stream it waits for is stopped now (a stream that can stop).
    void endInFlight() {
        inFlight.reset();
        auto waiting = std::exchange(pending, Stream{});
        if constexpr (requires { waiting->stopCapture(); }) {
            if (waiting) waiting->stopCapture();
        }
    }
};

}  // namespace velkora
