#pragma once
// The update command: the updater the program talks to, the "Check for Updates…" model that mirrors its
// can-check flag, and this build's updater, which has no update service behind it. Main actor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velkora {

class SoftwareUpdater {
public:
    using Observer = std::function<void(bool canCheck)>;
    virtual ~SoftwareUpdater() = default;
    virtual bool canCheckForUpdates() const = 0;
    // Calls `observer` with the current value at once, then with every new value, until the returned
    // token is dropped.
    virtual std::shared_ptr<void> observeCanCheckForUpdates(Observer observer) = 0;
    virtual bool sessionInProgress() const = 0;
    // A user-initiated check; the updater shows its progress and outcome itself.
    virtual void checkForUpdates() = 0;
};

// This build has no update service: a check can never start and no update session runs.
class UnavailableSoftwareUpdater final : public SoftwareUpdater {
public:
    bool canCheckForUpdates() const override { return false; }
    std::shared_ptr<void> observeCanCheckForUpdates(Observer observer) override;
    bool sessionInProgress() const override { return false; }
    void checkForUpdates() override;
};

// The update controller of the process: made once at start and kept; it owns the updater.
struct UpdateController {
    std::shared_ptr<SoftwareUpdater> updater;
};

class CheckForUpdatesViewModel {
public:
    explicit CheckForUpdatesViewModel(SoftwareUpdater& updater);
    bool canCheckForUpdates() const { return canCheck_; }
    // Runs after every change of `canCheckForUpdates`.
    std::function<void()> onChange;

private:
    bool canCheck_ = false;
    std::shared_ptr<void> subscription_;
};

}  // namespace velkora
