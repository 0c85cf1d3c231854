#pragma once
// The computer's availability while it serves devices (main actor): the closed-lid setting (whether this
// program turned sleep off, and one change of it at a time behind the gate that also holds a quit back)
// and the keep-available block the user asked for. A change of the closed-lid setting runs on the
// closed-lid queue, since it may wait on the system, and is published back on the main actor.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "power/ClosedLid.h"
#include "power/ClosedLidAvailabilityRow.h"

namespace velkora {

class ApplicationHost;
class SenderSettingsStore;

// What the availability asks of its owner.
class HostAvailabilityOwner {
public:
    // Announces a change before it is stored.
    virtual void willChange() = 0;

protected:
    ~HostAvailabilityOwner() = default;
};

class HostAvailability final : public ClosedLidAvailabilityRow::Host {
public:
    struct Services {
        // Where closed-lid changes run; none: a queue of its own, "closedLid.write".
        Executor* closedLidQueue = nullptr;
        // Takes the block that keeps the computer available, as a descriptor, or fails.
        std::function<Result<int>()> takeKeepAvailableBlock;
        // The keep-awake utilities that run besides this program, by name.
        std::function<std::vector<std::string>()> runningKeepAwakeUtilities;
        // The sleep setting, its writer and this program's record of turning it off (the utilities above
        // when it names none).
        ClosedLidAvailabilityModel::Parts closedLid;
    };

    HostAvailability(HostAvailabilityOwner& owner, SenderSettingsStore& settings, ApplicationHost& host, Scheduler& main,
                     Services services);
    // A change under way still has the model: waits for the own queue before it goes.
    ~HostAvailability();
    HostAvailability(const HostAvailability&) = delete;
    HostAvailability& operator=(const HostAvailability&) = delete;

    // Takes the keep-available block when it was asked for, and reads the closed-lid state.
    void start();

    ClosedLidAvailabilityModel& closedLidModel() { return closedLidModel_; }
    ClosedLidActionGate& closedLidActionGate() { return closedLidActionGate_; }
    ClosedLidState closedLidState() const override { return closedLidState_; }
    const std::optional<ClosedLidNotice>& closedLidNotice() const override { return closedLidNotice_; }
    bool closedLidPreventedSleepBeforeAction() const override { return closedLidPreventedSleepBeforeAction_; }
    void refreshClosedLidState() override;
    void runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) override;
    // Both do nothing while a change runs.
    void askExternalRestore() override;
    void dismissClosedLidNotice() override;
    // At quit, when this program turned sleep off: asks whether to turn it back on.
    void askToRestoreSleepBeforeQuit();

    KeepHostAvailableAssertion& keepAvailableAssertion() { return keepAvailableAssertion_; }
    void setKeepHostAvailableRequested(bool requested);
    void applyKeepHostAvailable();
    bool keepHostAvailableActive() const { return keepHostAvailableActive_; }
    void setKeepHostAvailableActive(bool active) { keepHostAvailableActive_ = active; }

private:
    bool acquireKeepAvailableAssertion();
    void publishClosedLidState();

    HostAvailabilityOwner& owner_;
    SenderSettingsStore& settings_;
    ApplicationHost& host_;
    Scheduler& main_;
    Services services_;
    ClosedLidAvailabilityModel closedLidModel_;
    ClosedLidActionGate closedLidActionGate_;
    ClosedLidState closedLidState_ = ClosedLidState::off;
    bool closedLidPreventedSleepBeforeAction_ = false;
    std::unique_ptr<SerialQueue> closedLidQueue_;
    std::optional<ClosedLidNotice> closedLidNotice_;
    KeepHostAvailableAssertion keepAvailableAssertion_;
    bool keepHostAvailableActive_ = false;
    std::shared_ptr<HostAvailability*> self_;
};

}  // namespace velkora
