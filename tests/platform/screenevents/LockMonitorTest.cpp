// The lock monitor and the display-awake ledger with stand-ins for the system: the monitor stores each new
// lock state in the gate before it tells its owner, hears the login manager's notices and re-reads the
// state every half second only while polling; the ledger holds the displays awake exactly while the
// login session is on the console and someone watches.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/power/DisplayAwakeHolds.h"
#include "platform/lock/HostLockMonitor.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

struct ScriptedPrivacy final : ScreenPrivacyReader {
    ScreenPrivacy current() override { return read().state; }
    ScreenPrivacyReading read() override {
        ++reads;
        return {value, gap};
    }
    ScreenPrivacy value = ScreenPrivacy::unlocked;
    std::optional<LockStateGap> gap;  // with `value` unknown: why
    int reads = 0;
};

struct MonitorFixture {
    MonitorFixture() {
        HostLockMonitor::Parts parts{reader, &gate, &events};
        monitor = std::make_unique<HostLockMonitor>(std::move(parts), main, [this](ScreenPrivacy privacy) {
            // The gate already holds what the owner hears.
            gateWhenTold.push_back(gate.value());
            told.push_back(privacy);
        });
    }
    std::shared_ptr<ScriptedPrivacy> reader = std::make_shared<ScriptedPrivacy>();
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionEvents events;
    ManualScheduler main;
    std::unique_ptr<HostLockMonitor> monitor;
    std::vector<ScreenPrivacy> told;
    std::vector<ScreenPrivacy> gateWhenTold;
};

TEST(HostLockMonitor, TellsEachNewStateAfterStoringIt) {
    MonitorFixture f;
    f.reader->value = ScreenPrivacy::locked;
    f.monitor->startObserving();  // the first reading
    f.events.deliver(ScreenPrivacy::locked);  // the same state again
    f.events.deliver(ScreenPrivacy::unknown);  // a failed reading
    f.events.deliver(ScreenPrivacy::switchedOut);
    f.events.deliver(ScreenPrivacy::unlocked);
    EXPECT_EQ(f.told, (std::vector<ScreenPrivacy>{ScreenPrivacy::locked, ScreenPrivacy::switchedOut, ScreenPrivacy::unlocked}));
    EXPECT_EQ(f.gateWhenTold, f.told);
    EXPECT_EQ(f.gate.episode(), 2u);
}

TEST(HostLockMonitor, RereadsOnlyWhilePolling) {
    MonitorFixture f;
    f.monitor->startObserving();
    int reads = f.reader->reads;
    f.main.advance(std::chrono::seconds(2));
    EXPECT_EQ(f.reader->reads, reads) << "no re-reads before polling is on";

    f.monitor->setLockPolling(true);
    f.reader->value = ScreenPrivacy::locked;
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.told, std::vector<ScreenPrivacy>{ScreenPrivacy::locked});
    f.reader->value = ScreenPrivacy::unlocked;
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.told, (std::vector<ScreenPrivacy>{ScreenPrivacy::locked, ScreenPrivacy::unlocked}));

    f.monitor->setLockPolling(false);
    reads = f.reader->reads;
    f.reader->value = ScreenPrivacy::locked;
    f.main.advance(std::chrono::seconds(2));
    EXPECT_EQ(f.reader->reads, reads);
    EXPECT_EQ(f.told.size(), 2u);

    f.monitor->setLockPolling(true);  // switching on reads at once
    EXPECT_EQ(f.told.back(), ScreenPrivacy::locked);
    f.monitor.reset();  // a pending re-read of a monitor that is gone does nothing
    f.main.advance(std::chrono::seconds(1));
}

