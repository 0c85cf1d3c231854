#pragma once
// A screen lock a test drives: it can refuse the request, lock after a number of polls, or never lock.
#include <memory>
#include <optional>

#include "platform/lock/ScreenLocker.h"

namespace velkora::testing {

class FakeLocker final : public platform::ScreenLocker {
public:
    struct State {
        bool locked = false;
        bool lockRefused = false;
        int pollsUntilLocked = -1;  // -1: never locks
        int lockRequests = 0;
    };
    explicit FakeLocker(std::shared_ptr<State> state) : state(std::move(state)) {}
    std::optional<bool> isLocked() override {
        if (!state->locked && state->lockRequests > 0 && state->pollsUntilLocked >= 0 && state->pollsUntilLocked-- == 0) state->locked = true;
        return state->locked;
    }
    Status lock() override {
        if (state->lockRefused) return failure("refused");
        ++state->lockRequests;
        return {};
    }
    std::shared_ptr<State> state;
};

}  // namespace velkora::testing
