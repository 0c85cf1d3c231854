/*
 * Holds at most one callback and passes it either a session or an error.
 */
#include "sender/handshake/HelloWait.h"

#include <cerrno>
#include <utility>

namespace velkora {

Error HelloWait::cancellation(std::string why) { return Error{"cancelled: " + std::move(why), ECANCELED}; }

void HelloWait::park(Waiter waiter) {
    if (auto older = std::exchange(waiter_, nullptr)) older(Unexpected<Error>{cancellation("a newer hello wait replaced this one")});
    waiter_ = std::move(waiter);
}

bool HelloWait::answer(const ApplicationReadySession& session) {
    // The slot is emptied before the call, so the waiter may park a new one from inside its own
    // callback without losing it.
    auto waiter = std::exchange(waiter_, nullptr);
    if (!waiter) return false;
    waiter(session);
    return true;
}

void HelloWait::fail(Error error) {
    if (auto waiter = std::exchange(waiter_, nullptr)) waiter(Unexpected<Error>{std::move(error)});
}

}  // namespace velkora
