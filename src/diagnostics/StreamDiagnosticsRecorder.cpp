/*
 * Gathers timings, counts and gauges into one open window, closes it when kWindowMs has passed and
 * reads the latest closed one back as a snapshot. A typical report checks the switch, then holds a
 * Report, which locks lock_, rolls the window and takes a due resource sample on the way out.
 * Windows move on only when a call brings a new nowMs, so a quiet recorder closes them late.
 * Colour reports go to colourStore_ first and reach the window through addCount. The lock is not
 * recursive: code that holds it must use helpers such as bumpCounter and markStage, not another
 * public report.
 */
#include "diagnostics/StreamDiagnosticsRecorder.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace velkora {
namespace {

constexpr uint32_t kSeriesIDLimit = 999'999;

uint64_t uptimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ULL + uint64_t(ts.tv_nsec);
}

// 1...999,999, uniform: draws above the largest multiple of the range are drawn again.
uint32_t randomSeriesID() {
    // The bound is 4,293,995,706, which is 4,294 times the range, so each remainder is equally
    // likely. A draw of 0 gives 1 and a draw of 999,998 gives 999,999.
    constexpr uint32_t bound = UINT32_MAX - UINT32_MAX % kSeriesIDLimit;
    for (;;) {
        uint32_t value = 0;
        // An interrupted or failed call is simply repeated, so the function returns only with a
        // full random value.
        if (getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) continue;
        if (value < bound) return value % kSeriesIDLimit + 1;
    }
}

}  // namespace

// The presenter methods read this same monotonic clock themselves and pass it to rollWindow. The
// nowMs given to the other methods must therefore come from it too, or windows would close at the
// wrong time.
double diagnosticsNowMs() { return double(uptimeNs()) / 1'000'000.0; }

// Takes over the switch's present epoch, so that the first report does not mistake it for a fresh
// enable and reopen the window. A series ID given by the caller is used as it is.
StreamDiagnosticsRecorder::StreamDiagnosticsRecorder(StreamDiagnosticsSide side, StreamDiagnosticsSwitch& diagnosticsSwitch,
                                                     double nowMs, std::shared_ptr<StreamDiagnosticsResourceSampler> sampler,
                                                     std::optional<uint32_t> seriesID)
    : side_(side), switch_(diagnosticsSwitch), sampler_(std::move(sampler)), current_(nowMs), seenEnableEpoch_(diagnosticsSwitch.enableEpoch()),
      seriesID_(seriesID.value_or(randomSeriesID())), originMs_(nowMs) {}

// Draws until the number differs from the current one, so two sessions in a row cannot share an
// ID. It reads seriesID_, so the lock must be held.
uint32_t StreamDiagnosticsRecorder::drawSeriesID() const {
    for (;;)
        if (const uint32_t id = randomSeriesID(); id != seriesID_) return id;
}

// Scope of one report. The constructor locks and then rolls, so the event that finds a window
// expired is counted in the new one. The destructor body runs before lock_ is destroyed, so the
// sampling step still has the lock to release and take back.
class StreamDiagnosticsRecorder::Report {
public:
    Report(StreamDiagnosticsRecorder& recorder, double nowMs) : recorder_(recorder), lock_(recorder.lock_) {
        recorder.rollWindow(nowMs);
    }
    ~Report() { recorder_.sampleIfDue(lock_); }

private:
    StreamDiagnosticsRecorder& recorder_;
    std::unique_lock<std::mutex> lock_;
};

void StreamDiagnosticsRecorder::sampleIfDue(std::unique_lock<std::mutex>& lock) {
    // The flag is cleared while the lock is still held, so a second thread arriving during the
    // sampling does not take the same sample again.
    if (!std::exchange(needsResourceSample_, false) || !sampler_) return;
    // The sampler runs without the lock so that a slow reading does not hold up other reporters.
    // State may have changed by the time the lock is back, so callers must not carry values read
    // earlier across this call.
    lock.unlock();
    auto sample = sampler_->sample();
    lock.lock();
    resources_ = std::move(sample);
}

// --- window bookkeeping (lock held) ---

