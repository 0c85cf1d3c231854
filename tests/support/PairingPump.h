#pragma once
// What pairing tests driven by a manual scheduler share: an owner who proves ownership at once, and a
// pump that runs the scheduler's due jobs while real sockets carry the bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/session/OwnerAuthenticating.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {

// An owner who proves ownership at once.
class GrantingAuthenticator final : public OwnerAuthenticating {
public:
    void authenticate(std::string, Completion done) override { done(OwnerAuthenticationResult::granted); }
    void cancel() override {}
};

// Runs the scheduler's due jobs until `done` holds; fails the test after ten seconds of wall time.
inline bool pumpUntil(ManualScheduler& scheduler, const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (scheduler.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "timed out waiting";
            return false;
        }
    }
    scheduler.drain();
    return true;
}

}  // namespace velkora::testing
