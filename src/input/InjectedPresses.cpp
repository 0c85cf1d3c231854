#include "input/InjectedPresses.h"

#include <time.h>

#include <algorithm>

namespace velkora {
namespace {

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000);
}

// A post stamped a little after the event (the two clocks are read at different moments) still counts.
constexpr int32_t kPostAfterEventMs = 50;

}  // namespace

InjectedPresses::InjectedPresses(std::function<uint32_t()> nowMs) : nowMs_(nowMs ? std::move(nowMs) : monotonicMs) {}

InjectedPresses& InjectedPresses::shared() {
    static InjectedPresses presses;
    return presses;
}

void InjectedPresses::posted(bool down) {
    const uint32_t now = nowMs_();
    std::lock_guard lock(mutex_);
    down_ = std::max(0, down_ + (down ? 1 : -1));
    recent_[count_++ % recent_.size()] = now;
}

bool InjectedPresses::mayBeInjected(uint32_t eventMs) const {
    std::lock_guard lock(mutex_);
    if (down_ > 0) return true;
    const size_t kept = std::min(count_, recent_.size());
    return std::any_of(recent_.begin(), recent_.begin() + kept, [eventMs](uint32_t post) {
        const auto before = int32_t(eventMs - post);  // wraps with the clock
        return before >= -kPostAfterEventMs && before < int32_t(kWindowMs);
    });
}

}  // namespace velkora
