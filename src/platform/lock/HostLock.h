#pragma once
// Locks this login session's screen and waits to see it locked: the one way the program locks, for a
// device's "lockMac" and before quitting while the privacy shield covers the screens.
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/Executor.h"
#include "platform/lock/ScreenLocker.h"

namespace velkora::platform {

// locked: the screen is locked; failed: it did not lock within the time limit; accessibility: the lock
// could not be asked for at all (no login session, or logind refused).
enum class HostLockResult : uint8_t { locked, failed, accessibility };

// "locked", "failed" or "accessibility", as a device is answered.
std::string_view lockResultName(HostLockResult result);

// An already locked screen answers `locked` at once. Otherwise asks logind to lock (on the calling thread),
// then reads the lock state every 0.2 s on `checks` until it is locked or `timeLimit` has passed, logging
// "lock host: locked" or "lock host: failed". `completion` always runs later on `checks`, never inside the
// call. `checks` must outlive the attempt.
void lockThisHost(std::shared_ptr<ScreenLocker> locker, Scheduler& checks, Duration timeLimit,
                  std::function<void(HostLockResult)> completion);

}  // namespace velkora::platform
