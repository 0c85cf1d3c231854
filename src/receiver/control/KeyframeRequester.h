#pragma once
// Asks the sender for a new key frame when the receiver's video path loses sync: the decoder needs a
// sync frame, the display layer failed and was flushed, or a stale compressed frame was dropped before
// decoding. The three share one spacing of more than 1.0 s, measured on the monotonic clock so a clock
// set back cannot hold requests off. A refused stale-frame request re-checks once the spacing has
// passed. Runs on the receiver's queue (`queue`); the throttle itself is exact for any caller.
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "foundation/Executor.h"
#include "foundation/IntervalThrottle.h"
#include "receiver/control/ReceiverControlSender.h"

namespace velkora {

class KeyframeThrottle {
public:
    static constexpr Duration kMinimumSpacing = std::chrono::seconds(1);
    static constexpr Duration kRetrySlack = std::chrono::milliseconds(50);

    // Granted when more than a second has passed since the last granted request (the first always is); a
    // clock that went back waits until a second after the last.
    bool tryRequest(Instant now);
    // Granted (nothing), or how long to wait before asking again: the rest of the spacing plus 0.05 s.
    std::optional<Duration> tryRequestOrDelay(Instant now);

private:
    std::mutex lock_;
    IntervalThrottle<Instant, Duration> spacing_{kMinimumSpacing, {false, false}};
};

class KeyframeRequester {
public:
    KeyframeRequester(Scheduler& queue, ReceiverControlSender sender)
        : queue_(queue), sender_(std::move(sender)), throttle_(std::make_shared<KeyframeThrottle>()) {}

    void requestForDecoder();
    void requestAfterLayerFlush();
    void requestAfterStaleFrame();
    // Sends a request without the throttle and without moving it (a session's first admission, a codec
    // change).
    void requestUnthrottled() const;

private:
    Scheduler& queue_;
    ReceiverControlSender sender_;
    std::shared_ptr<KeyframeThrottle> throttle_;
};

}  // namespace velkora
