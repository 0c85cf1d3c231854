#pragma once
// Starts a running session's capture again on the target its mode has now, after the stream was let go:
// the Extend display at its current size once the capture listing shows it at that size, the mirrored
// display chosen again, or the Window-mode carrier. Runs on the session's queue with the session's
// restart paths; without them every restart fails.
#include <functional>
#include <optional>

#include "foundation/Result.h"
#include "sender/DecodeCeiling.h"

namespace velkora {

class SenderSession;

class SessionCaptureRestart {
public:
    using Done = std::function<void(Status)>;

    // `missingDisplay` is the error of an Extend session without a virtual display. `done` runs once, on
    // the session's queue (a cancellation when the session is gone by then).
    // An Extend capture is made at `extendSize` when given, else at the display's size (`extendCaptureSize`).
    static void restart(SenderSession& session, std::optional<uint32_t> preferredMirror, Error missingDisplay,
                        Done done, std::optional<CaptureSize> extendSize = std::nullopt);
    // The Extend display's capture, at `size` when given, else at the display's current size; the wait
    // gives up once the session stopped or no longer holds that display.
    static void restartExtend(SenderSession& session, Error missingDisplay, Done done,
                              std::optional<CaptureSize> size = std::nullopt);
    // What an Extend display of `pointsWide` x `pointsHigh` is captured at: two pixels per point at the
    // quality's scale, under the receiver's decode ceiling when a hello is stored.
    static CaptureSize extendCaptureSize(const SenderSession& session, int pointsWide, int pointsHigh);
    // Wraps `done` so that it runs on the session's queue.
    static Done onQueue(const SenderSession& session, Done done);
};

}  // namespace velkora
