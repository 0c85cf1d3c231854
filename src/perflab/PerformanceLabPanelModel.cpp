/*
 * Turns the form or a scripted request into a run, drives that run from a timer, and words its
 * state for display. Both ways of starting meet in `begin`, which refuses while a run is active,
 * while diagnostics are off or without an output folder. The run controller then does the work;
 * `tick`, `ready` and `cancel` pass calls on to it and do nothing before the first run. Session
 * lists and recorders are fetched from the services at each use and not kept here.
 */
#include "perflab/PerformanceLabPanelModel.h"

#include <variant>

#include "foundation/WireEnum.h"

namespace velkora {

PerformanceLabPanelModel::PerformanceLabPanelModel(Services services, std::optional<std::filesystem::path> parent)
    : outputParent(std::move(parent)), services_(std::move(services)) {
    // `front()` needs a catalog with at least one scenario.
    scenarioID = PerformanceLabScenario::catalog().front().id;
}

void PerformanceLabPanelModel::startRun() {
    message_.reset();
    const auto validated = PerformanceLabRunPlan::validated(scenarioID, trials, variant);
    if (const auto* error = std::get_if<PerformanceLabRunPlan::ValidationError>(&validated)) {
        if (const auto* few = std::get_if<PerformanceLabRunPlan::TooFewTrials>(error))
            message_ = "A run needs at least " + std::to_string(few->minimum) + " trials.";
        else
            message_ = kCannotStartText;
        return;
    }
    // A commit left by an earlier scripted request wins over the stored one.
    auto commit = commit_;
    if (!commit && services_.storedCommit) commit = services_.storedCommit();
    begin(std::get<PerformanceLabRunPlan>(validated), commit);
}

void PerformanceLabPanelModel::apply(const PerformanceLabStartRequest& request) {
    // The synthetic scenario measures no session: asked for by a script it runs the self-test, whose
    // bundle is as synthetic as it says. The form and a run under way are left as they are.
    if (request.plan.synthetic) {
        runSelfTest();
        return;
    }
    scenarioID = request.plan.scenario.id;
    trials = request.plan.trials;
    variant = request.plan.variant.value_or("");
    // Kept for later runs started from the form too; a request without a commit clears it.
    commit_ = request.commit;
    begin(request.plan, request.commit);
}

void PerformanceLabPanelModel::begin(const PerformanceLabRunPlan& plan, const std::optional<std::string>& commit) {
    if (runActive()) return;
    // Called without a check, as an empty function would throw, so this service must be set.
    // `runTimer`, `storedCommit`, `liveSessions` and `selfTest` may be left empty.
    if (!services_.diagnosticsEnabled()) {
        message_ = kDiagnosticsOffText;
        return;
    }
    if (!outputParent) {
        message_ = kNoFolderText;
        return;
    }
    PerformanceLabRunController::Dependencies deps;
    // Asked again at every use, so a change of session during the run is followed.
    deps.recorder = [this] { return currentRecorder(); };
    deps.diagnosticsEnabled = services_.diagnosticsEnabled;
    deps.nowMs = services_.nowMs;
    deps.nowSeconds = services_.nowSeconds;
    deps.build = services_.build;
    deps.commit = commit;
    deps.outputParent = *outputParent;
    deps.fixture = services_.fixture;
    // Destroys the previous run, so a pointer got from `run()` must not be held across a new
    // start. The recorder callback captures `this`, which ties the run to this model's address and
    // lifetime.
    run_ = std::make_unique<PerformanceLabRunController>(std::move(deps));
    run_->start(plan);
    if (services_.runTimer) services_.runTimer(true);
}

void PerformanceLabPanelModel::tick() {
    if (!run_) return;
    run_->tick();
    // The only place that stops the timer: a run that ended through `cancel` or during its start
    // keeps it until the next tick.
    if (!run_->phase().active() && services_.runTimer) services_.runTimer(false);
}

void PerformanceLabPanelModel::ready() {
    if (run_) run_->ready();
}

void PerformanceLabPanelModel::cancel() {
    if (run_) run_->cancel();
}

void PerformanceLabPanelModel::runSelfTest() {
    if (!outputParent || !services_.selfTest) return;
    if (auto folder = services_.selfTest(*outputParent)) {
        selfTestFolder_ = *folder;
        message_.reset();
    } else {
        // The folder of an earlier successful self-test stays available after a failure.
        message_ = kSelfTestFailedText;
    }
}

std::vector<PerformanceLabPanelModel::LiveSession> PerformanceLabPanelModel::liveSessions() const {
    return services_.liveSessions ? services_.liveSessions() : std::vector<LiveSession>{};
}

// A chosen session that is no longer live falls back to the first one, so a run can move to
// another recorder between two calls. Callers must allow for null once no session is left.
StreamDiagnosticsRecorder* PerformanceLabPanelModel::currentRecorder() const {
    const auto sessions = liveSessions();
    if (sessions.empty()) return nullptr;
    for (const auto& session : sessions)
        if (sessionID && session.id == *sessionID) return session.recorder;
    return sessions.front().recorder;
}

PerformanceLabPanelModel::RunText PerformanceLabPanelModel::describe(const PerformanceLabRunController& run) {
    using Kind = PerformanceLabRunPhase::Kind;
    const auto& phase = run.phase();
    RunText text;
    switch (phase.kind) {
    case Kind::waitingForOperator:
        // Without a trial number the steps belong to the set-up before the trials.
        text.heading = phase.trial ? "Before trial " + std::to_string(*phase.trial) + ":" : "Set up:";
        text.headingBold = true;
        for (const auto& step : phase.steps) text.lines.push_back("\u2022 " + step);
        break;
    case Kind::warmingUp:
        text.heading = "Trial " + std::to_string(phase.trial.value_or(0)) + ": warming up, " + std::to_string(phase.remainingSeconds) + " s";
        break;
    case Kind::measuring:
        text.heading = "Trial " + std::to_string(phase.trial.value_or(0)) + ": measuring, window " + std::to_string(phase.windows) +
                       " of " + std::to_string(phase.of);
        text.lines = run.prompts();
        break;
    case Kind::finished:
        text.heading = "Done: " + std::to_string(run.completedTrials().size()) + " trials written.";
        for (const auto& record : run.completedTrials()) {
            std::string line = "Trial " + std::to_string(record.trialIndex) + ": " + std::string(rawValue(record.status));
            if (!record.issues.empty()) {
                line += " (";
                for (size_t i = 0; i < record.issues.size(); ++i) line += (i ? ", " : "") + std::string(rawValue(record.issues[i]));
                line += ")";
            }
            text.lines.push_back(line);
        }
        break;
    case Kind::cancelled: text.heading = kCancelledText; break;
    case Kind::failed: text.heading = kWriteFailedText; break;
    case Kind::idle: break;
    }
    return text;
}

// A window counts as 5 seconds, so 6 windows read as 30 s. The cast drops any fraction of the
// warm-up and avoids the six decimals `std::to_string` gives a double.
std::string PerformanceLabPanelModel::timingCaption(const PerformanceLabScenario& scenario) {
    return "Warm-up " + std::to_string(int64_t(scenario.warmUpSeconds)) + " s, then " + std::to_string(scenario.trialWindows * 5) +
           " s measured per trial.";
}

}  // namespace velkora
