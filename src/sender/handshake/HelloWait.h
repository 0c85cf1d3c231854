#pragma once
// The one waiter a sender session parks until the receiver's hello is accepted on a connection. Lives on
// the sender queue: the waiter is always taken out of its slot before it runs, so it runs once. A second
// wait while one is parked fails the older one with a cancellation, as the admission wait does.
#include <cstdint>
#include <functional>

#include "foundation/Result.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

// An accepted hello and the connection generation it made application-ready.
struct ApplicationReadySession {
    DeviceHello info;
    uint64_t generation = 0;
};

class HelloWait {
public:
    using Waiter = std::function<void(Result<ApplicationReadySession>)>;

    // Parks `waiter`; an older parked waiter fails with a cancellation first.
    void park(Waiter waiter);
    // Hands `session` to the parked waiter, if any; returns whether one was parked.
    bool answer(const ApplicationReadySession& session);
    // Fails the parked waiter, if any, with `error`.
    void fail(Error error);
    bool parked() const { return static_cast<bool>(waiter_); }

    static Error cancellation(std::string why);

private:
    Waiter waiter_;
};

}  // namespace velkora
