#pragma once
// The privacy shield: whether it covers this computer's screens, and locking the screen.
#include <functional>
#include <memory>

#include "foundation/Executor.h"
#include "foundation/PrivacyShieldCaptureExclusions.h"

namespace velkora {

namespace platform {
class ScreenLocker;
}

class PrivacyShield {
public:
    // `openLocker` makes the screen locker on first use (the lock is only needed at quit); `main` is the
    // main actor, where completions run.
    using LockerFactory = std::function<std::unique_ptr<platform::ScreenLocker>()>;
    PrivacyShield(Scheduler& main, LockerFactory openLocker);
    ~PrivacyShield();

    bool showing() const { return showing_; }

    // The record capture filters read the shield's windows from (the program's one), and what runs when
    // they changed: the owner refreshes the listing and every running capture's filter and then calls
    // its completion. Both set once, before the first publication.
    void setCaptureExclusions(std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions) {
        exclusions_ = std::move(exclusions);
    }
    void setOnCaptureWindowsChanged(std::function<void(std::function<void()> completion)> changed) {
        onCaptureWindowsChanged_ = std::move(changed);
    }
    // Publishes the ids of the shield's windows (covers and panels) now on screen; when they differ from
    // the previous ones the captures are told, and `done` runs on the main actor once they have their
    // new filters (at once otherwise).
    void publishCaptureWindows(std::vector<uint32_t> windowIDs, std::function<void()> done = {});
    void setShowing(bool showing) { showing_ = showing; }

    // Locks the screen and calls `completion` on the main actor: with true once it is locked (at once
    // when it already is), with false when `timeLimitSeconds` passed first, or at once with false when
    // the lock cannot be asked for.
    void lockThisHost(double timeLimitSeconds, std::function<void(bool)> completion);

private:
    struct LockAttempt;
    platform::ScreenLocker* locker();
    void poll(std::shared_ptr<LockAttempt> attempt);

    Scheduler& main_;
    LockerFactory openLocker_;
    std::unique_ptr<platform::ScreenLocker> locker_;
    bool showing_ = false;
    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions_;
    std::function<void(std::function<void()>)> onCaptureWindowsChanged_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
