/*
 * Turns one diagnostics snapshot into a verdict on what holds the stream back. The snapshot is
 * first flattened into metrics: one half comes from this side's own window, the other from the
 * peer's summary when there is one. The classifier then turns away windows it cannot judge, weighs
 * a set of rules against the frame budget and ranks those that qualify. A rule counts only when
 * its first item and at least one more are met. Nothing is kept between calls, so the metrics must
 * be complete before classification starts.
 */
#include "diagnostics/StreamDiagnosticsVerdict.h"

#include <algorithm>
#include <cmath>

#include "diagnostics/DiagnosticsReportJSON.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "foundation/NumericPayloadReaders.h"

namespace velkora {

namespace {

constexpr double kMinimumWindowSeconds = 2;
// Figures resting on fewer samples than this are left out of the evidence, so a percentile of a
// handful of frames cannot decide a rule.
constexpr int64_t kMinimumSamples = 30;
constexpr double kBackpressureShare = 0.05;
// Sits below the backpressure share on purpose of the rules: a share of 0.03 neither proves an
// overload nor counts as headroom.
constexpr double kHeadroomShare = 0.02;
// At 60 fps the frame budget is 16.7 ms, so this factor puts the encode limit at 25 ms, and the
// delivery factor puts its limit at 33.3 ms.
constexpr double kEncodeBudgetFactor = 1.5;
constexpr double kDeliveryBudgetFactor = 2;
constexpr double kRateShortfall = 0.9;
constexpr double kCaptureShortfall = 0.8;
constexpr double kRTTJitterMs = 20;
constexpr double kActiveSourceIdleShare = 0.1;
constexpr double kIdleFPS = 1;
constexpr double kRefreshMatchTolerance = 0.1;
// Arrivals closer together than this many frame budgets mean frames come in time.
constexpr double kPresentationArrivalFactor = 1.25;
// Upper bound handed to the integer conversion of peer figures, which arrive as floating-point
// numbers.
constexpr int64_t kMaximumCount = 1'000'000'000;

using Comparison = StreamVerdictEvidence::Comparison;
using Cause = StreamBottleneckCause;

// The derivation's reading of one snapshot.
class WindowFigures {
public:
    // Keeps a reference, not a copy: the snapshot must outlive this reader.
    explicit WindowFigures(const StreamDiagnosticsSnapshot& snapshot) : snapshot_(snapshot) {}
    double seconds() const { return snapshot_.windowSeconds; }
    int64_t counter(DiagnosticsCounter counter) const { return snapshot_.counterValue(counter); }
    // A window of zero length gives a rate of 0 instead of a division by zero.
    double perSecond(DiagnosticsCounter which) const { return seconds() > 0 ? double(counter(which)) / seconds() : 0; }
    // Present when that counter is at least 1.
    std::optional<double> rateWhenCounted(DiagnosticsCounter which) const {
        // A counter at zero gives no rate at all, not a rate of 0, so evidence that needs the rate
        // is left out instead of being judged against 0.
        if (counter(which) < 1) return std::nullopt;
        return perSecond(which);
    }
    std::optional<double> p50(DiagnosticsStage stage) const {
        const auto* summary = sampled(stage);
        return summary ? std::optional<double>(summary->p50) : std::nullopt;
    }
    std::optional<double> p95(DiagnosticsStage stage) const {
        const auto* summary = sampled(stage);
        return summary ? std::optional<double>(summary->p95) : std::nullopt;
    }
    // Here a missing stage reads as 0 samples, which keeps it under every sample minimum.
    int64_t samples(DiagnosticsStage stage) const {
        const auto* summary = snapshot_.stageSummary(stage);
        return summary ? summary->count : 0;
    }
    // Unlike the percentiles, the rate needs only the stage's summary to be present; its sample
    // count is not looked at.
    std::optional<double> rate(DiagnosticsStage stage) const {
        const auto* summary = snapshot_.stageSummary(stage);
        return summary ? std::optional<double>(summary->ratePerSecond) : std::nullopt;
    }
    // Absent when there is nothing to divide by. For example 3 of 60 gives 0.05, which just meets
    // the backpressure threshold because that comparison includes equality.
    static std::optional<double> share(int64_t part, int64_t whole) {
        if (whole < 1) return std::nullopt;
        return double(part) / double(whole);
    }

private:
    // A summary with no samples is treated like a missing one, so its zero percentiles are not
    // taken for measurements.
    const StreamDiagnosticsStageSummary* sampled(DiagnosticsStage stage) const {
        const auto* summary = snapshot_.stageSummary(stage);
        return summary && summary->count >= 1 ? summary : nullptr;
    }
    const StreamDiagnosticsSnapshot& snapshot_;
};

// The other side's summary, when it is the other side's; counts made from its rates are 0 for a window
// it had not completed.
class PeerFigures {
public:
    explicit PeerFigures(const StreamDiagnosticsSnapshot& snapshot) {
        // A summary that names this snapshot's own side is ignored, and the peer then counts as
        // missing. The pointer leads into the snapshot, which must outlive this object.
        if (snapshot.peer && snapshot.peer->side != snapshot.side) summary_ = &*snapshot.peer;
        seconds_ = snapshot.windowSeconds;
        // Without a window sequence the peer's rates can still be read, but the counts derived
        // from them stay 0, so items gated by a sample minimum drop out.
        complete_ = summary_ && summary_->windowSequence.has_value();
    }
    bool used() const { return summary_ != nullptr; }
    std::optional<double> operator()(StreamDiagnosticsPeerSummary::Field StreamDiagnosticsPeerSummary::* field) const {
        return summary_ ? summary_->*field : std::nullopt;
    }
    // The rate over the window as a count, rounded half away from zero.
    int64_t count(StreamDiagnosticsPeerSummary::Field StreamDiagnosticsPeerSummary::* field) const {
        if (!complete_) return 0;
        // The peer's rate is spread over this side's window length: 29.5 per second over 5 seconds
        // is 147.5, counted as 148. An absent field, or a conversion that yields nothing, counts
        // as 0.
        return exactBoundedInt(std::round((summary_->*field).value_or(0) * seconds_), 0, kMaximumCount, true).value_or(0);
    }
    // For a field that already holds a count, so it is not multiplied by the window length.
    // Fractions are cut off: 29.9 becomes 29 and stays below the minimum of 30.
    int64_t truncated(StreamDiagnosticsPeerSummary::Field StreamDiagnosticsPeerSummary::* field) const {
        if (!complete_) return 0;
        return exactBoundedInt(std::trunc((summary_->*field).value_or(0)), 0, kMaximumCount, true).value_or(0);
    }

private:
    const StreamDiagnosticsPeerSummary* summary_ = nullptr;
    double seconds_ = 0;
    bool complete_ = false;
};

void deriveSenderHalf(const WindowFigures& own, StreamDiagnosticsDerivedMetrics& m) {
    using C = DiagnosticsCounter;
    using S = DiagnosticsStage;
    // Idle and other callbacks count as samples too. A still screen with 540 idle and 60 complete
    // callbacks has 600 samples and an idle share of 0.9; with no callbacks, rate and share both
    // stay unset.
    const int64_t callbacks = own.counter(C::captureComplete) + own.counter(C::captureIdle) + own.counter(C::captureOtherStatus);
    m.captureSamples = callbacks;
    if (callbacks >= 1) {
        m.captureCompleteFPS = own.perSecond(C::captureComplete);
        m.captureIdleShare = double(own.counter(C::captureIdle)) / double(callbacks);
    }
    m.submitFPS = own.rate(S::submitInterval);
    m.encodeP95Ms = own.p95(S::encode);
    m.encodeSamples = own.samples(S::encode);
    const int64_t admitted = own.counter(C::admissionAdmitted);
    m.admittedFrames = admitted;
    // Both shares divide by the admitted frames. With none admitted they are absent: the encoder
    // rule then lacks its first item, and the network rule is judged by arrivals instead.
    m.encoderBusyShare = WindowFigures::share(own.counter(C::admissionHeldEncoderBusy), admitted);
    m.sendBackpressureShare = WindowFigures::share(own.counter(C::admissionDroppedPendingSends), admitted);
    m.sendP95Ms = own.p95(S::send);
    m.sendSamples = own.samples(S::send);
    m.composeP50Ms = own.p50(S::compose);
    m.composeP95Ms = own.p95(S::compose);
    m.composeSamples = own.samples(S::compose);
}

// Fills the receiver's fields from this side's own window; the round-trip jitter is no stage or
// counter and is taken straight from the snapshot.
void deriveReceiverHalf(const WindowFigures& own, const StreamDiagnosticsSnapshot& snapshot, StreamDiagnosticsDerivedMetrics& m) {
    using C = DiagnosticsCounter;
    using S = DiagnosticsStage;
    m.arrivalFPS = own.rateWhenCounted(C::arrivalFrames);
    m.arrivalP50Ms = own.p50(S::arrivalInterval);
    m.arrivalP95Ms = own.p95(S::arrivalInterval);
    m.arrivalSamples = own.samples(S::arrivalInterval);
    m.enqueueFPS = own.rateWhenCounted(C::presentationEnqueued);
    m.presenterQueueAgeP95Ms = own.p95(S::presenterQueueAge);
    m.presenterQueueSamples = own.samples(S::presenterQueueAge);
    m.decodeP95Ms = own.p95(S::decode);
    m.decodeSamples = own.samples(S::decode);
    m.rttJitterMs = snapshot.rttJitterMs;
}

// The peer sends rates but few counts, so sample counts are rebuilt from them. Admitted, encoded
// and sent frames all take the submit rate's count. The median compose time is not set here, so on
// the receiver that item of the composition rule is unavailable.
void senderHalfFromPeer(const PeerFigures& peer, StreamDiagnosticsDerivedMetrics& m) {
    using P = StreamDiagnosticsPeerSummary;
    m.captureCompleteFPS = peer(&P::captureCompleteFPS);
    // Covers complete frames only, whereas the sender's own half also counts idle and other
    // callbacks.
    m.captureSamples = peer.count(&P::captureCompleteFPS);
    m.captureIdleShare = peer(&P::captureIdleShare);
    m.submitFPS = peer(&P::submitFPS);
    m.encodeP95Ms = peer(&P::encodeP95Ms);
    m.encodeSamples = peer.count(&P::submitFPS);
    m.encoderBusyShare = peer(&P::encoderBusyShare);
    m.sendBackpressureShare = peer(&P::sendBackpressureShare);
    m.admittedFrames = peer.count(&P::submitFPS);
    m.sendP95Ms = peer(&P::sendP95Ms);
    m.sendSamples = peer.count(&P::submitFPS);
    m.composeP95Ms = peer(&P::composeP95Ms);
    m.composeSamples = peer.count(&P::composeFPS);
}

void receiverHalfFromPeer(const PeerFigures& peer, StreamDiagnosticsDerivedMetrics& m) {
    using P = StreamDiagnosticsPeerSummary;
    m.arrivalFPS = peer(&P::arrivalFPS);
    m.arrivalP50Ms = peer(&P::arrivalP50Ms);
    m.arrivalP95Ms = peer(&P::arrivalP95Ms);
    m.arrivalSamples = peer.count(&P::arrivalFPS);
    m.enqueueFPS = peer(&P::enqueueFPS);
    m.presenterQueueAgeP95Ms = peer(&P::presenterQueueAgeP95Ms);
    m.presenterQueueSamples = peer.count(&P::enqueueFPS);
    m.decodeP95Ms = peer(&P::decodeP95Ms);
    // The one sample count in this half that the peer states itself; the others are rebuilt from
    // its rates.
    m.decodeSamples = peer.truncated(&P::decodeSamples);
    m.rttJitterMs = peer(&P::rttJitterMs);
}

// One rule's evidence: the items available, in table order.
struct Rule {
    Cause cause;
    std::vector<StreamVerdictEvidence> items;
    bool firstMet = false;  // item 1 is available and met

