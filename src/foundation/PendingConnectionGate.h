#pragma once
// Admission of connections that have not yet proved who they are, shared by every listener (TLS, QUIC,
// pairing, connect requests). Each listener owns one gate.
//
// - At most `total` pending connections, and at most `perSource` of one source (an IPv4 address, an IPv6
//   /64), so that one address never holds more than its share.
// - When a newcomer finds the pending connections full (or its source's share used), room is made by
//   closing a connection that has sent nothing yet: the oldest of the source holding the most (for a full
//   share, the source's own oldest). Only when every pending connection has started talking is the
//   newcomer refused. Idle connections therefore cannot lock out a peer that talks at once.
// - A connection that has sent no first byte within `firstByteWait` is closed; one whose handshake is not
//   done within `handshakeWait` of its admission is closed.
//
// Any thread may call in. `close` callbacks and refusal lines run outside the gate's lock: an eviction's on
// the admitting thread, a deadline's on the gate's scheduler.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"

namespace asio::ip {
class address;
}

namespace velkora {

class PendingConnectionGate {
public:
    struct Limits {
        size_t total = 32;
        size_t perSource = 8;
        Duration firstByteWait = std::chrono::seconds(2);
        Duration handshakeWait = std::chrono::seconds(10);
    };
    // The listener's own wording of each way a connection leaves the gate unfinished.
    struct Lines {
        std::string refused;   // a newcomer refused: every pending connection is talking
        std::string evicted;   // an idle connection closed to make room
        std::string silent;    // no first byte within the wait
        std::string tooSlow;   // handshake not done within the wait
    };
    // Where the lines go: the listener's refusal throttle.
    using LineSink = std::function<void(std::string)>;

    // One admitted connection. Releasing it (or letting go of the last handle) frees its slot.
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // The connection sent its first byte: it can no longer be closed to make room, and the first-byte
        // wait no longer applies.
        void sawFirstByte();
        // The handshake is over (either way) or the connection ended; later calls do nothing.
        void release();

        struct State;
        Ticket(std::shared_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}

    private:
        std::shared_ptr<State> state_;
        uint64_t id_;
    };

    PendingConnectionGate(Scheduler& timers, Limits limits, Lines lines, LineSink sink);
    ~PendingConnectionGate();
    PendingConnectionGate(const PendingConnectionGate&) = delete;
    PendingConnectionGate& operator=(const PendingConnectionGate&) = delete;

    // Admits a connection from `source` (see `sourceOf`); `close` ends it should the gate decide so, at
    // most once and never after its ticket was released. Nothing when refused: the refusal is reported and
    // the caller closes the connection.
    std::shared_ptr<Ticket> admit(const std::string& source, std::function<void()> close);

    // Closes every pending connection (its listener stopped); their tickets are released.
    void closeAll();

    size_t pending() const;
    size_t pendingOf(const std::string& source) const;

    // The source a peer address counts under: the IPv4 address (also when mapped into IPv6), or the /64
    // of an IPv6 address.
    static std::string sourceOf(const asio::ip::address& address);

private:
    std::shared_ptr<Ticket::State> state_;
};

}  // namespace velkora