std::optional<uint64_t> StreamDiagnosticsRecorder::peerWindowSequence() const {
    if (!peer_ || !peer_->windowSequence) return std::nullopt;
    const double sequence = *peer_->windowSequence;
    // The number came from the other device, so a value that is not finite or is negative is
    // refused before the cast, which would be undefined for it.
    if (!std::isfinite(sequence) || sequence < 0) return std::nullopt;
    // Rounds down and caps: 41.7 gives 41, and 2,000,000 gives 1,000,000.
    return uint64_t(std::floor(std::min(sequence, 1'000'000.0)));
}

// Discards what the open window holds. The peer's sequence is noted at this moment so that the
// finished window can tell which peer window it began alongside.
void StreamDiagnosticsRecorder::reopenCurrent(double nowMs) {
    current_.reset(nowMs);
    currentStartPeerSequence_ = peerWindowSequence();
}

void StreamDiagnosticsRecorder::rollWindow(double nowMs) {
    // A summary not renewed for more than two window lengths is dropped, so a silent peer does not
    // go on supporting verdicts. This comes before any reopening, which would otherwise note the
    // stale sequence.
    if (peerUpdatedMs_ && nowMs - *peerUpdatedMs_ > 2 * kWindowMs) {
        peer_.reset();
        peerUpdatedMs_.reset();
    }
    // A new epoch means that diagnostics were switched on again. Marks, the last round trip and a
    // pending restart are forgotten, or the time spent switched off would be recorded as one huge
    // interval.
    if (const uint64_t epoch = switch_.enableEpoch(); epoch != seenEnableEpoch_) {
        seenEnableEpoch_ = epoch;
        clearMarks();
        lastRTTMs_.reset();
        pendingRestartFromMs_.reset();
        reopenCurrent(nowMs);
        return;
    }
    if (nowMs - current_.startMs >= kWindowMs) {
        // The closed window has to be copied out before reopenCurrent clears it and replaces its
        // start sequence.
        ++completedSequence_;
        completed_ = current_;
        // Keeps the real length, since a window closes at the first call after its time is up.
        // With a length of 5,000 ms and nothing reported until 7,300 ms, it lasts 7.3 s, and the
        // rates are divided by that.
        completedDurationMs_ = nowMs - current_.startMs;
        completedStartPeerSequence_ = currentStartPeerSequence_;
        reopenCurrent(nowMs);
        // Only sets a flag: the sample needs the lock released, which cannot be done in the middle
        // of a roll.
        if (sampler_) needsResourceSample_ = true;
    }
}

// The first mark of a stage only sets the starting point; from the second on the distance is
// recorded. Marks outlive a window roll, so an interval that crosses the boundary counts in the
// window where it ends.
void StreamDiagnosticsRecorder::markStage(Stage stage, double nowMs) {
    auto& mark = lastMarkMs_[size_t(stage)];
    if (mark) current_.recordInterval(stage, nowMs - *mark);
    mark = nowMs;
}

// Adds to the window and to the session at once. The session's total survives when a window is
// reopened.
void StreamDiagnosticsRecorder::bumpCounter(Counter counter, int64_t amount) {
    current_.counters[size_t(counter)] += amount;
    session_[size_t(counter)] += amount;
}

// Does nothing unless a generation change left a starting time. That time is used once, so only
// the first submission or arrival after a restart is measured.
void StreamDiagnosticsRecorder::closeRestartGap(Stage stage, double nowMs) {
    if (!pendingRestartFromMs_) return;
    current_.histogram(stage).record(nowMs - *pendingRestartFromMs_);
    pendingRestartFromMs_.reset();
}

// --- reports ---

void StreamDiagnosticsRecorder::addCount(Counter counter, int64_t amount, double nowMs) {
    // The switch is tested before the lock is taken, so a report costs next to nothing while
    // diagnostics are off.
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    bumpCounter(counter, amount);
}

void StreamDiagnosticsRecorder::recordCaptureFrame(CaptureStatus status, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    switch (status) {
    case CaptureStatus::complete:
        bumpCounter(Counter::captureComplete, 1);
        // Only complete frames are marked. With complete frames at 0 and 33 ms and an idle one at
        // 16 ms, one interval of 33 ms is recorded.
        markStage(Stage::captureInterval, nowMs);
        break;
    case CaptureStatus::idle: bumpCounter(Counter::captureIdle, 1); break;
    case CaptureStatus::other: bumpCounter(Counter::captureOtherStatus, 1); break;
    }
}

