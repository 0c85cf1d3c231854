/*
 * Turns Stage Manager on and off by running two named shortcuts, and remembers across runs of the
 * program when it still owes a switch back on. Work is posted to one queue, where state_, the
 * holds and the restore timer are used; publish then copies state_ into a locked snapshot and
 * tells observers on the main executor. The first hold may turn Stage Manager off, and the end of
 * the last one schedules the restore. Automatic switches are limited in number, while those asked
 * for are not.
 */
#include "stagemanager/StageManagerController.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "stagemanager/StageManagerShortcutInstaller.h"

namespace velkora {

namespace keys = stagemanager_keys;
using Reason = StageManagerStatus::Skip::Reason;
using Shortcuts = StageManagerStatus::Shortcuts;
using Outcome = StageManagerStatus::Change::Outcome;

namespace {

// All in seconds: how long a reading may be reused, the wait between readings while a switch
// settles, and the pause before the Dock settings are read again.
constexpr double kCacheSeconds = 2;
constexpr double kSettleStep = 0.2;
constexpr double kAfterSwitch = 1;

const char* onOff(bool on) { return on ? "on" : "off"; }
const char* text(bool value) { return value ? "true" : "false"; }

bool holdsBoth(const std::set<std::string>& present) {
    return present.count(StageManagerShortcutInstaller::kOffName) && present.count(StageManagerShortcutInstaller::kOnName);
}

}  // namespace

// The controller must be owned by a shared_ptr, because run, observe, publish and the timer all
// call shared_from_this.
std::shared_ptr<StageManagerController> StageManagerController::make(Services services) {
    return std::shared_ptr<StageManagerController>(new StageManagerController(std::move(services)));
}

StageManagerController::StageManagerController(Services services) : services_(std::move(services)) {
    if (services_.defaults) {
        // A debt left by an earlier run is taken over here; start schedules its restore.
        state_.owed = services_.defaults->boolean(keys::kTurnedOffByVelkora, false);
        if (const auto stored = services_.defaults->value(keys::kLastChange); stored && stored->is_string())
            state_.lastChange = StageManagerStatus::Change::decode(stored->get<std::string>());
    }
    snapshot_ = state_;
}

// The queued block owns the controller until its work has run. The timer and the observers hold it
// weakly instead.
void StageManagerController::run(std::function<void(StageManagerController&)> work) {
    services_.queue->post([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void StageManagerController::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void StageManagerController::onMain(std::function<void()> work) const {
    // Empty work is dropped here, so callers may pass on a `done` that was never given.
    if (!work) return;
    if (services_.main) services_.main->post(std::move(work));
    else MainActor::post(std::move(work));
}

// Gives the last published copy and not state_, so a caller on another thread never sees a change
// half made.
StageManagerStatus StageManagerController::status() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

bool StageManagerController::freshIsOn() {
    // Read before the lock is taken, so that a slow reading doesn't hold up status().
    const bool on = services_.system.isOn();
    std::lock_guard guard(lock_);
    onCache_ = std::pair{on, services_.queue->uptimeSeconds()};
    return on;
}

// A reading taken at 10.0 s is reused at 11.9 s and replaced at 12.0 s. The inner block ends the
// lock before freshIsOn takes the same one.
bool StageManagerController::cachedIsOn() {
    const double uptime = services_.queue->uptimeSeconds();
    {
        std::lock_guard guard(lock_);
        if (onCache_ && uptime - onCache_->second < kCacheSeconds) return onCache_->first;
    }
    return freshIsOn();
}

// The observation lasts as long as the returned token: a shared_ptr to null still runs its deleter
// when the last copy goes. observers_ has no lock and is read on the main executor, so call this
// and drop the token there.
std::shared_ptr<void> StageManagerController::observe(std::function<void()> changed) {
    const uint64_t id = ++nextObserver_;
    observers_[id] = std::move(changed);
    std::weak_ptr<StageManagerController> weak = shared_from_this();
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto self = weak.lock()) self->observers_.erase(id);
    });
}

// Gives none when a value is absent, has the wrong type or belongs to another shortcut format.
// With both shortcuts present, refreshShortcuts then reports them as outdated.
std::optional<DockSettings> StageManagerController::recordedShortcutDock() const {
    auto& defaults = *services_.defaults;
    const auto format = defaults.value(keys::kShortcutFormat);
    const auto dock = defaults.value(keys::kShortcutShowDock);
    const auto recent = defaults.value(keys::kShortcutShowRecentApps);
    if (!format || !format->is_number_integer() || format->get<int64_t>() != kStageManagerShortcutFormat) return std::nullopt;
    if (!dock || !dock->is_boolean() || !recent || !recent->is_boolean()) return std::nullopt;
    return DockSettings{dock->get<bool>(), recent->get<bool>()};
}

// Stores the Dock settings the shortcuts were made for, to be compared later with the live ones,
// and ends any pending setup.
void StageManagerController::recordSetup(const DockSettings& dock) {
    auto& defaults = *services_.defaults;
    defaults.setInteger(keys::kShortcutFormat, kStageManagerShortcutFormat);
    defaults.setBool(keys::kShortcutShowDock, dock.showDock);
    defaults.setBool(keys::kShortcutShowRecentApps, dock.showRecentApps);
    defaults.remove(keys::kPendingShortcutSetup);
    log("stage manager setup: shortcuts recorded (format " + std::to_string(kStageManagerShortcutFormat) +
        ", showDock=" + text(dock.showDock) + ", showRecentApps=" + text(dock.showRecentApps) + ")");
}

// A prepared setup counts only once both shortcuts appear in the list. Until then, or when the
// stored record is malformed, it is left in place and nothing is recorded.
void StageManagerController::adoptPendingSetup() {
    if (!holdsBoth(state_.present)) return;
    const auto pending = services_.defaults->value(keys::kPendingShortcutSetup);
    if (!pending || !pending->is_object()) return;
    const auto format = pending->find("format");
    const auto dock = pending->find("showDock");
    const auto recent = pending->find("showRecentApps");
    const auto names = pending->find("names");
    // The types are tested before the values are read, because the JSON library throws when asked
    // for the wrong one.
    if (format == pending->end() || !format->is_number_integer() || format->get<int64_t>() != kStageManagerShortcutFormat ||
        dock == pending->end() || !dock->is_boolean() || recent == pending->end() || !recent->is_boolean() ||
        names == pending->end() || !names->is_array())
        return;
    // As a set, the names compare equal whatever their order or repetition.
    std::set<std::string> prepared;
    for (const auto& name : *names) {
        if (!name.is_string()) return;
        prepared.insert(name.get<std::string>());
    }
    const DockSettings settings{dock->get<bool>(), recent->get<bool>()};
    const auto& both = StageManagerShortcutInstaller::names();
    if (prepared == std::set<std::string>(both.begin(), both.end())) {
        recordSetup(settings);
    } else if (recordedShortcutDock() == settings) {
        // Only one was prepared: the other must already be made for the same Dock.
        recordSetup(settings);
    }
}

// Brings state_.shortcuts up to date, which every later admission check relies on. Only the list
// of shortcuts is cached; the Dock settings and the stored record are read again on each call.
void StageManagerController::refreshShortcuts(bool force) {
    // A desktop without Stage Manager has nothing to list: its tool is never run, and nothing is said of it.
    if (!services_.system.present) return;
    const double t = now();
    const bool reuse = !force && listedAt_ && t - *listedAt_ < services_.policy.listCacheSeconds;
    if (!reuse) {
        const ToolRun listed = services_.system.runShortcuts({"list"});
        const auto listing = StageManagerShortcutInstaller::parseShortcutList(listed.status == 0 ? listed.output : std::string());
        state_.present = listing.present;
        state_.copies = listing.copies;
        if (listed.status != 0) {
            // Said once until it fails otherwise or works: a desktop without the tool fails the same way at
            // every Window-mode start.
            std::string line = "stage manager: shortcuts list failed (" + std::to_string(listed.status) + ") " +
                               ToolRunner::summary(listed.errorOutput).value_or("");
            if (line != lastListFailure_) log(line);
            lastListFailure_ = std::move(line);
            // With no list time, the next call runs the tool again and doesn't reuse the empty
            // list.
            listedAt_.reset();
            state_.shortcuts = Shortcuts::unknown;
            return;
        }
        listedAt_ = t;
        lastListFailure_.clear();
        // Comes before the record is read below, so that a setup adopted now counts in this same
        // pass.
        adoptPendingSetup();
    }
    const DockSettings live = services_.system.dockSettings();
    const auto recorded = recordedShortcutDock();
    state_.liveDock = live;
    state_.shortcutDock = recorded;
    // An absent record also differs from the live settings, so a single shortcut without a record
    // is enough to set this.
    state_.setupNeedsRemoval = !state_.present.empty() && recorded != live;
    if (holdsBoth(state_.present))
        state_.shortcuts = !recorded ? Shortcuts::outdated : *recorded != live ? Shortcuts::settingsChanged : Shortcuts::ready;
    else
        state_.shortcuts = Shortcuts::missing;
}

// Returning none has already used up one of the allowed automatic runs, so call this once per
// switch and only when the switch will follow. The setup is checked first, so a refusal for that
// reason uses up nothing.
std::optional<Reason> StageManagerController::admitAutomaticSwitch() {
    switch (state_.shortcuts) {
        case Shortcuts::unknown:
        case Shortcuts::missing: return Reason::notSetUp;
        case Shortcuts::outdated:
        case Shortcuts::settingsChanged: return Reason::needsSetUpAgain;
        case Shortcuts::ready: break;
    }
    const double t = now();
    if (state_.pausedUntil) {
        if (t < *state_.pausedUntil) return Reason::paused;
        state_.pausedUntil.reset();
    }
    const double period = services_.policy.automaticPeriod;
    // The limit applies to a sliding span: if the period were 600 s, a run at 100 s would stop
    // counting at 700 s.
    std::erase_if(automaticRuns_, [&](double d) { return t - d >= period; });
    if (int(automaticRuns_.size()) < services_.policy.automaticLimit) {
        automaticRuns_.push_back(t);
        return std::nullopt;
    }
    // The pause lasts one whole period from now, by the end of which every run counted here has
    // aged out.
    state_.pausedUntil = t + period;
    log("stage manager: " + std::to_string(automaticRuns_.size()) + " automatic changes in " +
        std::to_string(int64_t(std::llround(period))) + " s; pausing automatic switching");
    return Reason::paused;
}

// Success is judged by reading Stage Manager itself and not by the exit code, so a run that failed
// but still had its effect counts as done. The caller deals with the debt.
bool StageManagerController::runSwitch(bool turnOn, bool automatic) {
    const DockSettings before = services_.system.dockSettings();
    const ToolRun ran = services_.system.runShortcuts(
        {"run", turnOn ? StageManagerShortcutInstaller::kOnName : StageManagerShortcutInstaller::kOffName});
    bool reading = freshIsOn();
    // A shortcut that timed out may still take effect, so it is watched like one that succeeded.
    // Any other ending is judged on the single reading above. With a settle time of 1 s, there
    // would be about five pauses of 0.2 s.
    if (ran.status == 0 || ran.status == ToolRunner::kTimedOut) {
        // Watched until the desktop applies it, for at most the settle time.
        for (double elapsed = 0; reading != turnOn && elapsed < services_.system.settleTimeout; elapsed += kSettleStep) {
            services_.system.pause(kSettleStep);
            reading = freshIsOn();
        }
    }
    const bool applied = reading == turnOn;
    // Gives the Dock time to show any change the shortcut made to it as well.
    services_.system.pause(kAfterSwitch);
    const DockSettings after = services_.system.dockSettings();

    StageManagerStatus::Change change;
    change.turnOn = turnOn;
    change.automatic = automatic;
    change.at = now();
    change.outcome = applied                              ? Outcome::done
                     : ran.status == 0                    ? Outcome::notApplied
                     : ran.status == ToolRunner::kTimedOut ? Outcome::timedOut
                     : ran.status == ToolRunner::kCouldNotStart ? Outcome::couldNotStart
                                                           : Outcome::failed;
    change.exitCode = ran.status;
    change.errorSummary = ToolRunner::summary(ran.errorOutput);
    if (before != after) {
        change.dockBefore = before;
        change.dockAfter = after;
    }
    state_.lastChange = change;
    services_.defaults->setString(keys::kLastChange, change.encoded());
    log(std::string("stage manager: turn ") + onOff(turnOn) + " (" + (automatic ? "automatic" : "asked") +
        "): " + std::string(outcomeName(change.outcome)) + ", exit " + std::to_string(ran.status) +
        (change.errorSummary ? ", stderr: " + *change.errorSummary : ""));
    if (before != after) {
        log(std::string("stage manager: the shortcut also changed Dock settings: showDock ") + text(before.showDock) +
            "\u2192" + text(after.showDock) + ", showRecentApps " + text(before.showRecentApps) + "\u2192" +
            text(after.showRecentApps));
        // The live Dock may no longer match the record, so the shortcuts' state is worked out
        // again; the list itself may still come from the cache.
        refreshShortcuts(false);
    }
    return applied;
}

void StageManagerController::recordSkip(bool turnOn, Reason reason) {
    state_.lastSkip = StageManagerStatus::Skip{turnOn, reason, now()};
    log(std::string("stage manager: didn't turn it ") + onOff(turnOn) + ": " + std::string(skipReasonName(reason)));
}

// Saved at once and not on exit, so the debt survives a program that ends unexpectedly.
void StageManagerController::markDebt() {
    state_.owed = true;
    services_.defaults->setBool(keys::kTurnedOffByVelkora, true);
}

void StageManagerController::clearDebt() {
    state_.owed = false;
    services_.defaults->setBool(keys::kTurnedOffByVelkora, false);
    // A restore timer already running carries the older number and does nothing when it fires.
    ++timerGeneration_;
    state_.restoreAt.reset();
}

// If Stage Manager is already off, no debt is made, so it won't be turned on later for a user who
// had it off.
void StageManagerController::turnOffForWindowMode() {
    if (!freshIsOn()) return;
    if (const auto declined = admitAutomaticSwitch()) return recordSkip(false, *declined);
    // Marked before the switch, so that a program ending halfway through still owes the restore.
    markDebt();
    if (runSwitch(false, true)) return;
    // The switch was not seen to work. The debt is dropped only if Stage Manager still reads on;
    // if it went off late, the restore is still owed.
    if (freshIsOn()) clearDebt();
}

// Replaces any earlier restore, so at most one is due. The timer holds the controller weakly and
// doesn't keep it alive.
void StageManagerController::scheduleRestore(double delay) {
    const int64_t generation = ++timerGeneration_;
    state_.restoreAt = now() + delay;
    if (restoreTimer_) restoreTimer_->cancel();
    std::weak_ptr<StageManagerController> weak = shared_from_this();
    restoreTimer_ = services_.queue->schedule(fromSeconds(delay), [weak, generation] {
        if (auto self = weak.lock()) self->restoreTimerFired(generation);
    });
}

void StageManagerController::restoreTimerFired(int64_t generation) {
    // acquire and clearDebt raise the number without cancelling the timer, so an outdated one can
    // still arrive here.
    if (generation != timerGeneration_ || !holds_.empty()) return;
    state_.restoreAt.reset();
    // The state may have aged while the timer ran, and admitAutomaticSwitch decides by it.
    refreshShortcuts(false);
    restore();
    publish();
}

// The debt ends only when Stage Manager is on. After a failed run it stays, to be tried again
// after the next last release or at the next start.
void StageManagerController::restore() {
    if (!state_.owed) return;
    if (freshIsOn()) {
        clearDebt();
        log("stage manager: already on, nothing to restore");
        return;
    }
    const auto declined = admitAutomaticSwitch();
    if (!declined) {
        if (runSwitch(true, true)) clearDebt();
        return;
    }
    recordSkip(true, *declined);
    // Only a pause ends by itself, so only then is another attempt scheduled; the other reasons
    // need the shortcuts set up. The wait is at least 1 s: with 0.3 s of the pause left, the retry
    // still comes after 1 s.
    if (*declined == Reason::paused && holds_.empty() && state_.pausedUntil)
        scheduleRestore(std::max(*state_.pausedUntil - now(), 1.0));
}

// Being asked bypasses admitAutomaticSwitch, so neither the limit nor a pause applies. With
// `requireReady` the shortcuts must match the live Dock settings; without it, both being present
// is enough, even if they were made for other settings.
bool StageManagerController::turnOnWhenAsked(bool requireReady) {
    if (freshIsOn()) {
        // Stage Manager was turned on by some other means, which settles the debt.
        if (state_.owed) clearDebt();
        return true;
    }
    if ((requireReady && state_.shortcuts != Shortcuts::ready) || (!requireReady && !holdsBoth(state_.present))) {
        const bool again = state_.shortcuts == Shortcuts::outdated || state_.shortcuts == Shortcuts::settingsChanged;
        recordSkip(true, again ? Reason::needsSetUpAgain : Reason::notSetUp);
        return false;
    }
    if (!runSwitch(true, false)) return false;
    clearDebt();
    return true;
}

// Needs shortcuts that are ready, and returns true without a switch or a debt when Stage Manager
// is already off.
bool StageManagerController::turnOffWhenAsked() {
    if (!freshIsOn()) return true;
    switch (state_.shortcuts) {
        case Shortcuts::outdated:
        case Shortcuts::settingsChanged: recordSkip(false, Reason::needsSetUpAgain); return false;
        case Shortcuts::unknown:
        case Shortcuts::missing: recordSkip(false, Reason::notSetUp); return false;
        case Shortcuts::ready: break;
    }
    // A switch off that was asked for is owed back too: the debt stays after success, and a
    // restore follows once the last hold ends or at the next start.
    markDebt();
    if (runSwitch(false, false)) return true;
    if (freshIsOn()) clearDebt();
    return false;
}

void StageManagerController::publish() {
    state_.windowModes = int64_t(holds_.size());
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // Observers are told only when something differs from the last snapshot. They receive no
        // value and read status() for it.
        changed = !(snapshot_ == state_);
        snapshot_ = state_;
    }
    if (!changed) return;
    onMain([weak = std::weak_ptr<StageManagerController>(shared_from_this())] {
        auto self = weak.lock();
        if (!self) return;
        // An observer may end its own observation while it runs.
        const auto observers = self->observers_;
        for (const auto& [id, changed] : observers) changed();
    });
}

