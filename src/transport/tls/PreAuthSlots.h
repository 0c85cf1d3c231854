#pragma once
// Budgets of connections that have not yet proved who they are: 4 for the pairing responders of both
// roles together, 8 for the remote connect-request listener. A slot is given back exactly once through a
// `OneShotRelease`, whichever way the connection ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "foundation/Executor.h"
#include "foundation/RefusalLogThrottle.h"

namespace velkora {

class PreAuthSlots {
public:
    explicit PreAuthSlots(int64_t limit) : limit_(limit) {}
    PreAuthSlots(const PreAuthSlots&) = delete;
    PreAuthSlots& operator=(const PreAuthSlots&) = delete;

    static PreAuthSlots& pairing();          // limit 4, every pairing responder of the process
    static PreAuthSlots& connectRequests();  // limit 8, the remote connect-request listener

    bool tryAcquire();
    void release();  // never below 0
    int64_t limit() const { return limit_; }
    int64_t used() const;
    // Logs a refusal of a connection of these slots through their throttle (8 lines per 10 s, then a count).
    void logRefusal(std::string line) { refusals_.log(std::move(line)); }

private:
    const int64_t limit_;
    RefusalLogThrottle refusals_{SystemClock::shared()};
    mutable std::mutex lock_;
    int64_t used_ = 0;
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

// A pairing responder's admission of a new connection: takes a slot of `PreAuthSlots::pairing()`, or
// logs the refusal and answers false (the responder then closes the connection and fails with
// "too many attempts"). A true answer must be matched by one `release` when the exchange ends.
bool admitPairingConnection(PreAuthSlots& slots = PreAuthSlots::pairing());

// The remote connect-request listener's admission of a new connection, on `main`: takes a slot (or logs,
// calls `cancelConnection` and answers nothing) and arms a 10-second handshake deadline that closes the
// connection if the release has not run by then. The caller fires the release when the connection
// becomes ready, fails or is cancelled.
std::shared_ptr<OneShotRelease> admitConnectRequest(Scheduler& main, std::function<void()> cancelConnection,
                                                    PreAuthSlots& slots = PreAuthSlots::connectRequests());

inline constexpr Duration kConnectRequestHandshakeDeadline = std::chrono::seconds(10);

}  // namespace velkora