void StreamDiagnosticsRecorder::recordSubmission(uint64_t generation, SubmissionKind kind,
                                                 std::optional<double> captureSeconds, double hostNowSeconds,
                                                 int64_t framesInFlight, double nowMs) {
    if (!switch_.isEnabled()) return;
    // Must come before the Report below, because it takes the same lock itself. It must also
    // precede closeRestartGap, since it sets the time from which the restart gap is measured.
    noteGeneration(generation, nowMs);
    Report report(*this, nowMs);
    closeRestartGap(Stage::restartSubmitGap, nowMs);
    // The kind is used as an offset from submitLive, so the submit counters must stay next to each
    // other and in the order of SubmissionKind.
    bumpCounter(Counter(size_t(Counter::submitLive) + size_t(kind)), 1);
    if (captureSeconds && std::isfinite(*captureSeconds) && *captureSeconds > 0) {
        // Capture times are compared as whole microseconds, 1.5 s being 1,500,000, which avoids
        // comparing floating point values. Only the previous known key is kept, so a picture
        // counts as duplicate only when it directly follows itself.
        const auto key = int64_t(std::llround(*captureSeconds * 1'000'000));
        bumpCounter(lastSourceKey_ == key ? Counter::submitDuplicate : Counter::submitSourceUnique, 1);
        lastSourceKey_ = key;
        // Both times must be seconds of the same clock: captured at 10.000 and submitted at 10.020
        // gives an age of 20 ms.
        current_.histogram(Stage::sourceAgeAtSubmit).record((hostNowSeconds - *captureSeconds) * 1000);
    } else {
        // A missing, non-finite or non-positive capture time cannot be compared. The last key
        // stays as it is for the next submission that has one.
        bumpCounter(Counter::submitUniquenessUnknown, 1);
    }
    current_.gauges[size_t(DiagnosticsGauge::encodePending)].record(double(framesInFlight));
    markStage(Stage::submitInterval, nowMs);
}

void StreamDiagnosticsRecorder::recordEncodeOutput(double submittedMs, EncodeOutcome outcome, int64_t bytes,
                                                   bool syncSample, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    // The time is recorded for every outcome, so the stage's count also includes stale and failed
    // outputs.
    current_.histogram(Stage::encode).record(nowMs - submittedMs);
    switch (outcome) {
    case EncodeOutcome::success:
        bumpCounter(Counter::encodeCompleted, 1);
        bumpCounter(Counter::encodeBytes, bytes);
        if (syncSample) bumpCounter(Counter::encodeKeyframes, 1);
        break;
    case EncodeOutcome::stale:
        // Stale output did pass through the encoder and counts as completed, but its bytes and
        // keyframe flag are not counted.
        bumpCounter(Counter::encodeCompleted, 1);
        bumpCounter(Counter::encodeStaleDiscarded, 1);
        break;
    case EncodeOutcome::failed: bumpCounter(Counter::encodeFailed, 1); break;
    }
}

void StreamDiagnosticsRecorder::recordSendCompletion(double handedOverMs, bool success, int64_t framedBytes,
                                                     double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    // Failed sends are timed as well; their bytes are left out, so the payload rate covers
    // successful sends only.
    current_.histogram(Stage::send).record(nowMs - handedOverMs);
    if (success) {
        bumpCounter(Counter::sendCompleted, 1);
        bumpCounter(Counter::sendBytes, framedBytes);
    } else {
        bumpCounter(Counter::sendErrors, 1);
    }
}

void StreamDiagnosticsRecorder::sampleGauge(DiagnosticsGauge gauge, double value, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    current_.gauges[size_t(gauge)].record(value);
}

void StreamDiagnosticsRecorder::recordComposite(double composeStartMs, bool staticResend, int64_t tiles,
                                                int64_t floats, int64_t dimmedTiles, int64_t tilesWithFrame,
                                                std::optional<double> readBackShare, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    // A static resend is timed and marked like any other composite, so its counter is a share of
    // windowComposites and not an addition to it.
    current_.histogram(Stage::compose).record(nowMs - composeStartMs);
    bumpCounter(Counter::windowComposites, 1);
    if (staticResend) bumpCounter(Counter::windowStaticResends, 1);
    markStage(Stage::composeInterval, nowMs);
    auto& gauges = current_.gauges;
    gauges[size_t(DiagnosticsGauge::windowTiles)].record(double(tiles));
    gauges[size_t(DiagnosticsGauge::windowFloats)].record(double(floats));
    gauges[size_t(DiagnosticsGauge::windowDimmedTiles)].record(double(dimmedTiles));
    gauges[size_t(DiagnosticsGauge::windowTilesWithFrame)].record(double(tilesWithFrame));
    // The gauge holds percent: a share of 0.25 is stored as 25. With no share given nothing is
    // recorded, which keeps zeros out of the mean.
    if (readBackShare) gauges[size_t(DiagnosticsGauge::windowReadBackShare)].record(100 * *readBackShare);
}

