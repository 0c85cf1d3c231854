/*
 * Tells captures when the shield's windows change and locks the screen through a locker made on
 * demand.
 */
#include "power/PrivacyShield.h"

#include "platform/lock/HostLock.h"
#include "platform/lock/ScreenLocker.h"

#include <utility>

namespace velkora {

PrivacyShield::PrivacyShield(Scheduler& main, LockerFactory openLocker) : main_(main), openLocker_(std::move(openLocker)) {}
PrivacyShield::~PrivacyShield() = default;

void PrivacyShield::publishCaptureWindows(std::vector<uint32_t> windowIDs, std::function<void()> done) {
    const bool changed = exclusions_ && exclusions_->publishWindows(std::move(windowIDs));
    // Holds the scheduler and not the shield, so it may run after the shield is gone. Posting
    // means `done` doesn't run inside this call, even when nothing changed.
    auto finish = [&main = main_, done = std::move(done)] {
        if (done) main.post(done);
    };
    if (!changed || !onCaptureWindowsChanged_) return finish();
    onCaptureWindowsChanged_(std::move(finish));
}

std::shared_ptr<platform::ScreenLocker> PrivacyShield::locker() {
    // A factory that returns null is asked again on the next call.
    if (!locker_ && openLocker_) locker_ = openLocker_();
    return locker_;
}

void PrivacyShield::lockThisHost(double timeLimitSeconds, std::function<void(bool)> completion) {
    // The weak pointer expires with the shield, so a late result skips the member call but still
    // reaches `completion`.
    platform::lockThisHost(locker(), main_, fromSeconds(timeLimitSeconds), [this, alive = std::weak_ptr<int>(lifetime_), completion = std::move(completion)](platform::HostLockResult result) {
        // A locked screen keeps what the covers kept: a start after this needs no covers of its own.
        if (result == platform::HostLockResult::locked && alive.lock()) recordCovers(false);
        completion(result == platform::HostLockResult::locked);
    });
}

}  // namespace velkora
