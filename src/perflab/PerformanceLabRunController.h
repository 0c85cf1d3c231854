#pragma once
// One lab run: it leads the operator through the scenario's instructions and, trial by trial, waits for
// Ready, warms up, arms a trial collector, hands it the measured sender recorder's latest completed
// window on every tick until the trial has its windows and the receiver's summaries, and keeps the
// trial's record; after the last trial (or on cancel) it writes the run's bundle. It notices a lost
// session, diagnostics switched off and a stalled measurement. Its owner drives it (Ready, Cancel and a
// tick about every 0.5 s); it schedules nothing, writes no log lines and shows no texts.
// Main thread only; the dependencies are asked again on every use.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/StreamDiagnosticsExport.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "perflab/PerformanceLabFixtureRecord.h"
#include "perflab/PerformanceLabScenario.h"
#include "perflab/PerformanceLabTrialCollector.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace velkora {

class StreamDiagnosticsRecorder;

struct PerformanceLabRunPhase {
    enum class Kind { idle, waitingForOperator, warmingUp, measuring, finished, cancelled, failed };

    Kind kind = Kind::idle;
    // Waiting: the trial about to begin (none: before the run). Warming up and measuring: the trial.
    std::optional<int64_t> trial;
    std::vector<std::string> steps;  // waiting: the instructions to do first
    int64_t remainingSeconds = 0;    // warming up: whole seconds left, rounded up
    int64_t windows = 0, of = 0;     // measuring: windows taken of those asked for
    std::optional<std::filesystem::path> folder;  // finished, cancelled: the bundle written

    bool operator==(const PerformanceLabRunPhase&) const = default;
    // Waiting, warming up or measuring.
    bool active() const { return kind == Kind::waitingForOperator || kind == Kind::warmingUp || kind == Kind::measuring; }

    static PerformanceLabRunPhase waitingForOperator(std::optional<int64_t> trial, std::vector<std::string> steps);
    static PerformanceLabRunPhase warmingUp(int64_t trial, int64_t remainingSeconds);
    static PerformanceLabRunPhase measuring(int64_t trial, int64_t windows, int64_t of);
    static PerformanceLabRunPhase finished(std::filesystem::path folder);
    static PerformanceLabRunPhase cancelled(std::optional<std::filesystem::path> folder);
    static PerformanceLabRunPhase failed();  // the bundle could not be written
};

class PerformanceLabRunController {
public:
    static constexpr double kStallMs = 20000;
    static constexpr double kReceiverWaitMs = 15000;

    struct Dependencies {
        // The sender recorder of the session under test; none while no session streams.
        std::function<StreamDiagnosticsRecorder*()> recorder;
        std::function<bool()> diagnosticsEnabled;
        std::function<double()> nowMs;       // monotonic milliseconds
        std::function<double()> nowSeconds;  // wall clock, seconds since 1970, for the manifest
        StreamDiagnosticsBuildInfo build;
        std::optional<std::string> commit;
        std::filesystem::path outputParent;
        // The fixture window while it is open and visible, else none.
        std::function<PerformanceLabFixtureMeasuring*()> fixture;
    };

    explicit PerformanceLabRunController(Dependencies deps);

    // Begins a run of `plan`: waits for Ready with the scenario's set-up steps. Ignored while a run is active.
    void start(const PerformanceLabRunPlan& plan);
    // The operator's Ready: before the run it begins trial 1, before a trial its warm-up; else nothing.
    void ready();
    void beginTrial(int64_t trial);
    void beginWarmUp();
    // Advances the warm-up or the measurement.
    void tick();
    // Ends an active run, keeping the trials so far and marking the current and the remaining ones.
    void cancel();

    const PerformanceLabRunPhase& phase() const { return phase_; }
    // The instructions now due during the measuring trial.
    const std::vector<std::string>& prompts() const { return prompts_; }
    const std::vector<PerformanceLabTrialRecord>& completedTrials() const { return completedTrials_; }
    const std::optional<PerformanceLabRunPlan>& plan() const { return plan_; }
    // The current trial's collector while it measures.
    const std::optional<PerformanceLabTrialCollector>& collector() const { return collector_; }

private:
    void tickWarmingUp(double now);
    void tickMeasuring(double now);
    // False when the session is gone or diagnostics are off; the trial is then recorded as failed.
    bool sessionHolds(double now);
    std::optional<PerformanceLabFixtureRecord> takeFixtureRecord();
    void updatePrompts(double now);
    void finishTrial(PerformanceLabTrialRecord record);
    std::optional<std::filesystem::path> writeBundle();
    PerformanceLabTrialCollector collectorFor(int64_t trial, double armedAtMs) const;

    Dependencies deps_;
    PerformanceLabRunPhase phase_;
    std::vector<std::string> prompts_;
    std::vector<PerformanceLabTrialRecord> completedTrials_;
    std::optional<PerformanceLabRunPlan> plan_;
    int64_t trialIndex_ = 0;
    std::optional<double> warmUpEndsMs_;
    std::optional<PerformanceLabTrialCollector> collector_;
    bool fixtureMeasuring_ = false;
    // Captured when the trial took its last window: the fixture's result then (itself possibly none).
    std::optional<std::optional<PerformanceLabFixtureRecord>> fixtureAtDone_;
    std::optional<StreamDiagnosticsContext> environmentContext_;
};

}  // namespace velkora