// For durations the caller has already measured. It sets no mark, so it neither needs nor affects
// the interval of the stage.
void StreamDiagnosticsRecorder::recordStageValue(Stage stage, double durationMs, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    current_.histogram(stage).record(durationMs);
}

void StreamDiagnosticsRecorder::recordFrameArrival(int64_t bytes, std::optional<double> wireSubmitToSendMs,
                                                   std::optional<double> mappedSubmitToReceiveMs, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    // The old generation's last arrival must be used up here, before markStage starts the
    // intervals of the new one.
    closeRestartGap(Stage::restartArrivalGap, nowMs);
    bumpCounter(Counter::arrivalFrames, 1);
    bumpCounter(Counter::arrivalBytes, bytes);
    markStage(Stage::arrivalInterval, nowMs);
    // The two clock-based delays are recorded only when the caller has them, so their stages may
    // hold fewer samples than there were arrivals.
    if (wireSubmitToSendMs) current_.histogram(Stage::wireSubmitToSend).record(*wireSubmitToSendMs);
    if (mappedSubmitToReceiveMs) current_.histogram(Stage::mappedSubmitToReceive).record(*mappedSubmitToReceiveMs);
}

void StreamDiagnosticsRecorder::recordPresentationEnqueue(double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    bumpCounter(Counter::presentationEnqueued, 1);
    markStage(Stage::presentationEnqueueInterval, nowMs);
}

void StreamDiagnosticsRecorder::markFrameIDUnique(double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    markStage(Stage::frameIDUniqueInterval, nowMs);
}

void StreamDiagnosticsRecorder::recordRTT(double roundTripMs, double nowMs) {
    // A value that is not finite is refused up front: once in the running jitter it would never
    // leave it.
    if (!switch_.isEnabled() || !std::isfinite(roundTripMs)) return;
    Report report(*this, nowMs);
    current_.histogram(Stage::rtt).record(roundTripMs);
    ++rttSamples_;
    if (lastRTTMs_) {
        const double jitter = rttJitter_.value_or(0);
        // Moves the jitter a sixteenth of the way to the newest change. Round trips of 20 and then
        // 36 ms give 16 / 16 = 1 ms; another 36 gives 1 - 1 / 16 = 0.9375 ms.
        rttJitter_ = jitter + (std::fabs(roundTripMs - *lastRTTMs_) - jitter) / 16;
    }
    lastRTTMs_ = roundTripMs;
}

// Returns the start time as a token to be handed back to finishPresenterItem. While diagnostics
// are off there is no token and nothing is counted, so the pair stays balanced.
std::optional<uint64_t> StreamDiagnosticsRecorder::beginPresenterItem() {
    if (!switch_.isEnabled()) return std::nullopt;
    const uint64_t start = std::max<uint64_t>(uptimeNs(), 1);
    Report report(*this, double(start) / 1'000'000.0);
    ++presenterInFlight_;
    // Recorded after the increment, so the depth includes the item itself: a lone item gives 1.
    current_.gauges[size_t(DiagnosticsGauge::presenterQueueDepth)].record(double(presenterInFlight_));
    return start;
}

void StreamDiagnosticsRecorder::finishPresenterItem(std::optional<uint64_t> startNs) {
    if (!startNs) return;
    // The time is read before waiting for the lock, so that contention here is not counted as
    // queue age.
    const uint64_t now = uptimeNs();
    const bool on = switch_.isEnabled();
    std::unique_lock lock(lock_);
    // The item is counted off even if diagnostics were switched off after it began; otherwise the
    // depth would stay one too high. It is not allowed below zero.
    presenterInFlight_ = std::max<int64_t>(presenterInFlight_ - 1, 0);
    if (!on) return;
    const double nowMs = double(now) / 1'000'000.0;
    rollWindow(nowMs);
    // No Report is used here because the count has to change before the switch is considered, so
    // the roll and the sampling are done by hand.
    sampleIfDue(lock);
    current_.histogram(Stage::presenterQueueAge).record((double(now) - double(*startNs)) / 1'000'000.0);
}

