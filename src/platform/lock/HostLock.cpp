#include "platform/lock/HostLock.h"

#include <string>

#include "foundation/Log.h"

namespace velkora::platform {
namespace {

constexpr Duration kHostLockCheckInterval = std::chrono::milliseconds(200);

struct HostLockAttempt {
    std::shared_ptr<ScreenLocker> locker;
    Scheduler& checks;
    Instant start;
    Duration timeLimit;
    std::function<void(HostLockResult)> completion;
};

void checkHostLock(std::shared_ptr<HostLockAttempt> attempt) {
    attempt->checks.schedule(kHostLockCheckInterval, [attempt] {
        const bool locked = attempt->locker->isLocked().value_or(false);
        if (!locked && attempt->checks.now() - attempt->start < attempt->timeLimit) return checkHostLock(attempt);
        log(std::string("lock host: ") + (locked ? "locked" : "failed"));
        attempt->completion(locked ? HostLockResult::locked : HostLockResult::failed);
    });
}

}  // namespace

std::string_view lockResultName(HostLockResult result) {
    switch (result) {
        case HostLockResult::locked: return "locked";
        case HostLockResult::failed: return "failed";
        case HostLockResult::accessibility: return "accessibility";
    }
    return "failed";
}

void lockThisHost(std::shared_ptr<ScreenLocker> locker, Scheduler& checks, Duration timeLimit,
                  std::function<void(HostLockResult)> completion) {
    auto answer = [&checks, &completion](HostLockResult result) {
        checks.post([completion = std::move(completion), result] { completion(result); });
    };
    if (locker && locker->isLocked().value_or(false)) return answer(HostLockResult::locked);
    if (!locker) {
        log("lock host: can't ask logind to lock the screen (no login session)");
        return answer(HostLockResult::accessibility);
    }
    if (auto asked = locker->lock(); !asked) {
        log("lock host: can't ask logind to lock the screen (" + asked.error().message + ")");
        return answer(HostLockResult::accessibility);
    }
    log("lock host: screen lock requested");
    checkHostLock(std::make_shared<HostLockAttempt>(
        HostLockAttempt{std::move(locker), checks, checks.now(), timeLimit, std::move(completion)}));
}

}  // namespace velkora::platform
