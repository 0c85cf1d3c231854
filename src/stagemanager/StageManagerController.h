#pragma once
// Keeps Stage Manager off while a device uses Window mode, when the owner agreed: the first hold (one per
// running workspace engine) turns it off through the "Off" shortcut, and 25 s after the last hold is
// released the "On" shortcut turns it back on, unless a hold came back first. Automatic switches need
// shortcuts made for this computer's Dock settings, at most 4 run in 600 s (then switching pauses for
// 600 s), and each is checked (Stage Manager must reach the asked state within 4 s), recorded and stored.
// That Stage Manager is owed a turn back on survives a relaunch, which restores it 25 s after start. The
// owner (the System page) and a device with control can also switch it on request.
//
// One controller for the program's run. All its work runs on its queue ("drox.stagemanager"), in call
// order; switches block that queue while the tool runs. `status`, `cachedIsOn` and `dockSettings` answer
// on the caller's thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "stagemanager/StageManagerStatus.h"
#include "stagemanager/ToolRunner.h"

namespace velkora {

class UserDefaults;

struct StageManagerHold {
    std::string id;
    bool operator==(const StageManagerHold&) const = default;
    bool operator<(const StageManagerHold& other) const { return id < other.id; }
};

class StageManagerController : public std::enable_shared_from_this<StageManagerController> {
public:
    struct Policy {
        double grace = 25;
        int automaticLimit = 4;
        double automaticPeriod = 600;
        double listCacheSeconds = 30;
    };
    struct System {
        // Whether this desktop has Stage Manager at all; without it nothing is ever switched and the
        // System page says so.
        bool present = false;
        std::function<bool()> isOn;
        std::function<DockSettings()> dockSettings;
        std::function<ToolRun(const std::vector<std::string>& arguments)> runShortcuts;
        std::function<void(double seconds)> pause;
        double settleTimeout = 4;
    };
    struct Services {
        std::shared_ptr<Scheduler> queue;  // its own; timers are the queue's
        UserDefaults* defaults = nullptr;
        System system;
        Policy policy;
        std::function<double()> now;  // the wall clock, in seconds from 1 January 2001
        Executor* main = nullptr;     // where completions for the owner and change news run
        std::function<void(const std::string&)> log;
    };

    static std::shared_ptr<StageManagerController> make(Services services);

    void start();
    // A new hold, at once; `inForce` runs on the queue once the hold is in force.
    StageManagerHold acquire(std::function<void()> inForce = {});
    void release(const StageManagerHold& hold);
    // A device asks: `done` gets whether Stage Manager is in the asked state at the end (on the queue);
    // on a desktop without Stage Manager it is never switched and the answer is no.
    void setOn(bool turnOn, std::function<void(bool)> done = {});
    // The owner asks to turn it on: the shortcuts need not be made for the Dock as it is (main actor).
    void turnOnNow(std::function<void(bool)> done = {});
    // Lists the shortcuts afresh and looks for a debt Stage Manager no longer has; `done` on the main actor.
    void refresh(std::function<void()> done = {});
    // The System page prepared shortcut files for `names` and `dock`: adopted once both are listed.
    void recordPendingSetup(const std::vector<std::string>& names, const DockSettings& dock);
    // The owner made the shortcuts by hand for the Dock as it is now; `done` on the main actor.
    void confirmManualSetup(std::function<void()> done = {});

    StageManagerStatus status() const;
    // Whether Stage Manager is on, read at most once in 2 s.
    bool cachedIsOn();
    DockSettings dockSettings() const { return services_.system.dockSettings(); }
    bool present() const { return services_.system.present; }

    // Runs `changed` on the main actor after every change of the published status; gives what ends it.
    std::shared_ptr<void> observe(std::function<void()> changed);

private:
    explicit StageManagerController(Services services);
    void run(std::function<void(StageManagerController&)> work);
    void log(const std::string& line) const;
    double now() const { return services_.now(); }

    bool freshIsOn();
    void refreshShortcuts(bool force);
    std::optional<DockSettings> recordedShortcutDock() const;
    void recordSetup(const DockSettings& dock);
    void adoptPendingSetup();
    std::optional<StageManagerStatus::Skip::Reason> admitAutomaticSwitch();
    bool runSwitch(bool turnOn, bool automatic);
    void recordSkip(bool turnOn, StageManagerStatus::Skip::Reason reason);
    void markDebt();
    void clearDebt();
    void turnOffForWindowMode();
    void scheduleRestore(double delay);
    void restoreTimerFired(int64_t generation);
    void restore();
    bool turnOnWhenAsked(bool requireReady);
    bool turnOffWhenAsked();
    void publish();
    void onMain(std::function<void()> work) const;

    Services services_;
    std::set<StageManagerHold> holds_;
    int64_t timerGeneration_ = 0;
    std::vector<double> automaticRuns_;
    std::optional<double> listedAt_;
    std::string lastListFailure_;  // the failed listing last logged; empty once one works
    StageManagerStatus state_;
    Timer restoreTimer_;

    mutable std::mutex lock_;
    StageManagerStatus snapshot_;
    std::optional<std::pair<bool, double>> onCache_;
    std::map<uint64_t, std::function<void()>> observers_;  // main actor
    uint64_t nextObserver_ = 0;
};

}  // namespace velkora
