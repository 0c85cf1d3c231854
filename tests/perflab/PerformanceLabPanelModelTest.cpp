/*
 * Drives the panel's model without a window: Panel supplies its services from plain members that a
 * test changes between calls. The tests follow the form from its checks into a run, through
 * scripted requests that arrive with or without a run under way, and into the texts shown for each
 * phase. Time moves when a test sets clockMs, and the model takes notice at tick(). The self-test
 * is a path of its own that leaves a folder or a message but no run.
 */
#include <gtest/gtest.h>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabPanelModel.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using Model = PerformanceLabPanelModel;
using RunKind = PerformanceLabRunPhase::Kind;

// The service lambdas capture `this`, so a Panel has to stay where it was built; copying or moving
// one would leave its model calling into the old object.
struct Panel {
    testing::TempHome home;
    double clockMs = 0;
    bool diagnosticsOn = true;
    StreamDiagnosticsSwitch diagnosticsSwitch{true};
    StreamDiagnosticsRecorder first{StreamDiagnosticsSide::sender, diagnosticsSwitch, 0};
    StreamDiagnosticsRecorder second{StreamDiagnosticsSide::sender, diagnosticsSwitch, 0};
    // Holds the addresses of the two recorders above, which therefore have to outlive the list.
    std::vector<Model::LiveSession> sessions{{"a", "Tablet A", &first}, {"b", "Tablet B", &second}};
    // Empty until the model first calls runTimer, so a test can tell "never asked" from "asked to
    // stop".
    std::optional<bool> timerRunning;
    std::optional<std::string> storedCommit;
    bool selfTestPasses = true;
    // Declared last, because services() hands out lambdas over the members above and these must
    // exist before the model can call one.
    Model model{services(), home / "runs"};

    Model::Services services() {
        Model::Services s;
        s.liveSessions = [this] { return sessions; };
        s.diagnosticsEnabled = [this] { return diagnosticsOn; };
        s.nowMs = [this] { return clockMs; };
        s.nowSeconds = [] { return 1'767'011'696.0; };
        s.storedCommit = [this] { return storedCommit; };
        s.fixture = [] { return nullptr; };
        s.runTimer = [this](bool on) { timerRunning = on; };
        s.selfTest = [this](const std::filesystem::path& parent) -> std::optional<std::filesystem::path> {
            if (!selfTestPasses) return std::nullopt;
            // Just names the folder and creates nothing, so the tests can check which parent the
            // model passed without touching the disk.
            return parent / "bundle";
        };
        return s;
    }
};

TEST(PerformanceLabPanelModel, TheFormIsCheckedBeforeARunBegins) {
    struct Case {
        std::string scenario;
        int64_t trials;
        bool diagnosticsOn, folder;
        std::optional<std::string> message;  // none: the run begins
    };
    // Each refused case breaks a single rule, so its message is unambiguous. Trials may run from 3
    // to 20: both ends begin a run, while 2 and 21 are refused with different messages.
    for (const auto& c : std::vector<Case>{
             {"extend.idle", 3, true, true, std::nullopt},
             {"extend.idle", 20, true, true, std::nullopt},
             {"extend.idle", 2, true, true, "A run needs at least 3 trials."},
             {"extend.idle", 21, true, true, "This scenario cannot be started."},
             {"nope", 3, true, true, "This scenario cannot be started."},
             {"extend.idle", 3, false, true, "Turn on Streaming Diagnostics first."},
             {"extend.idle", 3, true, false, "Choose a folder for the run bundle."},
         }) {
        Panel panel;
        panel.diagnosticsOn = c.diagnosticsOn;
        if (!c.folder) panel.model.outputParent.reset();
        panel.model.scenarioID = c.scenario;
        panel.model.trials = c.trials;
        panel.model.startRun();
        EXPECT_EQ(panel.model.message(), c.message) << c.scenario << " " << c.trials;
        EXPECT_EQ(panel.model.runActive(), !c.message) << c.scenario << " " << c.trials;
        // A refused start must not touch the timer at all, hence an empty value and not false.
        EXPECT_EQ(panel.timerRunning, c.message ? std::nullopt : std::optional(true));
    }
}

TEST(PerformanceLabPanelModel, AScriptedRequestDuringARunFillsTheFormAndLeavesTheRunAlone) {
    Panel panel;
    panel.model.scenarioID = "extend.idle";
    panel.model.startRun();
    auto* run = panel.model.run();
    ASSERT_TRUE(run);
    // Moves the run past its set-up, so a request that restarted it would show in the phase as
    // well as in the pointer.
    run->ready();
    const auto before = run->phase();
    const auto request = PerformanceLabStartRequest::parse("scenario=mirror.frame-counter;trials=7;variant=b2;commit=ABCDEF0");
    ASSERT_TRUE(request);
    panel.model.apply(*request);
    EXPECT_EQ(panel.model.run(), run);
    EXPECT_EQ(run->phase(), before);
    EXPECT_EQ(run->plan()->scenario.id, "extend.idle");
    EXPECT_EQ(panel.model.scenarioID, "mirror.frame-counter");
    EXPECT_EQ(panel.model.trials, 7);
    EXPECT_EQ(panel.model.variant, "b2");
    // The request's commit was in capitals; the model holds it in lower case.
    EXPECT_EQ(panel.model.commit(), "abcdef0");
    EXPECT_FALSE(panel.model.message());

    // Once the run has ended, the next request starts its own run.
    panel.model.cancel();
    panel.model.tick();
    EXPECT_EQ(panel.timerRunning, false);
    // The ended run can still be described, since the model keeps it until another one starts.
    EXPECT_EQ(Model::describe(*run).heading, "Cancelled. Trials so far were kept and marked.");
    // From here the run is fetched from the model again, because the old pointer need not survive
    // the start of a new run.
    panel.model.apply(*request);
    ASSERT_NE(panel.model.run(), nullptr);
    EXPECT_EQ(panel.model.run()->plan()->trials, 7);
    EXPECT_EQ(panel.model.run()->phase().kind, RunKind::waitingForOperator);
}

// A script asking for the synthetic scenario gets the self-test, never a live run whose bundle would
// call itself synthetic; the form and a run under way stay as they are.
TEST(PerformanceLabPanelModel, AScriptedSyntheticRequestRunsTheSelfTest) {
    const auto request = PerformanceLabStartRequest::parse("scenario=synthetic.self-test;trials=4");
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->plan.synthetic);
    {
        Panel panel;
        panel.model.apply(*request);
        EXPECT_EQ(panel.model.run(), nullptr);
        EXPECT_EQ(panel.timerRunning, std::nullopt);
        EXPECT_EQ(panel.model.selfTestFolder(), panel.home / "runs" / "bundle");
        EXPECT_EQ(panel.model.scenarioID, PerformanceLabScenario::catalog().front().id);
        // The request asked for 4 trials; 3 is the form's own starting value, so nothing was
        // copied into the form.
        EXPECT_EQ(panel.model.trials, 3);
    }
    {
        Panel panel;
        panel.model.scenarioID = "extend.idle";
        panel.model.startRun();
        auto* run = panel.model.run();
        ASSERT_TRUE(run);
        const auto before = run->phase();
        // A failing self-test leaves a message, which proves that it was tried even though a run
        // is active.
        panel.selfTestPasses = false;
        panel.model.apply(*request);
        EXPECT_EQ(panel.model.run(), run);
        EXPECT_EQ(run->phase(), before);
        EXPECT_EQ(run->plan()->scenario.id, "extend.idle");
        EXPECT_EQ(panel.model.message(), "The self-test could not write its bundle.");
    }
}

