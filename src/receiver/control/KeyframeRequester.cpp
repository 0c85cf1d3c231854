/*
 * Sends the "kf" message when the shared throttle allows it. The decoder and layer-flush paths ask
 * once and drop a refused request, while the stale-frame path schedules one more try.
 */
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

bool KeyframeThrottle::tryRequest(Instant now) { return !tryRequestOrDelay(now).has_value(); }

std::optional<Duration> KeyframeThrottle::tryRequestOrDelay(Instant now) {
    std::lock_guard guard(lock_);
    // A refusal leaves the spacing as it is, so repeated refused calls cannot push the next grant
    // away. Asked 0.4 s after a grant, it answers about 0.65 s.
    if (const auto wait = spacing_.wait(now)) return *wait + kRetrySlack;
    spacing_.note(now);
    return std::nullopt;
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
        // Another path may have been granted during the wait; this request is then dropped, as a
        // key frame was already asked for.
        if (throttle->tryRequest(queue.now())) sendStaleFrameRequest(sender);
    });
}

}  // namespace velkora