// With a live watch of the login manager every change arrives as it happens: polling reads once as it
// starts and runs no timer, except one reading as a lock notice's window closes, which undoes a lock that
// no locker confirmed; a state that cannot be read is asked for again until it can.
TEST(HostLockMonitor, WatchedItRereadsOnlyWhatTheWatchCannotTell) {
    using std::chrono::milliseconds;
    MonitorFixture f;
    f.events.setWatched(true);
    f.monitor->startObserving();
    f.monitor->setLockPolling(true);
    int reads = f.reader->reads;
    f.reader->value = ScreenPrivacy::locked;
    f.main.advance(std::chrono::seconds(10));
    EXPECT_EQ(f.reader->reads, reads) << "no re-reads while the watch delivers";
    EXPECT_TRUE(f.told.empty());

    f.events.deliver(ScreenPrivacy::locked);  // the watch's change of the hint
    EXPECT_EQ(f.told, std::vector<ScreenPrivacy>{ScreenPrivacy::locked});
    f.events.deliver(ScreenPrivacy::unlocked);
    EXPECT_EQ(f.told, (std::vector<ScreenPrivacy>{ScreenPrivacy::locked, ScreenPrivacy::unlocked}));

    // A lock notice that no locker follows with the hint.
    f.reader->value = ScreenPrivacy::unlocked;
    reads = f.reader->reads;
    f.events.deliverNotice(ScreenLockNotice::locked);
    f.main.advance(milliseconds(3000));
    EXPECT_EQ(f.told.back(), ScreenPrivacy::locked);
    EXPECT_EQ(f.reader->reads, reads);
    f.main.advance(milliseconds(200));
    EXPECT_EQ(f.told.back(), ScreenPrivacy::unlocked) << "the reading after the notice's window undoes it";
    EXPECT_EQ(f.reader->reads, reads + 1);
    f.main.advance(std::chrono::seconds(10));
    EXPECT_EQ(f.reader->reads, reads + 1);

    // A state that cannot be read is asked for again on the timer until it reads.
    f.monitor->setLockPolling(false);
    f.reader->value = ScreenPrivacy::unknown;
    f.reader->gap = LockStateGap::loginSession;
    f.monitor->setLockPolling(true);
    reads = f.reader->reads;
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.reader->reads, reads + 1);
    f.reader->value = ScreenPrivacy::locked;
    f.reader->gap.reset();
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.told.back(), ScreenPrivacy::locked);
    reads = f.reader->reads;
    f.main.advance(std::chrono::seconds(5));
    EXPECT_EQ(f.reader->reads, reads) << "once it reads, the watch takes over again";
}

