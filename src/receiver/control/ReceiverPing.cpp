/*
 * Sends a timestamped ping from a timer that is armed again after each tick, so the first ping
 * leaves one interval after start, not at once.
 */
#include "receiver/control/ReceiverPing.h"

#include <nlohmann/json.hpp>

namespace velkora {

ReceiverPing::ReceiverPing(Scheduler& queue, ReceiverControlSender sender, WallClock wallClock)
    : queue_(queue), sender_(std::move(sender)),
      wallClock_(wallClock ? std::move(wallClock) : WallClock([] { return std::chrono::system_clock::now(); })) {}

ReceiverPing::~ReceiverPing() { stop(); }

void ReceiverPing::start() {
    if (!timer_) arm();
}

void ReceiverPing::stop() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void ReceiverPing::arm() {
    std::weak_ptr<int> alive = alive_;
    timer_ = queue_.schedule(kInterval, [this, alive] {
        // The weak pointer is checked first because timer_ may only be read while this object
        // lives; an empty timer_ means stop ran.
        if (!alive.lock() || !timer_) return;
        sendPing();
        arm();
    });
}

void ReceiverPing::sendPing(std::shared_ptr<ReceiverSessionLink> connection) const {
    const double ms = std::chrono::duration<double, std::milli>(wallClock_().time_since_epoch()).count();
    sender_.send({{"type", "ping"}, {"t", ms}}, std::move(connection));
}

}  // namespace velkora
