#pragma once
// What the frame pipeline shares with the receiver session's watchdog: the connection generation it
// last entered and when bytes last arrived. Each field is read or written under the lock, never across
// a call.
#include <cstdint>
#include <mutex>
#include <utility>

#include "foundation/Clock.h"

namespace velkora {

class FramePipelineSyncState {
public:
    explicit FramePipelineSyncState(Instant now) : lastDataReceived_(now) {}

    void enter(int64_t generation, Instant now) {
        std::lock_guard guard(lock_);
        generation_ = generation;
        lastDataReceived_ = now;
    }
    void noteDataReceived(Instant now) {
        std::lock_guard guard(lock_);
        lastDataReceived_ = now;
    }
    // (generation, lastDataReceived), read together.
    std::pair<int64_t, Instant> snapshot() const {
        std::lock_guard guard(lock_);
        return {generation_, lastDataReceived_};
    }

private:
    mutable std::mutex lock_;
    int64_t generation_ = 0;
    Instant lastDataReceived_;
};

}  // namespace velkora