void StreamDiagnosticsRecorder::noteGeneration(uint64_t generation, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    noteGenerationLocked(generation, nowMs);
}

void StreamDiagnosticsRecorder::noteGenerationLocked(uint64_t generation, double nowMs) {
    // Repeating the current generation changes nothing, so recordSubmission can pass it with each
    // frame.
    if (generation_ == generation) return;
    // The first generation is merely remembered. There is nothing to restart from, and what the
    // window has gathered is kept.
    if (!generation_) {
        generation_ = generation;
        return;
    }
    generation_ = generation;
    const Stage restartFrom = side_ == StreamDiagnosticsSide::sender ? Stage::submitInterval : Stage::arrivalInterval;
    // The mark must be saved before clearMarks. With the last submission at 1,000 ms and the first
    // of the new generation at 1,400, the restart gap is 400 ms and no ordinary interval is
    // recorded. If a second change comes before any submission there is no mark, and the earlier
    // starting time remains.
    if (const auto mark = lastMarkMs_[size_t(restartFrom)]) pendingRestartFromMs_ = mark;
    clearMarks();
    lastSourceKey_.reset();
    reopenCurrent(nowMs);
    // Counted after the reopening, which would otherwise wipe it from the window.
    bumpCounter(Counter::generationResets, 1);
}

void StreamDiagnosticsRecorder::updateContext(const StreamDiagnosticsContext& facts, double nowMs) {
    if (!switch_.isEnabled()) return;
    Report report(*this, nowMs);
    const auto previousRoute = context_.route;
    // On the sender, facts replace the whole context except the presentation path and the clock
    // state, which are carried over.
    if (side_ == StreamDiagnosticsSide::sender) {
        const auto presentationPath = context_.presentationPath;
        const auto clockOffsetKnown = context_.clockOffsetKnown;
        context_ = facts;
        context_.presentationPath = presentationPath;
        context_.clockOffsetKnown = clockOffsetKnown;
    } else {
        // On the receiver only these fields are taken from facts; the rest of the context keeps
        // its values.
        context_.route = facts.route;
        context_.pathExpensive = facts.pathExpensive;
        context_.pathConstrained = facts.pathConstrained;
        context_.presentationPath = facts.presentationPath;
        context_.clockOffsetKnown = facts.clockOffsetKnown;
    }
    // Leaving an unknown route is not a change, but going from a known one to unknown is. A known
    // route lost and found again therefore counts once.
    if (previousRoute != DiagnosticsRouteClass::unknown && previousRoute != context_.route)
        bumpCounter(Counter::routeChanges, 1);
}

void StreamDiagnosticsRecorder::setPeerSummary(const StreamDiagnosticsPeerSummary& summary, double nowMs) {
    if (!switch_.isEnabled()) return;
    // Takes the lock without rolling the window. The arrival time stored here is what rollWindow
    // uses to let the summary expire.
    std::lock_guard guard(lock_);
    peer_ = summary;
    peerUpdatedMs_ = nowMs;
}

void StreamDiagnosticsRecorder::recordAdaptiveDecision(StreamDiagnosticsAdaptiveDecision decision) {
    if (!switch_.isEnabled()) return;
    std::lock_guard guard(lock_);
    double seconds = 0;
    if (std::isfinite(decision.atSeconds)) {
        // Turns the time into seconds since the session began, at one decimal. With the origin at
        // 1,000 ms, a decision at 3.26 s becomes 2,260 ms and is kept as 2.3. Earlier or
        // non-finite times become 0.
        const double sinceOrigin = std::max(decision.atSeconds * 1000 - originMs_, 0.0);
        seconds = std::round(sinceOrigin / 100) / 10;
    }
    decision.atSeconds = seconds;
    adaptiveDecisions_.push_back(std::move(decision));
    // Removes from the front, so the newest kAdaptiveDecisionLimit decisions remain in their
    // order.
    if (adaptiveDecisions_.size() > kAdaptiveDecisionLimit)
        adaptiveDecisions_.erase(adaptiveDecisions_.begin(),
                                 adaptiveDecisions_.end() - std::ptrdiff_t(kAdaptiveDecisionLimit));
}