    void add(bool isFirst, bool available, const char* metric, double value, Comparison comparison, double threshold,
             bool fromPeer) {
        // Callers pass 0 in place of a missing value; leaving here keeps that 0 from being judged
        // or reported.
        if (!available) return;
        // Equality meets an at-least threshold but not a below one. A NaN value meets neither.
        const bool met = comparison == Comparison::atLeast ? value >= threshold : value < threshold;
        // If the first item is unavailable this line is not reached and firstMet stays false, so
        // the rule cannot qualify however many other items are met.
        if (isFirst) firstMet = met;
        items.push_back(StreamVerdictEvidence{metric, value, comparison, threshold, met, fromPeer});
    }
    int metCount() const {
        return int(std::count_if(items.begin(), items.end(), [](const StreamVerdictEvidence& item) { return item.met; }));
    }
    // The first item is the symptom a rule stands on; the second one met is its corroboration. Two
    // met items without the first are not enough.
    bool qualifies() const { return firstMet && metCount() >= 2; }
};

// Builds a verdict without evidence or alternatives. The budget is passed once the target frame
// rate is known, and is absent for the two checks made before that.
StreamDiagnosticsVerdict unjudged(StreamVerdictReason reason, std::optional<double> budget = std::nullopt,
                                  Cause cause = Cause::unknownInsufficientData,
                                  StreamVerdictConfidence confidence = StreamVerdictConfidence::none) {
    StreamDiagnosticsVerdict verdict;
    verdict.cause = cause;
    verdict.confidence = confidence;
    verdict.reason = reason;
    verdict.frameBudgetMs = budget;
    return verdict;
}

}  // namespace

nlohmann::ordered_json StreamVerdictEvidence::toJSON() const {
    nlohmann::ordered_json out;
    out["metric"] = metric;
    out["value"] = jsonReportValue(value);
    out["comparison"] = std::string(rawValue(comparison));
    out["threshold"] = jsonReportValue(threshold);
    out["met"] = met;
    out["fromPeer"] = fromPeer;
    return out;
}

nlohmann::ordered_json StreamDiagnosticsVerdict::toJSON() const {
    nlohmann::ordered_json out;
    out["cause"] = std::string(rawValue(cause));
    out["confidence"] = std::string(rawValue(confidence));
    // The reason and the frame budget are left out when unset, while evidence and alternatives are
    // written even when empty, as empty arrays.
    if (reason) out["reason"] = std::string(rawValue(*reason));
    out["evidence"] = nlohmann::ordered_json::array();
    for (const auto& item : evidence) out["evidence"].push_back(item.toJSON());
    out["alternatives"] = nlohmann::ordered_json::array();
    for (Cause alternative : alternatives) out["alternatives"].push_back(std::string(rawValue(alternative)));
    if (frameBudgetMs) out["frameBudgetMs"] = jsonReportValue(*frameBudgetMs);
    return out;
}

const std::array<std::pair<std::string_view, double>, 13>& StreamDiagnosticsVerdict::classifierThresholds() {
    // Built from the same constants the classifier compares with, so a changed threshold shows up
    // here by itself. The size is part of the return type: a new entry needs it raised here and in
    // the declaration.
    static const std::array<std::pair<std::string_view, double>, 13> table{{
        {"minimumWindowSeconds", kMinimumWindowSeconds},
        {"minimumSamples", double(kMinimumSamples)},
        {"backpressureShare", kBackpressureShare},
        {"headroomShare", kHeadroomShare},
        {"encodeBudgetFactor", kEncodeBudgetFactor},
        {"deliveryBudgetFactor", kDeliveryBudgetFactor},
        {"rateShortfall", kRateShortfall},
        {"captureShortfall", kCaptureShortfall},
        {"rttJitterMs", kRTTJitterMs},
        {"minimumRTTSamples", double(kMinimumRoundTripsForJitter)},
        {"activeSourceIdleShare", kActiveSourceIdleShare},
        {"idleFPS", kIdleFPS},
        {"refreshMatchTolerance", kRefreshMatchTolerance},
    }};
    return table;
}

const std::array<std::string_view, 6>& StreamDiagnosticsVerdict::limitations() {
    static const std::array<std::string_view, 6> list{
        "A frame handed to the receiver's display layer (DecodingDisplayLayer) is counted as enqueued for presentation, not as presented.",
        "No presentation on screen is observed: the receiver does not learn when a picture reaches the screen.",
        "No metric measures capture-to-photon; that needs external measurement.",
        "Frame header cap is stamped at encoder submission, not at capture.",
        "Cross-device spans use a ping/pong clock offset; error is up to about half the best round trip.",
        "Byte counts are app payload, not bytes billed by a network.",
    };
    return list;
}

StreamDiagnosticsDerivedMetrics deriveMetrics(const StreamDiagnosticsSnapshot& snapshot) {
    using P = StreamDiagnosticsPeerSummary;
    StreamDiagnosticsDerivedMetrics m;
    const WindowFigures own(snapshot);
    const PeerFigures peer(snapshot);
    m.windowSeconds = snapshot.windowSeconds;
    m.isWindowMode = snapshot.context.displayMode == DiagnosticsDisplayMode::window;
    // The snapshot's side decides which half is measured here and which is borrowed. Only the
    // borrowed half gets a from-peer mark, which the evidence later carries.
    if (snapshot.side == StreamDiagnosticsSide::sender) {
        m.targetFPS = double(snapshot.context.targetFPS);
        m.sourceRefreshHz = snapshot.context.sourceRefreshHz;
        deriveSenderHalf(own, m);
        receiverHalfFromPeer(peer, m);
        m.receiverFromPeer = peer.used();
    } else {
        // The receiver learns the target rate from the peer alone. Without a peer it is 0, and the
        // classifier answers that there is no target frame rate.
        m.targetFPS = peer(&P::targetFPS).value_or(0);
        m.sourceRefreshHz = snapshot.context.sourceRefreshHz ? snapshot.context.sourceRefreshHz : peer(&P::sourceRefreshHz);
        senderHalfFromPeer(peer, m);
        deriveReceiverHalf(own, snapshot, m);
        m.senderFromPeer = peer.used();
        // A sender that composes streams Window view, whatever this side's own context says.
        if (peer(&P::composeFPS)) m.isWindowMode = true;
    }
    return m;
}

StreamDiagnosticsVerdict classifyBottleneck(const StreamDiagnosticsDerivedMetrics& m) {
    // Written as a negated comparison so that a NaN window length is turned away too; the target
    // rate check below works the same way.
    if (!(m.windowSeconds >= kMinimumWindowSeconds)) return unjudged(StreamVerdictReason::windowTooShort);
    if (!(m.targetFPS > 0)) return unjudged(StreamVerdictReason::noTargetFrameRate);
    const double budget = 1000 / m.targetFPS;
    const double target = m.targetFPS;

    const auto atLeastIdle = [](const std::optional<double>& rate) { return rate && *rate >= kIdleFPS; };
    const bool active = atLeastIdle(m.captureCompleteFPS) || atLeastIdle(m.arrivalFPS) || atLeastIdle(m.submitFPS);
    // This comes before the sample check: a still source yields few frames, and would otherwise be
    // reported as having too few samples. When nothing was captured or arrived at all, the next
    // check answers instead.
    if (!active && (m.captureSamples > 0 || m.arrivalSamples > 0)) return unjudged(StreamVerdictReason::sourceIdle, budget);
    // One of the three counts reaching 30 is enough to go on; each rule still checks the counts
    // behind its own items.
    if (m.captureSamples < kMinimumSamples && m.arrivalSamples < kMinimumSamples && m.composeSamples < kMinimumSamples)
        return unjudged(StreamVerdictReason::tooFewSamples, budget);

    const bool sender = m.senderFromPeer, receiver = m.receiverFromPeer;
    const bool captureCounted = m.captureSamples >= kMinimumSamples;
    const bool admittedCounted = m.admittedFrames >= kMinimumSamples;
    const bool arrivalsCounted = m.arrivalSamples >= kMinimumSamples;
    const bool composeCounted = m.composeSamples >= kMinimumSamples;
    // A source slower than the target cannot fill it: with a target of 60 and a 30 Hz source, 30
    // frames a second are expected and the capture limit is 24.
    const double expected = m.sourceRefreshHz ? std::min(target, *m.sourceRefreshHz) : target;
    const auto addHeadroom = [&](Rule& rule) {
        // Headroom is shown by the larger of the two shares staying below 0.02, so both must be
        // known before either is read.
        const bool available = m.encoderBusyShare && m.sendBackpressureShare && admittedCounted;
        rule.add(false, available, "derived.encoder_busy_share",
                 available ? std::max(*m.encoderBusyShare, *m.sendBackpressureShare) : 0, Comparison::below, kHeadroomShare,
                 sender);
    };
    // The caller says whether this is the rule's leading item, since the network rule uses it as
    // support in one branch and as its first item in the other.
    const auto arrivalItem = [&](Rule& rule, bool first) {
        rule.add(first, m.arrivalP95Ms && arrivalsCounted, "receiver.arrival_interval_ms", m.arrivalP95Ms.value_or(0),
                 Comparison::atLeast, kDeliveryBudgetFactor * budget, receiver);
    };
    const auto jitterItem = [&](Rule& rule) {
        rule.add(false, m.rttJitterMs.has_value(), "receiver.rtt_jitter_ms", m.rttJitterMs.value_or(0), Comparison::atLeast,
                 kRTTJitterMs, receiver);
    };
    const auto queueAgeItem = [&](Rule& rule, bool first) {
        rule.add(first, m.presenterQueueAgeP95Ms && m.presenterQueueSamples >= kMinimumSamples,
                 "receiver.presenter.queue_age_ms", m.presenterQueueAgeP95Ms.value_or(0), Comparison::atLeast, budget, receiver);
    };
    // Judged against what arrived, not against the target: with 60 arrivals a second, fewer than
    // 54 enqueued meets it.
    const auto enqueueItem = [&](Rule& rule) {
        const bool available = m.arrivalFPS && m.enqueueFPS && arrivalsCounted;
        rule.add(false, available, "receiver.presentation.enqueued", m.enqueueFPS.value_or(0), Comparison::below,
                 kRateShortfall * m.arrivalFPS.value_or(0), receiver);
    };

    std::vector<Rule> candidates;
    const auto consider = [&candidates](Rule rule) {
        if (rule.qualifies()) candidates.push_back(std::move(rule));
    };

    if (m.sourceRefreshHz) {
        Rule rule{Cause::sourceRefreshLimited, {}};
        // With a target of 60 the source must refresh below 54 Hz. The next item then asks that
        // captures keep up with it, at least 27 a second for a 30 Hz source.
        rule.add(true, true, "derived.source_refresh_hz", *m.sourceRefreshHz, Comparison::below, kRateShortfall * target, sender);
        rule.add(false, m.captureCompleteFPS && captureCounted, "sender.capture.complete", m.captureCompleteFPS.value_or(0),
                 Comparison::atLeast, (1 - kRefreshMatchTolerance) * *m.sourceRefreshHz, sender);
        addHeadroom(rule);
        consider(std::move(rule));
    }
    // In Window view the captures are the tiles', each paced below the stream's rate unless it has the
    // keyboard: their rate against the stream's is no shortfall.
    Rule capture{Cause::senderCaptureLimited, {}};
    capture.add(true, !m.isWindowMode && m.captureCompleteFPS && captureCounted, "sender.capture.complete",
                m.captureCompleteFPS.value_or(0), Comparison::below, kCaptureShortfall * expected, sender);
    capture.add(false, m.captureIdleShare && captureCounted, "derived.capture_idle_share", m.captureIdleShare.value_or(0),
                Comparison::below, kActiveSourceIdleShare, sender);
    addHeadroom(capture);
    // This rule is not put among the candidates. Its result is read only when no other rule
    // qualifies, and then leads to an unjudged verdict about the source's demand.
    const bool captureShortfall = capture.qualifies();

    if (m.isWindowMode) {
        Rule rule{Cause::windowCompositionLimited, {}};
        rule.add(true, m.composeP95Ms && composeCounted, "sender.window.compose_ms", m.composeP95Ms.value_or(0),
                 Comparison::atLeast, budget, sender);
        rule.add(false, m.composeP50Ms && composeCounted, "sender.window.compose_ms.p50", m.composeP50Ms.value_or(0),
                 Comparison::atLeast, 0.5 * budget, sender);
        // The window is at least 2 seconds long by now, so the division is sound. At a target of
        // 60, fewer than 48 composites a second meet the item.
        rule.add(false, composeCounted, "sender.window.composites", double(m.composeSamples) / m.windowSeconds,
                 Comparison::below, kCaptureShortfall * target, sender);
        consider(std::move(rule));
    }
    {
        Rule rule{Cause::encoderOverloaded, {}};
        rule.add(true, m.encoderBusyShare && admittedCounted, "derived.encoder_busy_share", m.encoderBusyShare.value_or(0),
                 Comparison::atLeast, kBackpressureShare, sender);
        rule.add(false, m.encodeP95Ms && m.encodeSamples >= kMinimumSamples, "sender.encode_ms", m.encodeP95Ms.value_or(0),
                 Comparison::atLeast, kEncodeBudgetFactor * budget, sender);
        const bool available = m.captureCompleteFPS && m.submitFPS && captureCounted;
        // Compared with the lower of capture rate and target, so the encoder is not blamed for
        // frames it was never offered: 50 captured against a target of 60 gives a limit of 45.
        rule.add(false, available, "sender.submit_interval_ms", m.submitFPS.value_or(0), Comparison::below,
                 kRateShortfall * std::min(m.captureCompleteFPS.value_or(0), target), sender);
        consider(std::move(rule));
    }
    // With a known backpressure share the sender's own queue leads the rule. Without it, late
    // arrivals lead, and a submit rate near the target supports them by showing that the sender
    // kept pace.
    if (m.sendBackpressureShare) {
        Rule rule{Cause::networkDeliveryLimited, {}};
        rule.add(true, admittedCounted, "derived.send_backpressure_share", *m.sendBackpressureShare, Comparison::atLeast,
                 kBackpressureShare, sender);
        rule.add(false, m.sendP95Ms && m.sendSamples >= kMinimumSamples, "sender.send_ms", m.sendP95Ms.value_or(0),
                 Comparison::atLeast, kDeliveryBudgetFactor * budget, sender);
        arrivalItem(rule, false);
        jitterItem(rule);
        consider(std::move(rule));
    } else {
        Rule rule{Cause::networkDeliveryLimited, {}};
        arrivalItem(rule, true);
        rule.add(false, m.submitFPS && m.encodeSamples >= kMinimumSamples, "sender.submit_interval_ms", m.submitFPS.value_or(0),
                 Comparison::atLeast, kRateShortfall * target, sender);
        jitterItem(rule);
        consider(std::move(rule));
    }
    {
        Rule rule{Cause::receiverDecoderOverloaded, {}};
        // The slow tail of decoding must fill a whole frame budget, 16.7 ms at 60 fps. Queue age
        // and enqueue rate only support this.
        rule.add(true, m.decodeP95Ms && m.decodeSamples >= kMinimumSamples, "receiver.decode_ms", m.decodeP95Ms.value_or(0),
                 Comparison::atLeast, budget, receiver);
        queueAgeItem(rule, false);
        enqueueItem(rule);
        consider(std::move(rule));
    }
    {
        Rule rule{Cause::presentationSchedulingLimited, {}};
        queueAgeItem(rule, true);
        // Frames that arrive in time but wait long point at presentation: at 60 fps the median
        // arrival interval must be below about 20.8 ms.
        rule.add(false, m.arrivalP50Ms && arrivalsCounted, "receiver.arrival_interval_ms.p50", m.arrivalP50Ms.value_or(0),
                 Comparison::below, kPresentationArrivalFactor * budget, receiver);
        enqueueItem(rule);
        consider(std::move(rule));
    }

    if (candidates.empty()) {
        // A low capture rate alone does not tell whether the source had more frames to give, so no
        // cause is named.
        if (captureShortfall) return unjudged(StreamVerdictReason::sourceDemandUnknown, budget);
        StreamDiagnosticsVerdict verdict;
        verdict.cause = Cause::noBottleneckEvident;
        verdict.frameBudgetMs = budget;
        // Finding nothing is trusted more when the other side's figures were part of the search;
        // otherwise confidence is low and the missing peer is given as reason.
        if (sender || receiver) {
            verdict.confidence = StreamVerdictConfidence::medium;
        } else {
            verdict.confidence = StreamVerdictConfidence::low;
            verdict.reason = StreamVerdictReason::peerMissing;
        }
        return verdict;
    }
    // The decoder's slowness also ages the presentation queue: the queue is not a cause of its own then.
    const auto decoding = [](const Rule& rule) { return rule.cause == Cause::receiverDecoderOverloaded; };
    // Must happen before ranking: both rules share the queue age and enqueue items, so the
    // presentation rule could tie with the decoder and turn a clear finding into conflicting
    // evidence.
    if (std::any_of(candidates.begin(), candidates.end(), decoding))
        std::erase_if(candidates, [](const Rule& rule) { return rule.cause == Cause::presentationSchedulingLimited; });
    // Most items met comes first. Ties follow the order in which the causes are declared, so
    // reordering that enumeration changes which cause is reported.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Rule& a, const Rule& b) {
        if (a.metCount() != b.metCount()) return a.metCount() > b.metCount();
        return a.cause < b.cause;
    });

    StreamDiagnosticsVerdict verdict;
    const Rule& first = candidates.front();
    verdict.cause = first.cause;
    verdict.evidence = first.items;
    verdict.frameBudgetMs = budget;
    for (size_t i = 1; i < candidates.size(); ++i) verdict.alternatives.push_back(candidates[i].cause);
    // After sorting, the second candidate alone tells whether there is a tie for the lead. The
    // first is still named, but with low confidence.
    if (candidates.size() > 1 && candidates[1].metCount() == first.metCount()) {
        verdict.confidence = StreamVerdictConfidence::low;
        verdict.reason = StreamVerdictReason::conflictingEvidence;
    } else {
        // A qualifying rule has at least two items met, so this is high for three or more and
        // medium for exactly two.
        verdict.confidence = first.metCount() >= 3 ? StreamVerdictConfidence::high : StreamVerdictConfidence::medium;
    }
    return verdict;
}

StreamDiagnosticsVerdict verdictOf(const StreamDiagnosticsSnapshot& snapshot) {
    return classifyBottleneck(deriveMetrics(snapshot));
}

}  // namespace velkora
