#pragma once
// Admission of connections that have not yet proved who they are, shared by every listener (TLS, QUIC,
// pairing, connect requests). Each listener owns one gate.
//
// - At most `total` pending connections, and at most `perSource` of one source (an IPv4 address, an IPv6
//   /64), so that one address never holds more than its share.
// - Under pressure (from `earlyDropFrom` pending connections on, or at `total` when that is 0):
//   * a newcomer of a source that already holds a pending connection is refused at random, with a chance
//     that grows from 1/(total - earlyDropFrom + 1) at `earlyDropFrom` to certainty at `total`; a source
//     holding none always gets its chance;
//   * a source's share is `total` divided among the sources pending (at least 1, at most `perSource`); a
//     newcomer of a source whose share is full is refused, and that source is refused outright for
//     `penalty`, its pending connections the first to give way;
//   * the waits of a connection admitted then shrink with the load, down to a quarter at `total`.
// - When a newcomer finds the pending connections full (or, below pressure, its source's share used), the
//   oldest pending connection gives way, whatever it has sent: one of a penalised source first, else the
//   oldest of the source holding the most (for a full share, the source's own oldest).
// - A connection that has sent no first byte within `firstByteWait` is closed; one whose handshake is not
//   done within `handshakeWait` of its admission is closed.
//
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/loglines/RefusalLogThrottle.h"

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
        size_t earlyDropFrom = 0;  // 0: pressure only at `total`, no early drop
        Duration penalty = std::chrono::seconds(30);
    };
    // The listener's own wording of each way a connection leaves the gate unfinished.
    struct Lines {
        std::string refused;   // a newcomer refused: dropped early under pressure
        std::string evicted;   // an idle connection closed to make room
        std::string silent;    // no first byte within the wait
        std::string tooSlow;   // handshake not done within the wait
        std::string penalised; // a source that kept its share full, refused for a while; its address follows
    };  // an empty line is not written
    // A chance in [0, 1) for each early-drop draw.
    using RandomSource = std::function<double()>;
    // Where the lines go: the listener's refusal throttle. A penalty's line refuses a whole source; every
    // other line is about one connection.
    using LineSink = std::function<void(std::string line, RefusalLogThrottle::Refused what)>;

    // One admitted connection. Releasing it (or letting go of the last handle) frees its slot.
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // The connection sent its first byte: the first-byte wait no longer applies.
        void sawFirstByte();
        // The handshake is over (either way) or the connection ended; later calls do nothing.
        void release();

        struct State;
        Ticket(std::shared_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}

    private:
        std::shared_ptr<State> state_;
        uint64_t id_;
    };

    // `timers` is also the clock of the penalties; `random` defaults to a generator seeded by the kernel.
    PendingConnectionGate(Scheduler& timers, Limits limits, Lines lines, LineSink sink, RandomSource random = {});
    // A gate without waits (its owner ends connections that take too long): `clock` times the penalties.
    PendingConnectionGate(const Clock& clock, Limits limits, Lines lines, LineSink sink, RandomSource random = {});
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