// --- session and reading ---

void StreamDiagnosticsRecorder::resetSession(double nowMs) {
    // Runs whether or not diagnostics are on. The completed sequence goes on counting under the
    // new series ID, and presenterInFlight_ is left alone because items already begun will still
    // be handed back.
    std::lock_guard guard(lock_);
    current_.reset(nowMs);
    completed_.reset();
    completedDurationMs_ = 0;
    seriesID_ = drawSeriesID();
    currentStartPeerSequence_.reset();
    completedStartPeerSequence_.reset();
    pendingRestartFromMs_.reset();
    rttSamples_ = 0;
    originMs_ = nowMs;
    session_.fill(0);
    clearMarks();
    lastSourceKey_.reset();
    lastRTTMs_.reset();
    rttJitter_.reset();
    peer_.reset();
    peerUpdatedMs_.reset();
    generation_.reset();
    resources_.reset();
    colourStore_.reset();
    needsResourceSample_ = false;
    context_ = {};
    adaptiveDecisions_.clear();
}

// Works with the switch off too. Rolling first means that a window whose time is up is reported as
// complete, even if no event has arrived since.
StreamDiagnosticsSnapshot StreamDiagnosticsRecorder::snapshot(double nowMs) {
    std::unique_lock lock(lock_);
    rollWindow(nowMs);
    sampleIfDue(lock);  // the sample of a window just completed belongs in this snapshot
    return makeSnapshot(nowMs);
}

std::optional<StreamDiagnosticsCompletedWindow> StreamDiagnosticsRecorder::latestCompletedWindow(double nowMs) {
    std::unique_lock lock(lock_);
    rollWindow(nowMs);
    sampleIfDue(lock);
    // Until a first window has closed there is nothing to return; unlike snapshot, this method
    // does not fall back on the open one.
    if (!completed_) return std::nullopt;
    StreamDiagnosticsCompletedWindow window;
    window.sequence = completedSequence_;
    window.startMs = completed_->startMs;
    window.durationMs = completedDurationMs_;
    window.histograms = completed_->histograms;
    // With completed_ set, the snapshot is built from that same window, so it agrees with the
    // histograms copied above.
    window.snapshot = makeSnapshot(nowMs);
    if (peer_) window.peerUpdatedMs = peerUpdatedMs_;
    return window;
}

StreamDiagnosticsSnapshot StreamDiagnosticsRecorder::makeSnapshot(double nowMs) const {
    StreamDiagnosticsSnapshot out;
    // The latest completed window is preferred, and the open one is used only before the first has
    // closed. Session totals, context, peer and resources below are the present ones and can be
    // newer than the window.
    const DiagnosticsWindow& window = completed_ ? *completed_ : current_;
    out.side = side_;
    if (completed_) {
        out.windowSeconds = completedDurationMs_ / 1000;
        out.windowIsPartial = false;
        out.windowSequence = completedSequence_;
        out.peerWindowSequenceAtStart = completedStartPeerSequence_;
    } else {
        out.windowSeconds = std::max(nowMs - current_.startMs, 0.0) / 1000;
        out.windowIsPartial = true;
    }
    out.stages.reserve(kDiagnosticsStageCount);
    for (size_t i = 0; i < kDiagnosticsStageCount; ++i) {
        const auto stage = Stage(i);
        const auto& histogram = window.histograms[i];
        StreamDiagnosticsStageSummary summary;
        summary.id = StreamDiagnosticsMetricDefinition::forStage(stage).id;
        summary.count = histogram.count;
        // A window read at the instant it opened has a length of zero, so its rates are given as 0
        // and not divided.
        summary.ratePerSecond = out.windowSeconds > 0 ? double(histogram.count) / out.windowSeconds : 0;
        // An empty histogram has no percentile and shows 0; readers have to look at count to tell
        // that from a measured zero.
        summary.p50 = histogram.percentile(0.5).value_or(0);
        summary.p95 = histogram.percentile(0.95).value_or(0);
        summary.p99 = histogram.percentile(0.99).value_or(0);
        summary.max = histogram.max;
        summary.mean = histogram.count >= 1 ? histogram.sum / double(histogram.count) : 0;
        // Other stages keep their gap fields unset, which stageRows reads as having no gaps to
        // note.
        if (isIntervalStage(stage)) {
            summary.gapsOver100ms = window.gaps[i][0];
            summary.gapsOver250ms = window.gaps[i][1];
            summary.gapsOver500ms = window.gaps[i][2];
        }
        out.stages.push_back(std::move(summary));
    }
    for (size_t i = 0; i < kDiagnosticsCounterCount; ++i) {
        const auto& id = StreamDiagnosticsMetricDefinition::forCounter(Counter(i)).id;
        out.counters[id] = window.counters[i];
        out.sessionCounters[id] = session_[i];
    }
    out.gauges.reserve(kDiagnosticsGaugeCount);
    for (size_t i = 0; i < kDiagnosticsGaugeCount; ++i) {
        const auto& gauge = window.gauges[i];
        StreamDiagnosticsGaugeSummary summary;
        summary.id = StreamDiagnosticsMetricDefinition::forGauge(DiagnosticsGauge(i)).id;
        summary.last = gauge.last;
        summary.max = gauge.max;
        summary.mean = gauge.samples >= 1 ? gauge.sum / double(gauge.samples) : 0;
        summary.samples = gauge.samples;
        out.gauges.push_back(std::move(summary));
    }
    // Held back until enough round trips are in, as the jitter starts from zero and needs time to
    // rise to a true level.
    if (rttSamples_ >= kMinimumRoundTripsForJitter) out.rttJitterMs = rttJitter_;
    out.context = context_;
    out.peer = peer_;
    out.resources = resources_;
    out.colour = colourStore_.makeSection();
    if (!adaptiveDecisions_.empty()) out.adaptiveDecisions = adaptiveDecisions_;
    out.windowSeriesID = seriesID_;
    return out;
}

