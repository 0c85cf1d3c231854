/*
 * Runs the trial sequence from set-up to the written bundle on a manual clock, so minutes of
 * measuring pass in a loop. The controller advances by two kinds of call: ready() confirms the
 * operator's steps, and tick() lets it look at the clock, the session and the recorder. A trial
 * goes from waiting through warm-up to measuring, and then the run waits for the next trial or
 * finishes. Lab's hooks read its members at every call, which lets a test switch off diagnostics,
 * end the session or swap the recorder in mid-trial.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabRunBundle.h"
#include "perflab/PerformanceLabRunController.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using Phase = PerformanceLabRunPhase;
using Issue = PerformanceLabTrialIssue;
using Status = PerformanceLabTrialStatus;

constexpr double kWallSeconds = 1'767'011'696.7;  // 2025-12-29 12:34:56.7 UTC

// A fixture that counts its start and stop calls and answers stop with the calls so far.
struct CountingFixture final : PerformanceLabFixtureMeasuring {
    int starts = 0, stops = 0;
    void startMeasuring() override { ++starts; }
    std::optional<PerformanceLabFixtureRecord> stopMeasuring() override {
        ++stops;
        PerformanceLabFixtureRecord record;
        // Puts the number of the stop call into the record, so a test can tell which stop a
        // trial's record came from.
        record.drawnFrames = stops;
        return record;
    }
};

// A controller over a real sender recorder on a manual clock, writing into a private folder.
struct Lab {
    testing::TempHome home;
    double clockMs = 0;
    StreamDiagnosticsSwitch diagnosticsSwitch{true};
    StreamDiagnosticsRecorder recorder{StreamDiagnosticsSide::sender, diagnosticsSwitch, 0};
    bool diagnosticsOn = true;
    bool sessionLive = true;
    // What the recorder hook returns while the session is live; the stall test points it at
    // another recorder.
    StreamDiagnosticsRecorder* measured = &recorder;
    CountingFixture fixture;
    bool fixtureOpen = false;
    std::optional<std::string> commit;
    // Declared last, because deps() reads `home` and `commit` at once and its lambdas refer to the
    // other members. The lambdas hold this Lab's address, so a Lab must not be copied or moved.
    PerformanceLabRunController controller{deps()};

    PerformanceLabRunController::Dependencies deps() {
        PerformanceLabRunController::Dependencies d;
        d.recorder = [this]() -> StreamDiagnosticsRecorder* { return sessionLive ? measured : nullptr; };
        d.diagnosticsEnabled = [this] { return diagnosticsOn; };
        d.nowMs = [this] { return clockMs; };
        d.nowSeconds = [] { return kWallSeconds; };
        d.build.appVersion = "1.0";
        // Taken when deps() is called, unlike the values behind lambdas. A test that sets a commit
        // has to build the controller again to have it used.
        d.commit = commit;
        d.outputParent = home / "runs";
        d.fixture = [this]() -> PerformanceLabFixtureMeasuring* { return fixtureOpen ? &fixture : nullptr; };
        return d;
    }
    void start(std::string_view id, int64_t trials = 3) {
        // The ID must be in the catalogue, as the result of find is dereferenced unchecked. The
        // synthetic flag follows from the ID.
        controller.start(PerformanceLabRunPlan{*PerformanceLabScenario::find(id), trials, id == PerformanceLabScenario::kSyntheticID, {}});
    }
    void at(double ms) {
        clockMs = ms;
        controller.tick();
    }
    // Ticks every 0.5 s, with frames reported in between, until the phase leaves `kind` (or 200 s pass).
    void tickWhile(Phase::Kind kind) {
        // The limit keeps a phase that never ends from hanging the test; the checks after the loop
        // then report the wrong phase.
        for (int n = 0; n < 400 && controller.phase().kind == kind; ++n) {
            clockMs += 500;
            // The frame is reported before the tick, so the tick at this time already finds it in
            // the recorder.
            recorder.addCount(DiagnosticsCounter::captureComplete, 1, clockMs);
            controller.tick();
        }
    }
    // Ready and the whole measured trial.
    void runTrial() {
        // Expects the run to be waiting before a trial with the set-up already confirmed. From the
        // set-up phase this ready() would lead to the wait before trial 1, and both loops would
        // end at once.
        controller.ready();
        tickWhile(Phase::Kind::warmingUp);
        tickWhile(Phase::Kind::measuring);
    }
};

TEST(PerformanceLabRunController, LeadsTheOperatorAndArmsAtThePlannedEndOfTheWarmUp) {
    Lab lab;
    EXPECT_EQ(lab.controller.phase(), Phase{});
    // With no run started, tick and cancel must leave the idle phase alone; a cancel here must not
    // report a cancelled run.
    lab.controller.tick();
    lab.controller.cancel();
    EXPECT_EQ(lab.controller.phase(), Phase{});

    lab.start("mirror.frame-counter");
    ASSERT_EQ(lab.controller.phase().kind, Phase::Kind::waitingForOperator);
    // The first wait belongs to the whole run, so it carries steps but no trial number.
    EXPECT_FALSE(lab.controller.phase().trial);
    EXPECT_FALSE(lab.controller.phase().steps.empty());
    lab.controller.ready();
    EXPECT_EQ(lab.controller.phase(), Phase::waitingForOperator(1, {"Keep hands off both devices while the trial measures."}));
    lab.controller.ready();
    EXPECT_EQ(lab.controller.phase(), Phase::warmingUp(1, 10));
    lab.at(200);
    EXPECT_EQ(lab.controller.phase(), Phase::warmingUp(1, 10));
    lab.at(9100);
    // Remaining seconds round up: 9.8 s shows as 10 and 0.9 s as 1, so 0 does not appear while the
    // warm-up still runs.
    EXPECT_EQ(lab.controller.phase(), Phase::warmingUp(1, 1));
    lab.start("extend.idle");  // ignored while the run is active
    EXPECT_EQ(lab.controller.plan()->scenario.id, "mirror.frame-counter");
    lab.at(10400);
    ASSERT_EQ(lab.controller.phase().kind, Phase::Kind::measuring);
    EXPECT_EQ(lab.controller.phase().of, 6);
    ASSERT_TRUE(lab.controller.collector());
    // The tick came 400 ms late, but the trial counts from the planned end at 10000 ms. Otherwise
    // the tick's timing would shift what is measured.
    EXPECT_EQ(lab.controller.collector()->armedAtMs, 10000);

    // A scenario without a step before each trial warms up at once.
    Lab other;
    other.start("extend.reconnection");
    other.controller.ready();
    EXPECT_EQ(other.controller.phase(), Phase::warmingUp(1, 10));
}

TEST(PerformanceLabRunController, AWholeRunWritesOneBundleAndANewRunTakesTheNextName) {
    Lab lab;
    lab.commit = " ABCDEF0123 ";
    // Needed because the commit was copied into the first controller's dependencies before this
    // test set it.
    lab.controller = PerformanceLabRunController(lab.deps());
    lab.fixtureOpen = true;
    lab.start("extend.idle");
    // Confirms the set-up; the ready() inside runTrial confirms the step before each trial.
    lab.controller.ready();
    for (int trial = 1; trial <= 3; ++trial) {
        ASSERT_EQ(lab.controller.phase(), Phase::waitingForOperator(trial, {"Keep hands off both devices while the trial measures."}));
        lab.runTrial();
    }
    ASSERT_EQ(lab.controller.phase().kind, Phase::Kind::finished);
    const fs::path folder = *lab.controller.phase().folder;
    // Named after the scenario and the UTC wall time to the minute, 12:34.
    EXPECT_EQ(folder, lab.home / "runs" / "perf-lab-extend.idle-20251229-1234");
    const auto& trials = lab.controller.completedTrials();
    ASSERT_EQ(trials.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trials[i].trialIndex, i + 1);
        EXPECT_EQ(trials[i].windows.size(), 6u);
        ASSERT_TRUE(trials[i].fixture);
        // The fixture stopped once per trial, at the tick that saw the last window.
        EXPECT_EQ(trials[i].fixture->drawnFrames, i + 1);
        EXPECT_TRUE(fs::exists(folder / PerformanceLabRunBundle::trialFileName(i + 1)));
    }
    EXPECT_EQ(lab.fixture.starts, 3);
    EXPECT_EQ(lab.fixture.stops, 3);
    std::ifstream in(folder / "manifest.json");
    const auto manifest = PerformanceLabRunManifest::fromJSON(nlohmann::json::parse(in));
    ASSERT_TRUE(manifest);
    // Cut down to the full minute: the 56.7 s of kWallSeconds are dropped, as in the folder's
    // name.
    EXPECT_EQ(manifest->createdAtSeconds, 1'767'011'640);
    // The blanks around the commit are gone and its letters are in lower case.
    EXPECT_EQ(manifest->environment.commit, "abcdef0123");
    EXPECT_TRUE(manifest->environment.context);
    EXPECT_EQ(manifest->trials.size(), 3u);

    // The next run on the same controller starts empty; with the fixture closed its trials say so.
    lab.fixtureOpen = false;
    // The wall clock stands still, so this run would get the same folder name. The first bundle
    // must not be overwritten, hence the suffix "-2" below.
    lab.start("extend.idle");
    // The old records go at the start, not when the first new trial ends.
    EXPECT_TRUE(lab.controller.completedTrials().empty());
    lab.controller.ready();
    for (int trial = 1; trial <= 3; ++trial) lab.runTrial();
    ASSERT_EQ(lab.controller.phase().kind, Phase::Kind::finished);
    EXPECT_EQ(*lab.controller.phase().folder, folder.string() + "-2");
    for (const auto& record : lab.controller.completedTrials()) {
        EXPECT_FALSE(record.fixture);
        EXPECT_NE(std::find(record.issues.begin(), record.issues.end(), Issue::fixtureNotOpen), record.issues.end());
    }
}

bool has(const PerformanceLabTrialRecord& record, Issue issue) {
    return std::find(record.issues.begin(), record.issues.end(), issue) != record.issues.end();
}

TEST(PerformanceLabRunController, CancelKeepsWhatWasDoneAndMarksTheRest) {
    {
        Lab lab;  // before trial 1: nothing to keep
        lab.start("extend.idle");
        lab.controller.cancel();
        EXPECT_EQ(lab.controller.phase(), Phase::cancelled(std::nullopt));
        // With no trial begun, not even the parent folder is created.
        EXPECT_FALSE(fs::exists(lab.home / "runs"));
    }
    {
        Lab lab;  // waiting before trial 2 of 3
        lab.start("extend.idle");
        lab.controller.ready();
        lab.runTrial();
        // A copy, because cancel() adds to the list behind completedTrials() and the comparison
        // below needs the earlier state.
        const auto first = lab.controller.completedTrials().at(0);
        ASSERT_EQ(lab.controller.phase().trial, 2);
        lab.controller.cancel();
        ASSERT_EQ(lab.controller.phase().kind, Phase::Kind::cancelled);
        ASSERT_TRUE(lab.controller.phase().folder);
        // Trial 3 never ran, yet it has a file: a cancelled run still writes one record for every
        // planned trial.
        EXPECT_TRUE(fs::exists(*lab.controller.phase().folder / "trial-03.json"));
        const auto& trials = lab.controller.completedTrials();
        ASSERT_EQ(trials.size(), 3u);
        EXPECT_EQ(trials[0], first);
        for (int i : {1, 2}) {
            EXPECT_EQ(trials[i].trialIndex, i + 1);
            EXPECT_EQ(trials[i].status, Status::cancelled);
            EXPECT_TRUE(has(trials[i], Issue::cancelledByOperator));
            EXPECT_TRUE(has(trials[i], Issue::notStarted));
            // The issues are kept in sorted order, even though two separate reasons were added
            // here.
            EXPECT_TRUE(std::is_sorted(trials[i].issues.begin(), trials[i].issues.end()));
        }
    }
    {
        Lab lab;  // during the warm-up of trial 1: begun, so not "not started"
        lab.start("extend.idle");
        lab.controller.ready();
        // The first ready() confirms the set-up, this one the step before trial 1, which starts
        // the warm-up at 0 ms.
        lab.controller.ready();
        lab.at(3000);
        lab.controller.cancel();
        const auto& trials = lab.controller.completedTrials();
        ASSERT_EQ(trials.size(), 3u);
        EXPECT_TRUE(has(trials[0], Issue::cancelledByOperator));
        EXPECT_FALSE(has(trials[0], Issue::notStarted));
        // The fixture is closed in this Lab, but a trial cancelled before it measured is not
        // marked for that.
        EXPECT_FALSE(has(trials[0], Issue::fixtureNotOpen));
        EXPECT_TRUE(has(trials[1], Issue::notStarted));
    }
}

TEST(PerformanceLabRunController, ALostSessionOrDiagnosticsOffFailsTheTrialAndTheRunGoesOn) {
    struct Case {
        bool diagnosticsOn, sessionLive;
        Issue issue;
    };
    for (const auto& c : {Case{false, true, Issue::diagnosticsOff}, Case{true, false, Issue::noSession}}) {
        Lab lab;
        lab.start("extend.idle");
        lab.controller.ready();
        lab.runTrial();
        lab.controller.ready();
        // The call before ended the wait for trial 2, so this one arrives during the warm-up and
        // leaves it as it is.
        lab.controller.ready();
        lab.tickWhile(Phase::Kind::warmingUp);
        lab.at(lab.clockMs + 2000);  // measuring trial 2
        lab.diagnosticsOn = c.diagnosticsOn;
        lab.sessionLive = c.sessionLive;
        // The loss is noticed at the next tick; changing the members alone moves nothing.
        lab.at(lab.clockMs + 500);
        const auto& trials = lab.controller.completedTrials();
        ASSERT_EQ(trials.size(), 2u);
        EXPECT_EQ(trials[1].status, Status::failed);
        EXPECT_TRUE(has(trials[1], c.issue));
        EXPECT_EQ(lab.controller.phase().kind, Phase::Kind::waitingForOperator);
        // A failed trial is recorded and not repeated: the run goes on to the wait before trial 3.
        EXPECT_EQ(lab.controller.phase().trial, 3);
    }
}

TEST(PerformanceLabRunController, ATrialWithoutNewWindowsForMoreThanTwentySecondsStalls) {
    Lab lab;
    lab.start("extend.idle");
    lab.controller.ready();
    lab.controller.ready();
    lab.at(10000);  // armed; the warm-up's window is not the trial's
    ASSERT_EQ(lab.controller.phase(), Phase::measuring(1, 0, 6));
    // The session goes quiet: its recorder completes no window from now on.
    StreamDiagnosticsRecorder quiet{StreamDiagnosticsSide::sender, lab.diagnosticsSwitch, 1e9};
    // Swapped after arming, so the trial began normally and then sees no new window.
    lab.measured = &quiet;
    // Exactly 20000 ms after arming is still within the limit; one millisecond more stalls the
    // trial.
    lab.at(30000);
    EXPECT_EQ(lab.controller.phase(), Phase::measuring(1, 0, 6));
    lab.at(30001);
    ASSERT_EQ(lab.controller.completedTrials().size(), 1u);
    EXPECT_TRUE(has(lab.controller.completedTrials()[0], Issue::stalled));
    // A stall ends the trial, not the run.
    EXPECT_EQ(lab.controller.phase().trial, 2);
}

TEST(PerformanceLabRunController, DuringTrialPromptsComeDueAndStayUntilTheTrialEnds) {
    Lab lab;
    lab.start("extend.capture-retune");
    lab.controller.ready();
    lab.controller.ready();  // warm-up from 0 to 10 s
    lab.at(10000);
    lab.at(19500);
    EXPECT_TRUE(lab.controller.prompts().empty());
    // Prompts are timed from the arming at 10000 ms, not from the start of the warm-up: the first
    // is due 10 s in, so at 19500 ms, 9.5 s in, it is not there yet.
    lab.at(20000);
    EXPECT_EQ(lab.controller.prompts(), std::vector<std::string>{"Now: change the frame-rate cap to another value."});
    lab.at(35000);
    // The second prompt joined the first and did not replace it, so an operator who looks late
    // still sees both.
    EXPECT_EQ(lab.controller.prompts().size(), 2u);
    lab.tickWhile(Phase::Kind::measuring);
    EXPECT_TRUE(lab.controller.prompts().empty());
}

}  // namespace
}  // namespace velkora
