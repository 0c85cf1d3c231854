/*
 * Runs the controller against a simulated desktop on which Stage Manager is switched by running
 * named shortcuts. Holds, requests and refreshes put their work on a manual queue, so nothing
 * happens until the test drains or advances it; the effects are then read from the status, the
 * defaults, the log and the list of tool runs. There are two clocks, the queue's own for timers
 * and a wall clock for timestamps, and a test that lets time pass normally moves both through
 * Fixture::wait. Observers and the answer to turnOnNow also need the main executor drained.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "stagemanager/StageManagerController.h"
#include "stagemanager/StageManagerShortcutInstaller.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;
using testing::ManualScheduler;
using Reason = StageManagerStatus::Skip::Reason;
using Shortcuts = StageManagerStatus::Shortcuts;
using Outcome = StageManagerStatus::Change::Outcome;
namespace keys = stagemanager_keys;

const std::string kOffShortcut = StageManagerShortcutInstaller::kOffName, kOnShortcut = StageManagerShortcutInstaller::kOnName;

// A desktop with Stage Manager whose shortcuts tool is played by the test: running a shortcut sets Stage
// Manager as the shortcut says, unless told otherwise. Its pauses move the wall clock.
struct Desktop {
    bool present = true;  // false: a desktop that has no Stage Manager at all
    bool on = true;
    DockSettings dock;
    // One shortcut name per line, as the tool's listing is expected to print them.
    std::string listing = kOffShortcut + "\n" + kOnShortcut + "\n";
    int listStatus = 0;
    // The exit status and the effect of a run are set separately, so a test can have a run that
    // reports failure yet switches, or one that reports success and does nothing.
    int runStatus = 0;
    bool runApplies = true;
    // If set, each run also leaves the Dock like this, as a shortcut with side effects would.
    std::optional<DockSettings> dockAfterRun;
    std::vector<std::vector<std::string>> runs;
    int isOnReads = 0;
    double wall = 1000;

    StageManagerController::System system() {
        StageManagerController::System s;
        // Copied once, unlike the other values, which are read through this at each call. A test
        // must therefore set present before Fixture::make.
        s.present = present;
        s.isOn = [this] {
            ++isOnReads;
            return on;
        };
        s.dockSettings = [this] { return dock; };
        s.runShortcuts = [this](const std::vector<std::string>& arguments) {
            runs.push_back(arguments);
            // A failing listing gives its text as error output and leaves the normal output empty.
            if (arguments[0] == "list") return ToolRun{listStatus, listStatus ? "" : listing, listStatus ? "no tool here" : ""};
            // Any name other than the on shortcut switches Stage Manager off.
            if (runApplies) on = arguments[1] == kOnShortcut;
            if (dockAfterRun) dock = *dockAfterRun;
            return ToolRun{runStatus, "", runStatus ? "\nit broke\n" : ""};
        };
        // A pause moves the wall clock only and returns at once, so waiting for a switch to settle
        // finishes within a single drain and fires no timers on the queue.
        s.pause = [this](double seconds) { wall += seconds; };
        return s;
    }
    // Counts only the runs that switch something; listings are in runs too.
    size_t switches() const {
        return size_t(std::count_if(runs.begin(), runs.end(), [](const auto& r) { return r[0] == "run"; }));
    }
};

// The services hold pointers into this object, so a Fixture must stay where it was built. The
// controller is declared last, so the fixture lets go of it before the members it uses are
// destroyed.
struct Fixture {
    Desktop desktop;
    testing::MemoryDefaults defaults;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    ManualExecutor main;
    std::vector<std::string> logged;
    std::shared_ptr<StageManagerController> controller;

    // Shortcuts made for the Dock as it is, and the owner's consent, unless the test says otherwise.
    explicit Fixture(bool consent = true, bool recorded = true) {
        if (consent) defaults.setBool(keys::kOffDuringWindowMode, true);
        if (recorded) {
            // These three values match the default Dock of Desktop, with both settings true.
            // Without them the controller finds the shortcuts outdated and declines to switch.
            defaults.setInteger(keys::kShortcutFormat, 2);
            defaults.setBool(keys::kShortcutShowDock, true);
            defaults.setBool(keys::kShortcutShowRecentApps, true);
        }
    }
    // Call this after setting up the desktop and the defaults, because part of that state is
    // copied here.
    StageManagerController& make() {
        StageManagerController::Services services;
        services.queue = queue;
        services.defaults = &defaults;
        services.system = desktop.system();
        services.now = [this] { return desktop.wall; };
        services.main = &main;
        services.log = [this](const std::string& line) { logged.push_back(line); };
        controller = StageManagerController::make(std::move(services));
        return *controller;
    }
    // Time passes on both clocks.
    void wait(double seconds) {
        // The wall clock moves first, so a timer fired by advance already reads the new time. In
        // the other order, a restore due at 25 s would run with the wall clock still at 24.9 s.
        desktop.wall += seconds;
        queue->advance(fromSeconds(seconds));
    }
    bool loggedLine(const std::string& line) const { return std::find(logged.begin(), logged.end(), line) != logged.end(); }
};

TEST(StageManagerController, WithoutConsentAHoldListsButNeverSwitches) {
    Fixture f(false);
    auto& c = f.make();
    c.acquire();
    f.queue->drain();
    // A hold reads the listing even without consent, which is how the status can say that the
    // shortcuts are ready.
    EXPECT_EQ(f.desktop.runs, std::vector<std::vector<std::string>>{{"list"}});
    EXPECT_EQ(c.status().windowModes, 1);
    EXPECT_EQ(c.status().shortcuts, Shortcuts::ready);
    EXPECT_TRUE(f.desktop.on);
}

TEST(StageManagerController, TheFirstHoldTurnsItOffAndItComesBack25sAfterTheLast) {
    Fixture f;
    auto& c = f.make();
    const auto first = c.acquire();
    const auto second = c.acquire();
    f.queue->drain();
    EXPECT_EQ(f.desktop.switches(), 1u) << "the second hold switches nothing";
    // Index 0 is the listing that comes before the first switch.
    EXPECT_EQ(f.desktop.runs[1], (std::vector<std::string>{"run", kOffShortcut}));
    EXPECT_FALSE(f.desktop.on);
    EXPECT_TRUE(c.status().owed);
    // The debt is stored as well as kept in the status, so that a later launch can still turn
    // Stage Manager back on.
    EXPECT_TRUE(f.defaults.boolean(keys::kTurnedOffByVelkora, false));
    EXPECT_TRUE(f.loggedLine("stage manager: turn off (automatic): done, exit 0"));
    c.release(first);
    f.queue->drain();
    EXPECT_FALSE(c.status().restoreAt) << "one hold is still there";
    // Taken from the wall clock rather than assumed to be the starting 1000, since settling after
    // the first switch may have moved it.
    const double released = f.desktop.wall;
    c.release(second);
    f.queue->drain();
    ASSERT_TRUE(c.status().restoreAt);
    EXPECT_DOUBLE_EQ(*c.status().restoreAt, released + 25);
    // 24.9 s and then 0.1 s bracket the delay, so a restore that comes early fails as surely as
    // one that never comes.
    f.wait(24.9);
    EXPECT_FALSE(f.desktop.on);
    f.wait(0.1);
    EXPECT_TRUE(f.desktop.on);
    EXPECT_EQ(f.desktop.runs.back(), (std::vector<std::string>{"run", kOnShortcut}));
    EXPECT_FALSE(c.status().owed);
    // The fallback is true, so this passes only if false was really stored and not if the key is
    // merely missing.
    EXPECT_FALSE(f.defaults.boolean(keys::kTurnedOffByVelkora, true));
}

TEST(StageManagerController, AHoldBeforeTheRestoreVoidsIt) {
    Fixture f;
    auto& c = f.make();
    // Both calls are queued before anything runs. The hold still switches Stage Manager off, and
    // its release then plans the restore.
    c.release(c.acquire());
    f.queue->drain();
    ASSERT_TRUE(c.status().restoreAt);
    f.wait(10);
    c.acquire();
    f.queue->drain();
    EXPECT_FALSE(c.status().restoreAt);
    const size_t switches = f.desktop.switches();
    // 10 s and 20 s make 30 s since the release, which is past the 25 s at which the voided
    // restore would have fired.
    f.wait(20);
    EXPECT_EQ(f.desktop.switches(), switches) << "the stale timer does nothing, and Stage Manager is already off";
    EXPECT_FALSE(f.desktop.on);
}

TEST(StageManagerController, ReleasingAHoldNotHeldChangesNothing) {
    Fixture f(false);
    auto& c = f.make();
    int news = 0;
    auto observation = c.observe([&] { ++news; });
    // An unknown hold must not even cause a notice. The real hold below then brings exactly one,
    // which shows that the observer was connected all along.
    c.release(StageManagerHold{"not-ours"});
    f.queue->drain();
    f.main.drain();
    EXPECT_EQ(news, 0);
    c.acquire();
    f.queue->drain();
    f.main.drain();
    EXPECT_EQ(news, 1);
}

TEST(StageManagerController, TheFifthAutomaticSwitchIn600sPausesSwitching) {
    Fixture f;
    auto& c = f.make();
    // Each round is one switch off and one restore, so two rounds use up the four automatic
    // switches allowed in 600 s, and the next hold asks for the fifth.
    for (int i = 0; i < 2; ++i) {
        c.release(c.acquire());  // off, then on 25 s later: two automatic switches
        f.queue->drain();
        f.wait(25);
    }
    EXPECT_EQ(f.desktop.switches(), 4u);
    const auto hold = c.acquire();
    f.queue->drain();
    EXPECT_EQ(f.desktop.switches(), 4u);
    const auto status = c.status();
    ASSERT_TRUE(status.lastSkip);
    EXPECT_EQ(status.lastSkip->reason, Reason::paused);
    ASSERT_TRUE(status.pausedUntil);
    // The pause is counted from the declined switch, not from the first or the last of the four.
    EXPECT_DOUBLE_EQ(*status.pausedUntil, status.lastSkip->at + 600);
    EXPECT_TRUE(f.loggedLine("stage manager: 4 automatic changes in 600 s; pausing automatic switching"));
    EXPECT_TRUE(f.loggedLine("stage manager: didn't turn it off: paused"));
    c.release(hold);
    f.queue->drain();
}

TEST(StageManagerController, ARestoreDeclinedForThePauseWaitsForItsEnd) {
    Fixture f;
    auto& c = f.make();
    // Four automatic switches: off, on, off, on.
    c.release(c.acquire());
    f.queue->drain();
    f.wait(25);
    const auto hold = c.acquire();
    f.queue->drain();
    // Off, on, off: the restore after the next release makes the fourth.
    EXPECT_EQ(f.desktop.switches(), 3u);
    c.release(hold);
    f.queue->drain();
    f.wait(25);
    EXPECT_TRUE(f.desktop.on);
    const auto again = c.acquire();  // the fifth is declined: paused, Stage Manager stays on
    f.queue->drain();
    EXPECT_TRUE(f.desktop.on);
    bool offNow = false;
    // This switch also creates the debt that the declined restore below has to settle, as the hold
    // before it switched nothing.
    c.setOn(false, [&](bool done) { offNow = done; });  // on request: not held back by the pause
    f.queue->drain();
    EXPECT_TRUE(offNow);
    EXPECT_FALSE(f.desktop.on);
    const double pausedUntil = *c.status().pausedUntil;
    c.release(again);
    f.queue->drain();
    f.wait(25);  // the restore is declined for the pause and planned for its end
    EXPECT_FALSE(f.desktop.on);
    ASSERT_TRUE(c.status().restoreAt);
    EXPECT_NEAR(*c.status().restoreAt, pausedUntil, 1e-6);
    // Waits just for what is left of the pause. The planned restore then runs without a new hold
    // or request.
    f.wait(pausedUntil - f.desktop.wall);
    EXPECT_TRUE(f.desktop.on);
    EXPECT_FALSE(c.status().owed);
}

TEST(StageManagerController, TheSettleCheckJudgesWhatCameOfASwitch) {
    // What was seen counts for more than the exit status: a run that timed out or returned 1 is
    // done if Stage Manager changed. The status only decides which failure is reported when
    // nothing changed.
    const struct {
        const char* name;
        int status;
        bool applies;
        Outcome outcome;
        bool answer;
    } cases[] = {
        {"exit 0, nothing changed for 4 s", 0, false, Outcome::notApplied, false},
        {"timed out, the change seen", ToolRunner::kTimedOut, true, Outcome::done, true},
        {"exit 1, the change seen", 1, true, Outcome::done, true},
        {"exit 1, nothing changed", 1, false, Outcome::failed, false},
        {"could not start", ToolRunner::kCouldNotStart, false, Outcome::couldNotStart, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.desktop.runStatus = c.status;
        f.desktop.runApplies = c.applies;
        auto& controller = f.make();
        std::optional<bool> answer;
        const double asked = f.desktop.wall;
        controller.setOn(false, [&](bool done) { answer = done; });
        // The answer to setOn arrives on the queue itself, so main does not need draining here,
        // unlike for turnOnNow.
        f.queue->drain();
        EXPECT_EQ(answer, c.answer) << c.name;
        const auto change = controller.status().lastChange;
        ASSERT_TRUE(change) << c.name;
        EXPECT_EQ(change->outcome, c.outcome) << c.name;
        EXPECT_EQ(change->exitCode, c.status) << c.name;
        EXPECT_FALSE(change->automatic) << c.name;
        // All the cases ask for off, so something is owed exactly when the answer was true.
        EXPECT_EQ(controller.status().owed, c.answer) << c.name << ": a switch that left it on owes nothing";
        // The stored change reads back as the one in the status.
        EXPECT_EQ(StageManagerStatus::Change::decode(f.defaults.string(keys::kLastChange, "")), change) << c.name;
        // Only pauses move the wall clock in this test, so the difference is the time spent
        // watching: 4 s and then 1 s, 5 s in all.
        if (c.outcome == Outcome::notApplied) EXPECT_NEAR(change->at - asked, 4 + 1, 1e-6) << "watched 4 s, then 1 s";
    }
}

TEST(StageManagerController, AShortcutThatChangesTheDockIsRecordedAndJudged) {
    Fixture f;
    // Changes showDock only. The stored record still says true for both settings, so it no longer
    // matches the Dock and the shortcuts count as having changed settings.
    f.desktop.dockAfterRun = DockSettings{false, true};
    auto& c = f.make();
    c.setOn(false);
    f.queue->drain();
    const auto change = c.status().lastChange;
    ASSERT_TRUE(change);
    EXPECT_EQ(change->dockBefore, (DockSettings{true, true}));
    EXPECT_EQ(change->dockAfter, (DockSettings{false, true}));
    EXPECT_TRUE(f.loggedLine("stage manager: the shortcut also changed Dock settings: showDock true\u2192false, showRecentApps true\u2192true"));
    EXPECT_EQ(c.status().shortcuts, Shortcuts::settingsChanged);
}

TEST(StageManagerController, ALaunchOwingATurnOnRestoresIt25sLater) {
    const struct {
        bool onAtLaunch;
        size_t switches;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        Fixture f;
        // This is what an earlier run leaves behind if it ended before its restore.
        f.defaults.setBool(keys::kTurnedOffByVelkora, true);
        f.desktop.on = c.onAtLaunch;
        auto& controller = f.make();
        EXPECT_TRUE(controller.status().owed);
        // The restore after a launch is planned by start and waits the same 25 s as one after a
        // release.
        controller.start();
        f.queue->drain();
        f.wait(24.9);
        EXPECT_EQ(f.desktop.switches(), 0u);
        f.wait(0.1);
        EXPECT_EQ(f.desktop.switches(), c.switches);
        EXPECT_TRUE(f.desktop.on);
        // The debt is cleared in both cases, even when Stage Manager was already on and no
        // shortcut had to run.
        EXPECT_FALSE(f.defaults.boolean(keys::kTurnedOffByVelkora, true));
        EXPECT_EQ(f.loggedLine("stage manager: already on, nothing to restore"), c.onAtLaunch);
    }
}

TEST(StageManagerController, ShortcutsNotMadeForThisDock) {
    Fixture f(true, false);
    // Starts switched off, so that turning it on is a real change and a refusal can be told from
    // having nothing to do.
    f.desktop.on = false;
    auto& c = f.make();
    std::optional<bool> asked;
    c.setOn(true, [&](bool done) { asked = done; });
    f.queue->drain();
    EXPECT_EQ(asked, false);
    EXPECT_EQ(c.status().shortcuts, Shortcuts::outdated);
    EXPECT_EQ(c.status().lastSkip->reason, Reason::needsSetUpAgain);
    EXPECT_EQ(f.desktop.switches(), 0u);
    // The owner may turn it on all the same.
    std::optional<bool> owner;
    // The owner's own request is carried out even though setOn was just declined for the same
    // outdated shortcuts. Its answer is delivered through main.
    c.turnOnNow([&](bool done) { owner = done; });
    f.queue->drain();
    f.main.drain();
    EXPECT_EQ(owner, true);
    EXPECT_TRUE(f.desktop.on);
    // An automatic switch is declined.
    c.acquire();
    f.queue->drain();
    EXPECT_TRUE(f.desktop.on);
    EXPECT_EQ(c.status().lastSkip->reason, Reason::needsSetUpAgain);
}

TEST(StageManagerController, APendingSetUpIsAdoptedOnceItsShortcutsAreListed) {
    // A set-up is adopted once each shortcut is either among the prepared ones or covered by a
    // matching Dock record. Preparing only the on shortcut is therefore enough with a record, but
    // not without one.
    const struct {
        const char* name;
        std::vector<std::string> prepared;
        bool recorded;  // the Dock record already matches
        Shortcuts shortcuts;
    } cases[] = {
        {"both prepared", {kOffShortcut, kOnShortcut}, false, Shortcuts::ready},
        {"one prepared, the other's record matches", {kOnShortcut}, true, Shortcuts::ready},
        {"one prepared, no record", {kOnShortcut}, false, Shortcuts::outdated},
    };
    for (const auto& c : cases) {
        Fixture f(true, c.recorded);
        f.desktop.dock = DockSettings{true, true};
        auto& controller = f.make();
        controller.recordPendingSetup(c.prepared, DockSettings{true, true});
        // Recording alone adopts nothing; the refresh reads the listing that shows whether the
        // shortcuts exist.
        controller.refresh();
        f.queue->drain();
        EXPECT_EQ(controller.status().shortcuts, c.shortcuts) << c.name;
        // The pending record is removed only on adoption. Otherwise it stays, so that a later
        // listing can complete the set-up.
        EXPECT_EQ(f.defaults.contains(keys::kPendingShortcutSetup), c.shortcuts != Shortcuts::ready) << c.name;
    }
}

TEST(StageManagerController, AFailedListingIsNotSetUp) {
    Fixture f;
    f.desktop.listStatus = ToolRunner::kCouldNotStart;
    auto& c = f.make();
    c.acquire();
    f.queue->drain();
    EXPECT_EQ(c.status().shortcuts, Shortcuts::unknown);
    EXPECT_TRUE(c.status().present.empty());
    EXPECT_EQ(c.status().lastSkip->reason, Reason::notSetUp);
    // The number in brackets is the tool's status, here kCouldNotStart, followed by its error
    // text.
    EXPECT_TRUE(f.loggedLine("stage manager: shortcuts list failed (-1) no tool here"));
    EXPECT_EQ(f.desktop.switches(), 0u);
    // Every later listing fails the same way (a desktop without the tool): it is not said again.
    for (int start = 0; start < 3; ++start) {
        c.refresh();
        f.queue->drain();
    }
    EXPECT_EQ(std::count(f.logged.begin(), f.logged.end(), "stage manager: shortcuts list failed (-1) no tool here"), 1);
}

TEST(StageManagerController, OnADesktopWithoutStageManagerADevicesRequestIsAnsweredNoAndSaidWhy) {
    for (const bool on : {true, false}) {
        Fixture f;
        f.desktop.present = false;
        f.desktop.on = false;
        auto& c = f.make();
        std::optional<bool> answer;
        // Asking for off is answered false as well, although Stage Manager already reads as off:
        // the answer says whether the request was carried out.
        c.setOn(on, [&](bool switched) { answer = switched; });
        f.queue->drain();
        EXPECT_EQ(answer, false) << on;
        // Compares the whole log, so any additional line fails the test too.
        EXPECT_EQ(f.logged, std::vector<std::string>{std::string("stage manager: didn't turn it ") + (on ? "on" : "off") +
                                                     ": this desktop has no Stage Manager"})
            << on;
        // Nothing was run, owed or recorded for it.
        EXPECT_TRUE(f.desktop.runs.empty()) << on;
        EXPECT_FALSE(c.status().owed) << on;
        EXPECT_FALSE(c.status().lastChange) << on;
        EXPECT_FALSE(c.status().lastSkip) << on;
    }
}

// A desktop without Stage Manager (this computer's kind) never runs the shortcuts tool: not for a Window-mode
// hold, a device's ask, the owner's refresh or a restore, and the log says nothing of a tool that is not there.
TEST(StageManagerController, ADesktopWithoutStageManagerNeverRunsTheToolNorSpeaksOfIt) {
    Fixture f;
    f.desktop.present = false;
    f.desktop.on = false;
    // If the tool were called after all, this status would also leave a failed listing in the log.
    f.desktop.listStatus = ToolRunner::kCouldNotStart;
    auto& c = f.make();
    c.start();
    for (int start = 0; start < 3; ++start) c.release(c.acquire());
    c.setOn(false);
    c.refresh();
    f.queue->drain();
    // Longer than the 25 s restore delay, so a restore planned by one of the releases would have
    // run by now.
    f.wait(30);
    EXPECT_TRUE(f.desktop.runs.empty());
    EXPECT_EQ(c.status().shortcuts, Shortcuts::unknown);
    EXPECT_EQ(std::count_if(f.logged.begin(), f.logged.end(), [](const std::string& line) { return line.find("shortcuts") != std::string::npos; }), 0)
        << ::testing::PrintToString(f.logged);
}

TEST(StageManagerController, TwoReadingsWithinTwoSecondsAskOnce) {
    Fixture f;
    auto& c = f.make();
    EXPECT_TRUE(c.cachedIsOn());
    f.desktop.on = false;
    // Only the queue's clock moves, so the age of the cached value is measured there and not on
    // the wall clock. At 1.9 s the old answer is still given; at exactly 2 s the desktop is asked
    // again.
    f.queue->advance(1900ms);
    EXPECT_TRUE(c.cachedIsOn());
    EXPECT_EQ(f.desktop.isOnReads, 1);
    f.queue->advance(100ms);
    EXPECT_FALSE(c.cachedIsOn());
    EXPECT_EQ(f.desktop.isOnReads, 2);
}

}  // namespace
}  // namespace velkora
