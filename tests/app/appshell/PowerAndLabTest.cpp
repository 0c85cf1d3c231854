/*
 * These tests drive the privacy shield, the closed-lid gate, the performance lab's start requests
 * and the encoder warm-up through fakes and stored files. The shield tests run on a
 * ManualScheduler, so timers and posted jobs wait until the test calls advance or drain, and "not
 * yet called" can be checked exactly. The lab and warm-up tests capture standard output and search
 * it for the program's log lines. A lab request comes either from the arguments or from a defaults
 * file that a second store writes, and both ways end in a callback that receives the plan.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "Fakes.h"
#include "app/EncoderWarmUp.h"
#include "foundation/Log.h"

#include <future>
#include <thread>
#include "foundation/UserDefaults.h"
#include "perflab/PerformanceLabStart.h"
#include "support/TempHome.h"
#include "power/ClosedLid.h"
#include "power/PrivacyShield.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

// Each row runs one lock attempt to its end. The result has to come through the scheduler even
// when it is known at once, so a caller can finish its own setup before the callback runs.
TEST(PrivacyShield, LockThisHostReportsOnTheMainActorOnce) {
    struct Case {
        const char* name;
        FakeLocker::State state;
        Duration wait;
        std::optional<bool> expected;
    };
    // The wait is how far the clock moves before the result is due. 0ms runs just what is already
    // queued, 200ms reaches the first check, and 2s is the whole limit given to lockThisHost as
    // 2.0 seconds.
    for (const Case& c : std::vector<Case>{
             {"already locked", {true, false, -1, 0}, 0ms, true},
             {"refused", {false, true, -1, 0}, 0ms, false},
             {"locks on the first check", {false, false, 0, 0}, 200ms, true},
             {"time limit", {false, false, -1, 0}, 2s, false},
         }) {
        SCOPED_TRACE(c.name);
        ManualScheduler main;
        // Every row copies its state into a new shared object. The factory holds a reference to
        // it, so the state lives as long as the shield can still ask for a locker.
        auto state = std::make_shared<FakeLocker::State>(c.state);
        PrivacyShield shield(main, [state] { return std::make_unique<FakeLocker>(state); });
        std::vector<bool> results;
        shield.lockThisHost(2.0, [&](bool ok) { results.push_back(ok); });
        EXPECT_TRUE(results.empty()) << "never called back synchronously";
        main.advance(c.wait);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], *c.expected);
        // Five more seconds go past the 2s limit. A check or a time-limit timer left running after
        // the first report would add a second result here.
        main.advance(5s);
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST(PrivacyShield, WithoutAScreenLockerTheLockFailsAtOnce) {
    ManualScheduler main;
    // A factory that returns null means there is no locker to ask.
    PrivacyShield shield(main, [] { return nullptr; });
    std::optional<bool> result;
    shield.lockThisHost(2.0, [&](bool ok) { result = ok; });
    // Draining moves no time, so the failure must not wait for the 2s limit.
    main.drain();
    // An empty optional is not equal to false, so this also fails when the callback did not run.
    EXPECT_EQ(result, false);
}

TEST(PrivacyShield, PublishedWindowsReachTheCapturesOnlyWhenTheyChange) {
    ManualScheduler main;
    PrivacyShield shield(main, [] { return nullptr; });
    auto exclusions = std::make_shared<PrivacyShieldCaptureExclusions>();
    shield.setCaptureExclusions(exclusions);
    std::vector<std::function<void()>> updates;  // the captures' update, finished by the test
    shield.setOnCaptureWindowsChanged([&](std::function<void()> finished) { updates.push_back(std::move(finished)); });
    int done = 0;

    // The list is normalised before it is stored: the 0 is dropped and the rest sorted, so
    // {0x400003, 0, 0x400001} reads back as {0x400001, 0x400003}. The exclusions are already new
    // when the call returns, before the captures have finished.
    shield.publishCaptureWindows({0x400003, 0, 0x400001}, [&] { ++done; });
    EXPECT_EQ(exclusions->read().windowIDs, (std::vector<uint32_t>{0x400001, 0x400003}));
    ASSERT_EQ(updates.size(), 1u);
    main.drain();
    EXPECT_EQ(done, 0) << "the shield hears back once the captures have their filters";
    // The captures report that they are finished. The drain after it lets a completion posted to
    // the main scheduler run.
    updates[0]();
    main.drain();
    EXPECT_EQ(done, 1);

    // The same windows again: nothing to update, the shield hears back at once.
    shield.publishCaptureWindows({0x400001, 0x400003}, [&] { ++done; });
    // The comparison is made on normalised lists, so another order or a missing 0 is no change.
    // The completion still has to come, otherwise the shield would wait for an update that was not
    // started.
    main.drain();
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(done, 2);

    // The shield closes: the captures hear of it.
    shield.publishCaptureWindows({}, [&] { ++done; });
    // An empty list differs from the two windows before it, so it counts as a change and asks the
    // captures for a second update.
    EXPECT_TRUE(exclusions->read().windowIDs.empty());
    EXPECT_EQ(updates.size(), 2u);
}

TEST(ClosedLid, GateRunsTheDeferredQuitOnceWhenTheChangeEnds) {
    ClosedLidActionGate gate;
    int runs = 0;
    gate.begin();
    // The quit is handed over while a change is under way, so it is held back until end().
    gate.setDeferredQuit([&] { ++runs; });
    EXPECT_TRUE(gate.pending());
    gate.end();
    // A second end() without a begin() must neither run the quit again nor leave the gate pending.
    gate.end();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(gate.pending());
}

TEST(PerformanceLabStart, ReadsScenarioAndTrialsFromTheArgumentDomain) {
    struct Case {
        std::vector<std::string> args;
        std::optional<PerformanceLabLaunchArguments> expected;
    };
    // Trials alone or a scenario flag without its value give no request. A number must use the
    // whole text: "+5" is 5, while "4x" gives none and keeps the scenario. When a flag is
    // repeated, the last one counts.
    for (const auto& c : std::vector<Case>{
             {{}, std::nullopt},
             {{"-performanceLabTrials", "3"}, std::nullopt},
             {{"-performanceLabScenario"}, std::nullopt},
             {{"-performanceLabScenario", "idle-1080p"}, PerformanceLabLaunchArguments{"idle-1080p", std::nullopt}},
             {{"-performanceLabScenario", "a", "-performanceLabTrials", "4"}, PerformanceLabLaunchArguments{"a", 4}},
             {{"-performanceLabScenario", "a", "-performanceLabTrials", "+5"}, PerformanceLabLaunchArguments{"a", 5}},
             {{"-performanceLabScenario", "a", "-performanceLabTrials", "4x"}, PerformanceLabLaunchArguments{"a", std::nullopt}},
             {{"-performanceLabScenario", "a", "-performanceLabScenario", "b"}, PerformanceLabLaunchArguments{"b", std::nullopt}},
         }) {
        EXPECT_EQ(performanceLabLaunchArguments(c.args), c.expected);
    }
}

// The arguments become a start request: 3 trials unless a number is given; nothing starts while
// diagnostics are off or when the request is refused, and each of those says so in the log.
TEST(PerformanceLabStart, StartsOnlyAnAcceptedRequestWhileDiagnosticsAreOn) {
    struct Case {
        std::vector<std::string> args;
        bool diagnosticsOn;
        std::optional<int64_t> trials;  // none: nothing starts
        const char* logged;
    };
    // "abc" is not a number, so it falls back to 3 trials just as a missing flag does. 20 is
    // accepted and 21 refused, which fixes the upper bound; a number out of range is rejected, not
    // clamped.
    for (const auto& c : std::vector<Case>{
             {{"-performanceLabScenario", "extend.idle"}, true, 3, nullptr},
             {{"-performanceLabScenario", "extend.idle", "-performanceLabTrials", "abc"}, true, 3, nullptr},
             {{"-performanceLabScenario", "extend.idle", "-performanceLabTrials", "20"}, true, 20, nullptr},
             {{"-performanceLabScenario", "extend.idle"}, false, std::nullopt,
              "performance lab: start request ignored, streaming diagnostics are off"},
             {{"-performanceLabScenario", "extend.idle", "-performanceLabTrials", "21"}, true, std::nullopt,
              "performance lab: start request rejected (unknown scenario or bad fields)"},
             {{"-performanceLabScenario", "nope"}, true, std::nullopt,
              "performance lab: start request rejected (unknown scenario or bad fields)"},
         }) {
        std::optional<PerformanceLabStartRequest> started;
        ::testing::internal::CaptureStdout();
        checkPerformanceLabStart(c.args, c.diagnosticsOn, [&](const PerformanceLabStartRequest& r) { started = r; });
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The request has to be present exactly when the row names a trial count, so a refused row
        // that starts anyway fails as well.
        EXPECT_EQ(started.has_value(), c.trials.has_value()) << c.args.back();
        if (started && c.trials) {
            EXPECT_EQ(started->plan.scenario.id, "extend.idle");
            EXPECT_EQ(started->plan.trials, *c.trials);
        }
        if (c.logged) EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        else EXPECT_EQ(out.find("performance lab:"), std::string::npos) << out;
    }
}

// The trigger reads the request another process stored in the defaults file, and removes it first
// whatever then becomes of it, so a second trigger finds nothing.
TEST(PerformanceLabStart, TheTriggerTakesTheStoredRequestOnce) {
    struct Case {
        std::optional<nlohmann::json> stored;
        bool diagnosticsOn;
        bool starts;
        const char* logged;
    };
    // The number 7 is valid JSON but not text. It is rejected with the same log line as an unknown
    // scenario, and it is still removed.
    for (const auto& c : std::vector<Case>{
             {"scenario=extend.idle;trials=4", true, true, nullptr},
             {"scenario=extend.idle", false, false, "performance lab: start request ignored, streaming diagnostics are off"},
             {"scenario=nope", true, false, "performance lab: start request rejected (unknown scenario or bad fields)"},
             {nlohmann::json(7), true, false, "performance lab: start request rejected (unknown scenario or bad fields)"},
             {std::nullopt, true, false, nullptr},
         }) {
        TempHome home;
        const auto file = home / "defaults.json";
        // This store is opened before the request is written through another one. The trigger
        // therefore has to look at the file again, as its earlier contents do not hold the key.
        JsonDefaultsStore program(file);
        program.setString("kept", "yes");
        if (c.stored) JsonDefaultsStore(file).set(kPerformanceLabStartRequestKey, *c.stored);  // the script's write
        int starts = 0;
        ::testing::internal::CaptureStdout();
        // The second trigger must find nothing: one start in total, and no second request left to
        // act on.
        for (int trigger = 0; trigger < 2; ++trigger)
            handlePerformanceLabStartRequest(program, c.diagnosticsOn, [&](const PerformanceLabStartRequest& request) {
                ++starts;
                EXPECT_EQ(request.plan.trials, 4);
            });
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(starts, c.starts ? 1 : 0);
        EXPECT_FALSE(program.contains(kPerformanceLabStartRequestKey));
        EXPECT_FALSE(JsonDefaultsStore(file).contains(kPerformanceLabStartRequestKey)) << "gone from the file too";
        // Removing the request must not write back an older copy of the file that loses other
        // settings.
        EXPECT_EQ(JsonDefaultsStore(file).optionalString("kept"), "yes");
        if (c.logged) EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        else EXPECT_EQ(out.find("performance lab:"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

TEST(EncoderWarmUp, OpensAndClosesAnHevcEncoderOffTheMainThread) {
    // The direct call opens and closes the encoder on this thread first. A failure here is the
    // encoder's, not that of the background run below.
    EXPECT_EQ(warmUpVideoEncoderNow(), 0);
    ::testing::internal::CaptureStdout();
    std::promise<int> done;
    warmUpVideoEncoder(0.0, [&](int status) { done.set_value(status); });
    auto finished = done.get_future();
    // This thread blocks until the callback has run, so the callback must not depend on this
    // thread's event loop.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(finished.get(), 0);
    // The output is read as soon as the future is ready, so the log line has to be written before
    // the callback is called.
    std::string out = ::testing::internal::GetCapturedStdout();
    // The whole line: the status of the last attempt and the whole milliseconds it took.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\] encoder warm-up: status=0 ms=[0-9]+\n)"))) << out;
}

}  // namespace
}  // namespace velkora::testing
