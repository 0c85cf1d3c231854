#include "power/PrivacyShield.h"

#include "platform/ScreenLocker.h"

#include <utility>

namespace velkora {

namespace {
constexpr Duration kPollInterval = 100ms;
}

struct PrivacyShield::LockAttempt {
    Instant deadline;
    std::function<void(bool)> completion;
    void finish(bool locked) {
        if (auto done = std::exchange(completion, nullptr)) done(locked);
    }
};

PrivacyShield::PrivacyShield(Scheduler& main, LockerFactory openLocker) : main_(main), openLocker_(std::move(openLocker)) {}
PrivacyShield::~PrivacyShield() = default;

void PrivacyShield::publishCaptureWindows(std::vector<uint32_t> windowIDs, std::function<void()> done) {
    const bool changed = exclusions_ && exclusions_->publishWindows(std::move(windowIDs));
    auto finish = [&main = main_, done = std::move(done)] {
        if (done) main.post(done);
    };
    if (!changed || !onCaptureWindowsChanged_) return finish();
    onCaptureWindowsChanged_(std::move(finish));
}

platform::ScreenLocker* PrivacyShield::locker() {
    if (!locker_ && openLocker_) locker_ = openLocker_();
    return locker_.get();
}

void PrivacyShield::lockThisHost(double timeLimitSeconds, std::function<void(bool)> completion) {
    auto attempt = std::make_shared<LockAttempt>();
    attempt->deadline = main_.now() + fromSeconds(timeLimitSeconds);
    attempt->completion = std::move(completion);
    auto* screen = locker();
    if (screen && screen->isLocked().value_or(false)) {
        main_.post([attempt] { attempt->finish(true); });
        return;
    }
    if (!screen || !screen->lock()) {
        main_.post([attempt] { attempt->finish(false); });
        return;
    }
    std::weak_ptr<int> alive = lifetime_;
    main_.schedule(kPollInterval, [this, alive, attempt] {
        if (alive.lock()) poll(attempt);
        else attempt->finish(false);
    });
}

void PrivacyShield::poll(std::shared_ptr<LockAttempt> attempt) {
    if (locker() && locker()->isLocked().value_or(false)) return attempt->finish(true);
    if (main_.now() >= attempt->deadline) return attempt->finish(false);
    std::weak_ptr<int> alive = lifetime_;
    main_.schedule(kPollInterval, [this, alive, attempt] {
        if (alive.lock()) poll(attempt);
        else attempt->finish(false);
    });
}

}  // namespace velkora
