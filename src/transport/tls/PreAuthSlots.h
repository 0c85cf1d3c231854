#pragma once
// Budgets of connections that have not yet proved who they are: 4 for the pairing responders of both
// roles together, 8 for the remote connect-request listener. The slots are a `PendingConnectionGate`
// without waits: when all are held, the oldest holder gives way to a newcomer whatever it has sent (its
// close runs), one of the source holding the most; a source that keeps its share full is refused for
// 30 s. A slot is given back exactly once, through its ticket, whichever way the connection ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "foundation/Executor.h"
#include "foundation/PendingConnectionGate.h"
#include "foundation/loglines/RefusalLogThrottle.h"

namespace velkora {

class PreAuthSlots {
public:
    using Ticket = PendingConnectionGate::Ticket;
    // `lines` word a refusal, a holder closed to make room and a source refused for a while; they go
    // through the slots' throttle.
    PreAuthSlots(int64_t limit, PendingConnectionGate::Lines lines, const Clock& clock = SystemClock::shared(),
                 PendingConnectionGate::RandomSource random = {});
    explicit PreAuthSlots(int64_t limit);  // with the pairing responders' wording
    PreAuthSlots(const PreAuthSlots&) = delete;
    PreAuthSlots& operator=(const PreAuthSlots&) = delete;

    static PreAuthSlots& pairing();          // limit 4, every pairing responder of the process
    static PreAuthSlots& connectRequests();  // limit 8, the remote connect-request listener

    // A slot for a connection from `source` (`PendingConnectionGate::sourceOf`, or empty when unknown);
    // `close` ends that connection should it have to give way. Nothing when refused (the line is logged).
    std::shared_ptr<Ticket> admit(const std::string& source, std::function<void()> close);
    int64_t limit() const { return limit_; }
    int64_t used() const;
    // Logs a refusal of a connection of these slots through their throttle (8 lines per 10 s, then a count).
    void logRefusal(std::string line, RefusalLogThrottle::Refused what = RefusalLogThrottle::Refused::connection) {
        refusals_.log(std::move(line), what);
    }

private:
    const int64_t limit_;
    RefusalLogThrottle refusals_{SystemClock::shared()};
    PendingConnectionGate gate_;
};

class OneShotRelease {
public:
    explicit OneShotRelease(std::function<void()> action) : action_(std::move(action)) {}
    // Runs the action the first time only (outside the lock); returns whether this call ran it.
    bool fire();

private:
    std::mutex lock_;
    std::function<void()> action_;
};

// A pairing responder's admission of a new connection from `source`: a slot of `slots` (by default
// `PreAuthSlots::pairing()`), or nothing when refused (the responder then closes the connection and fails
// with "too many attempts"). `close` ends the connection should it give way to a newer one; the ticket
// is released when the exchange ends or passes its first message.
std::shared_ptr<PreAuthSlots::Ticket> admitPairingConnection(const std::string& source, std::function<void()> close,
                                                             PreAuthSlots& slots = PreAuthSlots::pairing());

// The remote connect-request listener's admission of a new connection from `source`, on `main`: takes a
// slot (or calls `cancelConnection` and answers nothing) and arms a 10-second handshake deadline that
// closes the connection if the release has not run by then. A connection that gives way to a newer one
// is cancelled too. The caller fires the release when the connection becomes ready, fails or is cancelled.
std::shared_ptr<OneShotRelease> admitConnectRequest(Scheduler& main, const std::string& source,
                                                    std::function<void()> cancelConnection,
                                                    PreAuthSlots& slots = PreAuthSlots::connectRequests());

inline constexpr Duration kConnectRequestHandshakeDeadline = std::chrono::seconds(10);

}  // namespace velkora