void StreamDiagnosticsRecorder::recordSourceColour(bool composited, uint64_t generation, uint32_t pixelFormat,
                                                   const std::function<ColourMetadata()>& read, double nowMs) {
    if (!enabled()) return;
    const ColourStage stage = composited ? ColourStage::composited : ColourStage::capture;
    // The claim comes after the switch test, so nothing is claimed while diagnostics are off. The
    // read callback runs only once a claim succeeds.
    if (!colourStore_.claimSample(stage, generation, pixelFormat)) return;
    colourStore_.store({ColourStageRecord{stage, read(), std::nullopt, std::nullopt}},
                       {composited ? ColourStage::capture : ColourStage::composited});
    // Called without lock_ held, since addCount takes it; the callback above runs outside it too.
    addCount(Counter::colourSamples, 1, nowMs);
}

void StreamDiagnosticsRecorder::recordEncoderColour(uint64_t generation, DiagnosticsCodec codec,
                                                    const std::vector<std::vector<uint8_t>>& parameterSets,
                                                    const ColourMetadata& format, double nowMs) {
    // The parameter sets form part of the claim, so new sets can be sampled within the same
    // generation. One claim covers both the format record and the one read from the stream.
    if (!enabled() || !colourStore_.claimSample(ColourStage::encoderFormat, generation, parameterSetsKey(parameterSets))) return;
    colourStore_.store({ColourStageRecord{ColourStage::encoderFormat, format, std::nullopt, std::nullopt},
                        ColourStageRecord::streamRecord(ColourStage::encoderVUI, annexBOf(parameterSets), codec)});
    addCount(Counter::colourSamples, 1, nowMs);
}

void StreamDiagnosticsRecorder::recordReceiverColour(
    DiagnosticsCodec codec, const std::vector<std::vector<uint8_t>>& parameterSets,
    const std::function<ColourMetadata(const std::optional<ColourVUI>&)>& interpret, double nowMs) {
    // The generation is given as 0 here, so samples are told apart by the parameter sets alone.
    if (!enabled() || !colourStore_.claimSample(ColourStage::receiverFormat, 0, parameterSetsKey(parameterSets))) return;
    // The stream's record has to be made first because interpret needs its result. In the list
    // below the elements are built from left to right, so vui is read before it is moved from.
    auto vui = ColourStageRecord::streamRecord(ColourStage::receiverVUI, annexBOf(parameterSets), codec);
    colourStore_.store({ColourStageRecord{ColourStage::receiverFormat, interpret(vui.vui), std::nullopt, std::nullopt}, std::move(vui)});
    addCount(Counter::colourSamples, 1, nowMs);
}

}  // namespace velkora