// Call once the controller is made, to act on a debt from an earlier run. If a hold already
// exists, its release schedules the restore instead.
void StageManagerController::start() {
    run([](StageManagerController& self) {
        if (self.state_.owed && self.holds_.empty()) self.scheduleRestore(self.services_.policy.grace);
        self.publish();
    });
}

// The hold is returned before the work has run. `inForce` is called on the queue after the attempt
// to switch, whether or not that succeeded.
StageManagerHold StageManagerController::acquire(std::function<void()> inForce) {
    StageManagerHold hold{randomUUIDText()};
    run([hold, inForce = std::move(inForce)](StageManagerController& self) {
        self.holds_.insert(hold);
        // Withdraws a restore still waiting from an earlier hold, so a new hold within the grace
        // time causes no switch on and off again.
        ++self.timerGeneration_;
        self.state_.restoreAt.reset();
        self.refreshShortcuts(false);
        // Only the first hold switches. With two holds, the second changes nothing here, and the
        // restore waits until both are released.
        if (self.holds_.size() == 1 && self.services_.defaults->boolean(keys::kOffDuringWindowMode, false))
            self.turnOffForWindowMode();
        self.publish();
        if (inForce) inForce();
    });
    return hold;
}

void StageManagerController::release(const StageManagerHold& hold) {
    run([hold](StageManagerController& self) {
        // A hold that is unknown or already released does nothing, so a repeated release can't
        // restart the grace time.
        if (!self.holds_.erase(hold)) return;
        if (self.holds_.empty() && self.state_.owed) self.scheduleRestore(self.services_.policy.grace);
        self.publish();
    });
}

