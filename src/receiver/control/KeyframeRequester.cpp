#include "receiver/control/KeyframeRequester.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"

namespace velkora {
namespace {

void sendKeyframeRequest(const ReceiverControlSender& sender) { sender.send({{"type", "kf"}}); }

void sendStaleFrameRequest(const ReceiverControlSender& sender) {
    log("requesting keyframe (stale compressed frame dropped before decode)");
    sendKeyframeRequest(sender);
}

}  // namespace

bool KeyframeThrottle::tryRequest(Instant now, Duration minimum) {
    return !tryRequestOrDelay(now, minimum).has_value();
}

std::optional<Duration> KeyframeThrottle::tryRequestOrDelay(Instant now, Duration minimum) {
    std::lock_guard guard(lock_);
    if (!lastRequest_ || now - *lastRequest_ > minimum) {
        lastRequest_ = now;
        return std::nullopt;
    }
    return minimum - (now - *lastRequest_) + kRetrySlack;
}

void KeyframeRequester::requestUnthrottled() const { sendKeyframeRequest(sender_); }

void KeyframeRequester::requestForDecoder() {
    if (!throttle_->tryRequest(queue_.now())) return;
    log("requesting keyframe (decoder needs sync)");
    requestUnthrottled();
}

void KeyframeRequester::requestAfterLayerFlush() {
    if (!throttle_->tryRequest(queue_.now())) return;
    log("requesting keyframe (display layer flushed after a failure)");
    requestUnthrottled();
}

void KeyframeRequester::requestAfterStaleFrame() {
    auto wait = throttle_->tryRequestOrDelay(queue_.now());
    if (!wait) return sendStaleFrameRequest(sender_);
    // The re-check holds the throttle and the send path, never this object; the queue's owner cancels it
    // by destroying the queue.
    queue_.schedule(*wait, [&queue = queue_, throttle = throttle_, sender = sender_] {
        if (throttle->tryRequest(queue.now())) sendStaleFrameRequest(sender);
    });
}

}  // namespace velkora