TEST(PerformanceLabPanelModel, TheMeasuredRecorderIsTheChosenLiveSessionsAskedAnewEachTime) {
    Panel panel;
    EXPECT_EQ(panel.model.currentRecorder(), &panel.first);  // no choice: the first
    panel.model.sessionID = "b";
    EXPECT_EQ(panel.model.currentRecorder(), &panel.second);
    // An ID that matches no session falls back to the first, as an empty choice does. With no
    // sessions left the result is null, so callers have to check it.
    panel.model.sessionID = "gone";
    EXPECT_EQ(panel.model.currentRecorder(), &panel.first);
    panel.sessions.clear();
    EXPECT_EQ(panel.model.currentRecorder(), nullptr);
}

TEST(PerformanceLabPanelModel, TheRunIsWordedByItsPhase) {
    Panel panel;
    panel.model.scenarioID = "mirror.frame-counter";
    panel.model.startRun();
    auto* run = panel.model.run();
    EXPECT_EQ(Model::describe(*run).heading, "Set up:");
    run->ready();
    const auto before = Model::describe(*run);
    EXPECT_EQ(before.heading, "Before trial 1:");
    EXPECT_EQ(before.lines, std::vector<std::string>{"\u2022 Keep hands off both devices while the trial measures."});
    run->ready();
    // The second ready() began the warm-up at 0 ms. At 2500 ms, 7.5 of its 10 s remain, and the
    // text rounds up to 8.
    panel.clockMs = 2500;
    panel.model.tick();
    EXPECT_EQ(Model::describe(*run).heading, "Trial 1: warming up, 8 s");
    panel.clockMs = 10000;
    panel.model.tick();
    // The warm-up ends exactly at 10000 ms. No window of the trial is complete yet, so the count
    // starts at 0.
    EXPECT_EQ(Model::describe(*run).heading, "Trial 1: measuring, window 0 of 6");
    EXPECT_EQ(Model::timingCaption(*PerformanceLabScenario::find("mirror.frame-counter")), "Warm-up 10 s, then 30 s measured per trial.");
}

TEST(PerformanceLabPanelModel, TheSelfTestKeepsItsFolderOrSaysItFailed) {
    Panel panel;
    panel.model.runSelfTest();
    EXPECT_EQ(panel.model.selfTestFolder(), panel.home / "runs" / "bundle");
    panel.selfTestPasses = false;
    panel.model.runSelfTest();
    EXPECT_EQ(panel.model.message(), "The self-test could not write its bundle.");
    // The failure is reported through the message alone; the folder of the last good self-test
    // stays.
    EXPECT_EQ(panel.model.selfTestFolder(), panel.home / "runs" / "bundle");
}

}  // namespace
}  // namespace velkora