TEST(HostLockMonitor, StopsHearingNoticesWhenGone) {
    MonitorFixture f;
    f.monitor->startObserving();
    f.monitor.reset();
    f.events.deliver(ScreenPrivacy::locked);
    EXPECT_TRUE(f.told.empty());
    EXPECT_EQ(f.gate.value(), ScreenPrivacy::unlocked);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(HostLockMonitor, StartsWithTheStateItReadsWithoutTellingIt) {
    for (ScreenPrivacy start : {ScreenPrivacy::unlocked, ScreenPrivacy::locked, ScreenPrivacy::switchedOut}) {
        TempHome home;
        LogWatch log;
        auto reader = std::make_shared<ScriptedPrivacy>();
        reader->value = start;
        PrivacyGate gate{ScreenPrivacy::unknown};
        ManualScheduler main;
        int told = 0;
        HostLockMonitor monitor({reader, &gate, nullptr}, main, [&](ScreenPrivacy) { ++told; });
        EXPECT_EQ(gate.value(), start);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(occurrences(log.since(), "hostLock: starts " + std::string(rawValue(start))), 1u) << log.since();
    }
}

// The locker sets logind's locked hint only some time after logind said "Lock": for 3 s after that notice
// an unlocked reading is taken for the lag.
TEST(HostLockMonitor, ALockNoticeHoldsAgainstUnlockedReadingsForThreeSeconds) {
    using std::chrono::milliseconds;
    struct Step {
        const char* what;
        std::function<void(MonitorFixture&)> act;
        Duration then;                    // time that passes after it, re-reading every half second
        std::vector<ScreenPrivacy> told;  // all told so far
        const char* newLine;              // the one "hostLock:" line this step adds, if any
    };
    const auto L = ScreenPrivacy::locked, U = ScreenPrivacy::unlocked, S = ScreenPrivacy::switchedOut;
    auto notice = [](ScreenLockNotice n) { return [n](MonitorFixture& f) { f.events.deliverNotice(n); }; };
    auto reading = [](ScreenPrivacy p) { return [p](MonitorFixture& f) { f.reader->value = p; }; };
    auto nothing = [](MonitorFixture&) {};
    const std::vector<std::vector<Step>> scenarios = {
        {
            {"the lock notice while the hint reads false, and re-reads for 2.9 s", notice(ScreenLockNotice::locked),
             milliseconds(2900), {L}, "hostLock: locked"},
            {"the re-read 3 s after the notice", nothing, milliseconds(100), {L, U}, "hostLock: unlocked"},
        },
        {
            {"the lock notice", notice(ScreenLockNotice::locked), milliseconds(1000), {L}, "hostLock: locked"},
            {"the unlock notice a second later counts at once", notice(ScreenLockNotice::unlocked), {}, {L, U}, "hostLock: unlocked"},
        },
        {
            {"the lock notice", notice(ScreenLockNotice::locked), milliseconds(500), {L}, "hostLock: locked"},
            {"the hint follows", reading(L), milliseconds(500), {L}, nullptr},
            {"the unlock notice while the hint still reads true", notice(ScreenLockNotice::unlocked), {}, {L}, nullptr},
            {"the hint clears", reading(U), milliseconds(500), {L, U}, "hostLock: unlocked"},
        },
        {
            {"another user in front", reading(S), milliseconds(500), {S}, "hostLock: switchedOut"},
            {"a lock notice while switched out", notice(ScreenLockNotice::locked), {}, {S}, nullptr},
            {"back in front within 3 s of it", reading(U), milliseconds(2500), {S}, nullptr},
            {"3 s after it", nothing, milliseconds(500), {S, U}, "hostLock: unlocked"},
        },
    };
    for (const auto& scenario : scenarios) {
        TempHome home;
        MonitorFixture f;
        f.monitor->startObserving();
        f.monitor->setLockPolling(true);
        for (const auto& step : scenario) {
            LogWatch log;
            step.act(f);
            f.main.advance(step.then);
            EXPECT_EQ(f.told, step.told) << step.what;
            EXPECT_EQ(f.gate.value(), step.told.back()) << step.what;
            const std::string lines = log.since();
            EXPECT_EQ(occurrences(lines, "hostLock: "), step.newLine ? 1u : 0u) << step.what << "\n" << lines;
            if (step.newLine) EXPECT_NE(lines.find(step.newLine), std::string::npos) << step.what << "\n" << lines;
        }
    }
}

TEST(HostLockMonitor, AnUnreadableStateIsLoggedOncePerCauseAndHoldsTheScreenBack) {
    TempHome home;
    MonitorFixture f;
    f.gate.set(ScreenPrivacy::unknown);  // how a program without a system bus starts
    int gapChanges = 0;
    f.monitor->setGapObserver([&] { ++gapChanges; });
    f.reader->value = ScreenPrivacy::unknown;
    f.reader->gap = LockStateGap::systemBus;
    LogWatch log;
    f.monitor->startObserving();
    f.monitor->setLockPolling(true);
    for (int i = 0; i < 100; ++i) f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(occurrences(log.since(), "lockState: cannot read this computer's lock state (no system bus)"), 1u) << log.since();
    EXPECT_EQ(f.monitor->heldBackFor(), LockStateGap::systemBus);
    EXPECT_EQ(gapChanges, 1);

    // The bus comes, without logind on it: the new cause, once.
    f.reader->gap = LockStateGap::loginSession;
    for (int i = 0; i < 10; ++i) f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(occurrences(log.since(), "(no login session)"), 1u) << log.since();
    EXPECT_EQ(f.monitor->heldBackFor(), LockStateGap::loginSession);

    // logind answers: the picture may go, nothing is held back any more.
    f.reader->value = ScreenPrivacy::unlocked;
    f.reader->gap.reset();
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.told, std::vector<ScreenPrivacy>{ScreenPrivacy::unlocked});
    EXPECT_EQ(f.monitor->heldBackFor(), std::nullopt);
    EXPECT_EQ(gapChanges, 3);
    EXPECT_EQ(occurrences(log.since(), "lockState: the lock state can be read again"), 1u);

    // Later failures keep the last known state: nothing is held back for them.
    f.reader->value = ScreenPrivacy::unknown;
    f.reader->gap = LockStateGap::systemBus;
    f.main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(f.gate.value(), ScreenPrivacy::unlocked);
    EXPECT_EQ(f.monitor->heldBackFor(), std::nullopt);
}