// `done` gets true when Stage Manager is in the wanted state, including when it already was. It
// runs on the queue, whereas turnOnNow calls its own on the main executor.
void StageManagerController::setOn(bool turnOn, std::function<void(bool)> done) {
    run([turnOn, done = std::move(done)](StageManagerController& self) {
        // A desktop without Stage Manager has none to switch, whichever way the device asks.
        if (!self.services_.system.present) {
            self.log(std::string("stage manager: didn't turn it ") + (turnOn ? "on" : "off") +
                     ": this desktop has no Stage Manager");
            if (done) done(false);
            return;
        }
        self.refreshShortcuts(false);
        const bool answer = turnOn ? self.turnOnWhenAsked(true) : self.turnOffWhenAsked();
        self.publish();
        if (done) done(answer);
    });
}

void StageManagerController::turnOnNow(std::function<void(bool)> done) {
    run([done = std::move(done)](StageManagerController& self) {
        // Forces a new listing, so shortcuts added within the cache time are found.
        self.refreshShortcuts(true);
        const bool answer = self.turnOnWhenAsked(false);
        self.publish();
        if (done) self.onMain([done, answer] { done(answer); });
    });
}

void StageManagerController::refresh(std::function<void()> done) {
    run([done = std::move(done)](StageManagerController& self) {
        self.refreshShortcuts(true);
        // Something else turned Stage Manager back on, so the debt is settled without a switch.
        if (self.state_.owed && self.freshIsOn()) {
            self.clearDebt();
            self.log("stage manager: on again, nothing left to restore");
        }
        self.publish();
        self.onMain(done);
    });
}

// Only notes what was prepared. adoptPendingSetup turns it into the record once the shortcuts are
// listed.
void StageManagerController::recordPendingSetup(const std::vector<std::string>& names, const DockSettings& dock) {
    run([names, dock](StageManagerController& self) {
        self.services_.defaults->set(keys::kPendingShortcutSetup,
                                     nlohmann::json{{"format", kStageManagerShortcutFormat},
                                                    {"showDock", dock.showDock},
                                                    {"showRecentApps", dock.showRecentApps},
                                                    {"names", names}});
    });
}

void StageManagerController::confirmManualSetup(std::function<void()> done) {
    run([done = std::move(done)](StageManagerController& self) {
        // Takes the present Dock settings as those the shortcuts were made for, without checking
        // that the shortcuts exist. Recorded before the refresh, so that its result already counts
        // the record; absent shortcuts still come out as missing.
        self.recordSetup(self.services_.system.dockSettings());
        self.refreshShortcuts(true);
        self.publish();
        self.onMain(done);
    });
}

}  // namespace velkora
