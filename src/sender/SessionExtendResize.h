#pragma once
// Keeps a session's Extend display (its ID and remembered place) through a new device size: applies the
// new mode to the same display, waits until the capture listing shows it at that size, checks it is
// usable and captures it. When the resized display does not come up, the previous mode goes back and the
// capture starts again at the previous size. The answer tells the rebuild whether a capture runs on the
// kept display again (true) or the display must be rebuilt from scratch (false); a session that moved on
// (stopped, or holding another display) ends it with a cancellation. The capture was stopped before.
// Runs on the session's queue; `done` runs once there.
#include <functional>

#include "displays/ExtendDisplayShape.h"
#include "foundation/Result.h"
#include "sender/DeviceHello.h"

namespace velkora {

class SenderSession;

class SessionExtendResize {
public:
    static void run(SenderSession& session, const DeviceHello& hello, const ExtendDisplayPlan& plan,
                    std::function<void(Result<bool>)> done);

private:
    struct Attempt;
    static void listedThenCapture(const std::shared_ptr<Attempt>& attempt, int pointsWide, int pointsHigh,
                                  std::function<void(Status)> then);
    static void rollBack(const std::shared_ptr<Attempt>& attempt);
    // True when the session is gone or stopped, or holds no display or another one than `displayID`.
    static bool superseded(const SenderSession* session, uint32_t displayID);
};

}  // namespace velkora
