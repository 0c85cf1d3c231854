#include "sender/displays/WakeStabilization.h"

namespace velkora {

WakeStabilization::WakeStabilization(std::shared_ptr<Scheduler> queue, std::shared_ptr<SleepInhibitors> inhibitors,
                                     std::function<void(std::string_view)> log)
    : queue_(std::move(queue)), inhibitors_(std::move(inhibitors)), log_(std::move(log)) {}

void WakeStabilization::arm(uint64_t generation, const std::optional<std::string>& route) {
    const uint64_t turn = ++*armings_;  // a pending release of an earlier arming no longer acts
    if (log_)
        log_("wakeDebug: sessionStabilizationArmed generation=" + std::to_string(generation) +
             " route=" + route.value_or("none"));
    if (inhibitors_) {
        if (!idle_) idle_ = inhibitors_->hold(SleepInhibitors::What::idle, "a device woke this computer");
        if (!sleep_) sleep_ = inhibitors_->hold(SleepInhibitors::What::sleep, "a device woke this computer");
    }
    queue_->schedule(kHoldFor, [weakTurn = std::weak_ptr<uint64_t>(armings_), turn, this] {
        auto current = weakTurn.lock();
        if (!current || *current != turn) return;
        release();
    });
}

void WakeStabilization::release() {
    ++*armings_;
    idle_.reset();
    sleep_.reset();
}

}  // namespace velkora
