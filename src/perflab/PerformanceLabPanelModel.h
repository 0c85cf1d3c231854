#pragma once
// What the "Performance Lab" window shows and does, without the widgets: the form (scenario, trials,
// variant, output folder, measured session), its validation and the one message line, the run it began
// and the texts of that run's state, and the synthetic self-test. One model for the process: the window,
// the scripted starts and the settings' button all reach the same run. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/StreamDiagnosticsExport.h"
#include "perflab/PerformanceLabFixtureRecord.h"
#include "perflab/PerformanceLabRunController.h"
#include "perflab/PerformanceLabStartRequest.h"

namespace velkora {

class StreamDiagnosticsRecorder;

class PerformanceLabPanelModel {
public:
    static constexpr const char* kCommitKey = "performanceLabCommit";
    static constexpr const char* kDiagnosticsOffText = "Turn on Streaming Diagnostics first.";
    static constexpr const char* kNoFolderText = "Choose a folder for the run bundle.";
    static constexpr const char* kCannotStartText = "This scenario cannot be started.";
    static constexpr const char* kSelfTestFailedText = "The self-test could not write its bundle.";
    static constexpr const char* kCancelledText = "Cancelled. Trials so far were kept and marked.";
    static constexpr const char* kWriteFailedText = "The run bundle could not be written.";

    // A sender session that has not failed, with its diagnostics recorder.
    struct LiveSession {
        std::string id, name;
        StreamDiagnosticsRecorder* recorder = nullptr;
    };
    struct Services {
        std::function<std::vector<LiveSession>()> liveSessions;  // in the sender controller's order
        std::function<bool()> diagnosticsEnabled;
        std::function<double()> nowMs;
        std::function<double()> nowSeconds;
        StreamDiagnosticsBuildInfo build;
        std::function<std::optional<std::string>()> storedCommit;  // the "performanceLabCommit" default
        std::function<PerformanceLabFixtureMeasuring*()> fixture;   // the fixture while open and visible
        // Starts (true) or stops (false) the 0.5 s tick of an active run.
        std::function<void(bool)> runTimer;
        // The synthetic self-test into a folder: the bundle folder, or none when it failed.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> selfTest;
    };

    PerformanceLabPanelModel(Services services, std::optional<std::filesystem::path> outputParent);

    // The form.
    std::string scenarioID;
    int64_t trials = 3;
    std::string variant;
    std::optional<std::filesystem::path> outputParent;
    std::optional<std::string> sessionID;

    const std::optional<std::string>& message() const { return message_; }
    PerformanceLabRunController* run() const { return run_.get(); }
    bool runActive() const { return run_ && run_->phase().active(); }
    const std::optional<std::filesystem::path>& selfTestFolder() const { return selfTestFolder_; }
    const std::optional<std::string>& commit() const { return commit_; }

    // "Start Run": validates the form and begins the run.
    void startRun();
    // A scripted request: fills the form and begins its run (nothing starts while a run is active); a
    // request for the synthetic scenario runs the self-test instead.
    void apply(const PerformanceLabStartRequest& request);
    void begin(const PerformanceLabRunPlan& plan, const std::optional<std::string>& commit);
    // The timer's tick: advances the run and stops the timer once the run has ended.
    void tick();
    void ready();
    void cancel();
    // "Run Synthetic Self-Test" into the output folder (nothing without one).
    void runSelfTest();

    std::vector<LiveSession> liveSessions() const;
    // The chosen live session's recorder, or the first live session's; none without one.
    StreamDiagnosticsRecorder* currentRecorder() const;

    // The run's state as the window words it: a heading, then the lines under it.
    struct RunText {
        std::string heading;
        bool headingBold = false;
        std::vector<std::string> lines;
    };
    static RunText describe(const PerformanceLabRunController& run);
    // "Warm-up 10 s, then 30 s measured per trial."
    static std::string timingCaption(const PerformanceLabScenario& scenario);

private:
    Services services_;
    std::optional<std::string> message_;
    std::unique_ptr<PerformanceLabRunController> run_;
    std::optional<std::filesystem::path> selfTestFolder_;
    std::optional<std::string> commit_;
};

}  // namespace velkora