struct CountingInhibitors final : SleepInhibitors {
    std::shared_ptr<void> hold(What what, const std::string& why) override {
        requests.push_back((what == What::idle ? "idle: " : "sleep: ") + why);
        if (refuse) return nullptr;
        auto live = held;
        ++*live;
        return std::shared_ptr<int>(new int(0), [live](int* token) {
            delete token;
            --*live;
        });
    }
    std::vector<std::string> requests;
    std::shared_ptr<int> held = std::make_shared<int>(0);
    bool refuse = false;
};

TEST(DisplayAwakeHolds, HoldsWhileOnTheConsoleAndWatched) {
    auto inhibitors = std::make_shared<CountingInhibitors>();
    DisplayAwakeHolds ledger(inhibitors, true);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool holding;
        const char* line;  // the one "streamingDisplayAwake" line logged, if any
    };
    const std::vector<Step> steps = {
        {"first watcher", [&] { ledger.setWatching("a", true); }, true, "wakeDebug: streamingDisplayAwake held id=1 watchers=1"},
        {"second watcher", [&] { ledger.setWatching("b", true); }, true, nullptr},
        {"the same watcher again", [&] { ledger.setWatching("b", true); }, true, nullptr},
        {"switched out", [&] { ledger.setOnConsole(false); }, false, "wakeDebug: streamingDisplayAwake released watchers=2 onConsole=false"},
        {"a leaves while switched out", [&] { ledger.setWatching("a", false); }, false, nullptr},
        {"back on the console", [&] { ledger.setOnConsole(true); }, true, "wakeDebug: streamingDisplayAwake held id=2 watchers=1"},
        {"an unknown watcher leaves", [&] { ledger.setWatching("z", false); }, true, nullptr},
        {"last watcher leaves", [&] { ledger.setWatching("b", false); }, false, "wakeDebug: streamingDisplayAwake released watchers=0 onConsole=true"},
    };
    TempHome home;
    for (const auto& step : steps) {
        LogWatch log;
        step.change();
        EXPECT_EQ(ledger.holding(), step.holding) << step.what;
        EXPECT_EQ(*inhibitors->held, step.holding ? 1 : 0) << step.what;
        const std::string lines = log.since();
        EXPECT_EQ(occurrences(lines, "streamingDisplayAwake"), step.line ? 1u : 0u) << step.what << "\n" << lines;
        if (step.line) EXPECT_NE(lines.find(step.line), std::string::npos) << step.what << "\n" << lines;
    }
    EXPECT_EQ(inhibitors->requests,
              (std::vector<std::string>(2, std::string("idle: ") + DisplayAwakeHolds::kReason)));
}

TEST(DisplayAwakeHolds, ARefusedHoldIsAskedForAgainOnTheNextChange) {
    auto inhibitors = std::make_shared<CountingInhibitors>();
    inhibitors->refuse = true;
    DisplayAwakeHolds ledger(inhibitors, true);
    TempHome home;
    LogWatch log;
    ledger.setWatching("a", true);
    EXPECT_FALSE(ledger.holding());
    EXPECT_NE(log.since().find("wakeDebug: streamingDisplayAwake refused watchers=1"), std::string::npos) << log.since();
    inhibitors->refuse = false;
    ledger.setWatching("b", true);
    EXPECT_TRUE(ledger.holding());
    EXPECT_EQ(*inhibitors->held, 1);
}

}  // namespace
}  // namespace velkora::testing
