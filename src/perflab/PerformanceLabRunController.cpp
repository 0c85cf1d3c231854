/*
 * Runs a lab session as a state machine whose state is phase_. The operator's calls and the ticks
 * read the phase, and the step they trigger replaces it: waiting, warming up, measuring, then the
 * next trial's wait or the end of the run. Trials end in finishTrial, or in cancel when the
 * operator stops the run, and both store records in completedTrials_, from which writeBundle makes
 * the files. The collector, the warm-up end and the fixture state belong to the current trial,
 * while the environment context is kept for the whole run.
 */
#include "perflab/PerformanceLabRunController.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabRunBundle.h"

namespace velkora {

namespace {
using Kind = PerformanceLabRunPhase::Kind;
using Issue = PerformanceLabTrialIssue;

std::vector<std::string> instructions(const PerformanceLabScenario& scenario, PerformanceLabStepTiming timing) {
    std::vector<std::string> texts;
    for (const auto& step : scenario.stepsAt(timing)) texts.push_back(step.instruction);
    return texts;
}

// The record's issues with `extra` added, each once, in declaration order.
void addIssues(PerformanceLabTrialRecord& record, std::initializer_list<Issue> extra) {
    std::set<Issue> all(record.issues.begin(), record.issues.end());
    all.insert(extra.begin(), extra.end());
    record.issues.assign(all.begin(), all.end());
}
}  // namespace

PerformanceLabRunPhase PerformanceLabRunPhase::waitingForOperator(std::optional<int64_t> trial, std::vector<std::string> steps) {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::waitingForOperator;
    phase.trial = trial;
    phase.steps = std::move(steps);
    return phase;
}

PerformanceLabRunPhase PerformanceLabRunPhase::warmingUp(int64_t trial, int64_t remainingSeconds) {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::warmingUp;
    phase.trial = trial;
    phase.remainingSeconds = remainingSeconds;
    return phase;
}

PerformanceLabRunPhase PerformanceLabRunPhase::measuring(int64_t trial, int64_t windows, int64_t of) {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::measuring;
    phase.trial = trial;
    phase.windows = windows;
    phase.of = of;
    return phase;
}

PerformanceLabRunPhase PerformanceLabRunPhase::finished(std::filesystem::path folder) {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::finished;
    phase.folder = std::move(folder);
    return phase;
}

PerformanceLabRunPhase PerformanceLabRunPhase::cancelled(std::optional<std::filesystem::path> folder) {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::cancelled;
    phase.folder = std::move(folder);
    return phase;
}

PerformanceLabRunPhase PerformanceLabRunPhase::failed() {
    PerformanceLabRunPhase phase;
    phase.kind = Kind::failed;
    return phase;
}

PerformanceLabRunController::PerformanceLabRunController(Dependencies deps) : deps_(std::move(deps)) {}

void PerformanceLabRunController::start(const PerformanceLabRunPlan& plan) {
    if (phase_.active()) return;
    plan_ = plan;
    // Index 0 means that no trial has been reached. A run cancelled at this point has no records,
    // so cancel writes no bundle for it.
    trialIndex_ = 0;
    completedTrials_.clear();
    prompts_.clear();
    environmentContext_.reset();
    collector_.reset();
    warmUpEndsMs_.reset();
    fixtureMeasuring_ = false;
    fixtureAtDone_.reset();
    phase_ = PerformanceLabRunPhase::waitingForOperator(std::nullopt, instructions(plan.scenario, PerformanceLabStepTiming::beforeRun));
}

void PerformanceLabRunController::ready() {
    if (phase_.kind != Kind::waitingForOperator || !plan_) return;
    // A wait without a trial number is the set-up wait that start entered; one with a number was
    // entered by beginTrial, so only the warm-up is left to begin.
    if (!phase_.trial) beginTrial(1);
    else beginWarmUp();
}

void PerformanceLabRunController::beginTrial(int64_t trial) {
    if (!plan_) return;
    trialIndex_ = trial;
    prompts_.clear();
    auto steps = instructions(plan_->scenario, PerformanceLabStepTiming::beforeEachTrial);
    // Without steps to do before each trial nobody has to press Ready here: the next trial warms
    // up as soon as the previous one has been recorded.
    if (steps.empty()) beginWarmUp();
    else phase_ = PerformanceLabRunPhase::waitingForOperator(trial, std::move(steps));
}

void PerformanceLabRunController::beginWarmUp() {
    if (!plan_) return;
    const double seconds = plan_->scenario.warmUpSeconds;
    warmUpEndsMs_ = deps_.nowMs() + 1000 * seconds;
    phase_ = PerformanceLabRunPhase::warmingUp(trialIndex_, int64_t(std::ceil(seconds)));
}

PerformanceLabTrialCollector PerformanceLabRunController::collectorFor(int64_t trial, double armedAtMs) const {
    // Dereferences plan_, so callers must have checked that there is a plan; tick and cancel do so
    // before they get here.
    return PerformanceLabTrialCollector::armed(plan_->scenario, trial, plan_->synthetic, armedAtMs);
}

void PerformanceLabRunController::tick() {
    if (!plan_) return;
    // The clock is read once, so that every comparison within this tick uses the same time, also
    // when the warm-up ends and measuring starts in one tick.
    const double now = deps_.nowMs();
    if (phase_.kind == Kind::warmingUp) tickWarmingUp(now);
    else if (phase_.kind == Kind::measuring) tickMeasuring(now);
}

void PerformanceLabRunController::tickWarmingUp(double now) {
    if (!warmUpEndsMs_) return;
    // When this returns false the trial has already been finished, and phase_ may belong to the
    // next trial or to the end of the run. Return without touching it.
    if (!sessionHolds(now)) return;
    // A 10 s warm-up begun at 5000 ms ends at 15000. A tick at 12600 has 2.4 s left and shows 3; a
    // tick at 15400 arms the collector with 15000.
    if (now >= *warmUpEndsMs_) {
        // Armed at the planned end of the warm-up, however late this tick comes.
        collector_ = collectorFor(trialIndex_, *warmUpEndsMs_);
        if (auto* fixture = deps_.fixture ? deps_.fixture() : nullptr) {
            fixture->startMeasuring();
            // Remembers that this trial started a fixture, so that stopMeasuring is called only
            // after a startMeasuring.
            fixtureMeasuring_ = true;
        }
        phase_ = PerformanceLabRunPhase::measuring(trialIndex_, 0, plan_->scenario.trialWindows);
        // Measures in the same tick instead of waiting for the next one. This call may replace the
        // phase set just above, so nothing may follow it but the return.
        tickMeasuring(now);
        return;
    }
    phase_ = PerformanceLabRunPhase::warmingUp(trialIndex_, int64_t(std::ceil((*warmUpEndsMs_ - now) / 1000)));
}

void PerformanceLabRunController::tickMeasuring(double now) {
    if (!collector_) return;
    if (!sessionHolds(now)) return;
    auto* recorder = deps_.recorder();
    collector_->ingest(recorder ? recorder->latestCompletedWindow(now) : std::nullopt, now);
    // The run's environment comes from the first window that any of its trials takes; later trials
    // leave it as it is.
    if (!environmentContext_ && !collector_->windows.empty()) environmentContext_ = collector_->windows.front().snapshot.context;
    updatePrompts(now);

    const int64_t taken = int64_t(collector_->windows.size());
    const int64_t wanted = plan_->scenario.trialWindows;
    // The outer optional marks that this step has run. It is set even when there is no fixture
    // result, so the fixture is stopped once per trial and not again on the ticks that wait for
    // the receiver.
    if (taken >= wanted && !fixtureAtDone_) {
        // The fixture's measured time ends with the trial's last window, not with the wait for the receiver.
        std::optional<PerformanceLabFixtureRecord> result;
        if (fixtureMeasuring_) {
            fixtureMeasuring_ = false;
            if (auto* fixture = deps_.fixture ? deps_.fixture() : nullptr) result = fixture->stopMeasuring();
        }
        fixtureAtDone_ = result;
    }
    // A stall counts only while windows are still missing. With the last progress at 30000 ms, a
    // tick at 50000 still waits and one at 50001 ends the trial.
    if (taken < wanted && now - collector_->lastProgressMs > kStallMs) {
        collector_->issues.insert(Issue::stalled);
        finishTrial(collector_->makeTrialRecord(std::nullopt, takeFixtureRecord()));
        return;
    }
    if (taken >= wanted && collector_->doneAtMs) {
        // A receiver that reports no markers is not waited for. For one that does, the trial ends
        // when it has moved on or the wait runs out: done at 80000 ms, the trial ends at the
        // latest on the first tick from 95000 on.
        const bool receiverDone = !collector_->receiverReportsMarkers || collector_->receiverMovedOn ||
                                  now - *collector_->doneAtMs >= kReceiverWaitMs;
        if (receiverDone) {
            finishTrial(collector_->makeTrialRecord(std::nullopt, takeFixtureRecord()));
            return;
        }
    }
    phase_ = PerformanceLabRunPhase::measuring(trialIndex_, taken, wanted);
}

bool PerformanceLabRunController::sessionHolds(double now) {
    const bool enabled = deps_.diagnosticsEnabled();
    if (enabled && deps_.recorder()) return true;
    // During the warm-up there is no collector yet, so one is armed now just to give the failed
    // trial a record. The failure ends this trial and not the run: finishTrial goes on to the next
    // one.
    auto collector = collector_ ? *collector_ : collectorFor(trialIndex_, now);
    collector.issues.insert(enabled ? Issue::noSession : Issue::diagnosticsOff);
    collector_ = collector;
    finishTrial(collector.makeTrialRecord(PerformanceLabTrialStatus::failed, takeFixtureRecord()));
    return false;
}

std::optional<PerformanceLabFixtureRecord> PerformanceLabRunController::takeFixtureRecord() {
    // The result captured at the last window comes first. Otherwise a fixture that still measures
    // is stopped here, as when a trial stalls, fails or is cancelled early. Both ways clear their
    // state, so the next trial can't inherit this result.
    if (fixtureAtDone_) {
        auto result = *fixtureAtDone_;
        fixtureAtDone_.reset();
        return result;
    }
    if (fixtureMeasuring_) {
        fixtureMeasuring_ = false;
        if (auto* fixture = deps_.fixture ? deps_.fixture() : nullptr) return fixture->stopMeasuring();
    }
    return std::nullopt;
}

void PerformanceLabRunController::updatePrompts(double now) {
    // Seconds count from the end of the warm-up. The list is rebuilt on each measuring tick, so a
    // step due at second 10 appears from then on and stays until the trial ends.
    const double elapsed = (now - collector_->armedAtMs) / 1000;
    prompts_.clear();
    for (const auto& step : plan_->scenario.stepsAt(PerformanceLabStepTiming::duringTrial))
        if (step.atSecond.value_or(0) <= elapsed) prompts_.push_back(step.instruction);
}

void PerformanceLabRunController::finishTrial(PerformanceLabTrialRecord record) {
    if (!record.fixture && !plan_->synthetic) addIssues(record, {Issue::fixtureNotOpen});
    completedTrials_.push_back(std::move(record));
    collector_.reset();
    warmUpEndsMs_.reset();
    prompts_.clear();
    if (trialIndex_ < plan_->trials) {
        beginTrial(trialIndex_ + 1);
        return;
    }
    if (auto folder = writeBundle()) phase_ = PerformanceLabRunPhase::finished(*folder);
    else phase_ = PerformanceLabRunPhase::failed();
}

void PerformanceLabRunController::cancel() {
    if (!phase_.active() || !plan_) return;
    const double now = deps_.nowMs();
    if (trialIndex_ >= 1) {
        // Must be read before phase_ changes. A trial cancelled during its warm-up counts as
        // begun; only one still waiting for Ready is marked as not started.
        const bool notBegun = phase_.kind == Kind::waitingForOperator;
        auto collector = collector_ ? *collector_ : collectorFor(trialIndex_, now);
        auto record = collector.makeTrialRecord(PerformanceLabTrialStatus::cancelled, takeFixtureRecord());
        if (notBegun) addIssues(record, {Issue::cancelledByOperator, Issue::notStarted});
        else addIssues(record, {Issue::cancelledByOperator});
        completedTrials_.push_back(std::move(record));
        // The bundle accounts for every planned trial: a run of 5 cancelled in trial 3 gets
        // cancelled records for 3, 4 and 5 beside the two kept before.
        for (int64_t later = trialIndex_ + 1; later <= plan_->trials; ++later) {
            auto laterRecord = collectorFor(later, now).makeTrialRecord(PerformanceLabTrialStatus::cancelled, std::nullopt);
            addIssues(laterRecord, {Issue::cancelledByOperator, Issue::notStarted});
            completedTrials_.push_back(std::move(laterRecord));
        }
    }
    collector_.reset();
    std::optional<std::filesystem::path> folder;
    if (!completedTrials_.empty()) folder = writeBundle();
    // Also reached when the bundle could not be written; the phase is then cancelled without a
    // folder, not failed.
    phase_ = PerformanceLabRunPhase::cancelled(folder);
}

std::optional<std::filesystem::path> PerformanceLabRunController::writeBundle() {
    PerformanceLabEnvironment environment;
    environment.sender = deps_.build;
    if (deps_.commit) environment.commit = PerformanceLabEnvironment::normalizedCommit(*deps_.commit);
    environment.context = environmentContext_;
    const auto manifest = PerformanceLabRunManifest::make(*plan_, deps_.nowSeconds(), std::move(environment), completedTrials_);
    // The folder's name comes from the manifest, so the manifest has to be made first. If the
    // write fails later, the new folder stays on disk but the caller gets none.
    auto folder = PerformanceLabRunBundle::makeRunFolder(deps_.outputParent, manifest.folderName());
    if (!folder) return std::nullopt;
    if (!PerformanceLabRunBundle::write(manifest, completedTrials_, *folder)) return std::nullopt;
    return *folder;
}

}  // namespace velkora
