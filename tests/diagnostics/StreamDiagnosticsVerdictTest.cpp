/*
 * Checks the path from a snapshot to a verdict on what limits the stream. deriveMetrics combines a
 * side's own stages and counters with the other side's summary, classifyBottleneck weighs the
 * resulting metrics, and verdictOf gives the verdict for a snapshot directly. The classification
 * tests start from calmWindow() and change a few fields, so a cause that appears comes from those
 * fields alone. The derivation tests build snapshots through stage() and setCounter(), and the
 * last test covers the verdict's JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "diagnostics/StreamDiagnosticsVerdict.h"

namespace velkora {
namespace {

using Cause = StreamBottleneckCause;
using Confidence = StreamVerdictConfidence;
using Reason = StreamVerdictReason;
using Metrics = StreamDiagnosticsDerivedMetrics;

// A judged 5 s window at 60 fps with enough capture samples and nothing that qualifies any rule, the
// receiver's half present from its summary.
Metrics calmWindow() {
    // Unchanged, this window gives noBottleneckEvident, so a case has to push figures past their
    // limits itself. Changing a value here can shift many cases at once.
    Metrics m;
    m.windowSeconds = 5;
    m.targetFPS = 60;
    m.captureCompleteFPS = 59;
    m.captureSamples = 300;
    m.captureIdleShare = 0.5;
    m.submitFPS = 59;
    m.encodeSamples = 300;
    m.encodeP95Ms = 5;
    m.admittedFrames = 300;
    m.encoderBusyShare = 0;
    // A share of 0 means measured and none found. An empty share means not measured, and the
    // network rule then judges by other figures.
    m.sendBackpressureShare = 0;
    m.sendP95Ms = 2;
    m.sendSamples = 300;
    m.arrivalFPS = 59;
    m.arrivalP50Ms = 16;
    m.arrivalP95Ms = 18;
    m.arrivalSamples = 300;
    m.enqueueFPS = 59;
    m.presenterQueueAgeP95Ms = 1;
    m.presenterQueueSamples = 300;
    // Without this the same window drops from medium to low confidence, with peerMissing as the
    // reason.
    m.receiverFromPeer = true;
    return m;
}

struct VerdictCase {
    const char* name;
    std::function<void(Metrics&)> change;
    Cause cause;
    Confidence confidence;
    std::optional<Reason> reason;
    std::vector<Cause> alternatives;
    // Whether a frame budget is expected. It is absent when the window is too short or has no
    // target rate.
    bool budget = true;
    // Number of evidence items expected to be met. At 0 the evidence list must be empty too, not
    // just unmet.
    size_t metEvidence = 0;
};

TEST(StreamDiagnosticsVerdict, ClassifiesEachWindowByItsStrongestEvidence) {
    const std::vector<VerdictCase> cases = {
        {"a 1.9 s window is not judged", [](Metrics& m) { m.windowSeconds = 1.9; }, Cause::unknownInsufficientData,
         Confidence::none, Reason::windowTooShort, {}, false},
        {"a 2.0 s window is judged", [](Metrics& m) { m.windowSeconds = 2.0; }, Cause::noBottleneckEvident, Confidence::medium,
         std::nullopt, {}},
        {"no target frame rate", [](Metrics& m) { m.targetFPS = 0; }, Cause::unknownInsufficientData, Confidence::none,
         Reason::noTargetFrameRate, {}, false},
        {"only idle callbacks",
         [](Metrics& m) {
             // Clears the whole baseline, so no receiver or encoder figures remain. 300 callbacks,
             // all idle, mean the screen did not change, which is no sign of a bottleneck.
             m = Metrics{};
             m.windowSeconds = 5;
             m.targetFPS = 60;
             m.captureCompleteFPS = 0;
             m.captureIdleShare = 1;
             m.captureSamples = 300;
             m.submitFPS = 0;
         },
         Cause::unknownInsufficientData, Confidence::none, Reason::sourceIdle, {}},
        {"nothing at all in the window",
         [](Metrics& m) {
             // No samples at all gives tooFewSamples instead of sourceIdle. The target is still
             // known, so there is a frame budget.
             m = Metrics{};
             m.windowSeconds = 5;
             m.targetFPS = 60;
         },
         Cause::unknownInsufficientData, Confidence::none, Reason::tooFewSamples, {}},
        {"a source refreshing at 30 Hz with headroom",
         [](Metrics& m) {
             // A 30 Hz source cannot fill a 60 fps stream, and capture at 29.5 keeps up with it.
             // The nearly idle encoder adds the third met item and makes the confidence high.
             m.sourceRefreshHz = 30;
             m.captureCompleteFPS = 29.5;
             m.encoderBusyShare = 0.01;
         },
         Cause::sourceRefreshLimited, Confidence::high, std::nullopt, {}, true, 3},
        {"a source refreshing at 30 Hz, the encoder a little busy",
         [](Metrics& m) {
             // At 0.03 the encoder no longer counts as having headroom, so one item fewer is met
             // and confidence falls to medium, while the cause stays the same.
             m.sourceRefreshHz = 30;
             m.captureCompleteFPS = 29.5;
             m.encoderBusyShare = 0.03;
         },
         Cause::sourceRefreshLimited, Confidence::medium, std::nullopt, {}, true, 2},
        {"backpressure with jitter",
         [](Metrics& m) {
             // Backpressure needs a second sign, here 25 ms of jitter. The next case has the same
             // share alone and is not blamed on the network.
             m.sendBackpressureShare = 0.1;
             m.rttJitterMs = 25;
         },
         Cause::networkDeliveryLimited, Confidence::medium, std::nullopt, {}, true, 2},
        {"backpressure alone", [](Metrics& m) { m.sendBackpressureShare = 0.1; }, Cause::noBottleneckEvident,
         Confidence::medium, std::nullopt, {}},
        {"without a backpressure share: slow arrivals at full submission with jitter",
         [](Metrics& m) {
             // Empties the share rather than setting it to 0. Frames are still submitted at 59
             // fps, so the slow arrivals and the jitter point to delivery between the two sides.
             m.sendBackpressureShare.reset();
             m.arrivalP95Ms = 40;
             m.rttJitterMs = 30;
         },
         Cause::networkDeliveryLimited, Confidence::high, std::nullopt, {}, true, 3},
        {"decoder and presentation both qualify",
         [](Metrics& m) {
             // A slow decoder also delays what follows it, so the decoder is named and
             // presentation is not even listed as an alternative.
             m.decodeP95Ms = 30;
             m.decodeSamples = 300;
             m.presenterQueueAgeP95Ms = 30;
             m.enqueueFPS = 40;
         },
         Cause::receiverDecoderOverloaded, Confidence::high, std::nullopt, {}, true, 3},
        {"presentation alone",
         [](Metrics& m) {
             // The same presentation figures as the case before, but with no decode figures, so
             // presentation is now the cause.
             m.presenterQueueAgeP95Ms = 30;
             m.enqueueFPS = 40;
         },
         Cause::presentationSchedulingLimited, Confidence::high, std::nullopt, {}, true, 3},
        {"encoder and network with two met items each",
         [](Metrics& m) {
             // A tie of two met items each: the encoder is named, the network becomes the
             // alternative, and confidence drops to low because the evidence conflicts.
             m.encoderBusyShare = 0.2;
             m.encodeP95Ms = 30;
             m.sendBackpressureShare = 0.2;
             m.sendP95Ms = 40;
         },
         Cause::encoderOverloaded, Confidence::low, Reason::conflictingEvidence, {Cause::networkDeliveryLimited}, true, 2},
        {"encoder with three met items ahead of network with two",
         [](Metrics& m) {
             // Submission at 40 fps adds a third met item for the encoder. That lead lifts
             // confidence to high and removes the conflict, though the network stays as an
             // alternative.
             m.encoderBusyShare = 0.2;
             m.encodeP95Ms = 30;
             m.submitFPS = 40;
             m.sendBackpressureShare = 0.2;
             m.sendP95Ms = 40;
         },
         Cause::encoderOverloaded, Confidence::high, std::nullopt, {Cause::networkDeliveryLimited}, true, 3},
        {"slow Window view composition",
         [](Metrics& m) {
             // The composition p95 of 20 ms is longer than the 16.7 ms a frame has at 60 fps.
             m.isWindowMode = true;
             m.composeP50Ms = 12;
             m.composeP95Ms = 20;
             m.composeSamples = 150;
         },
         Cause::windowCompositionLimited, Confidence::high, std::nullopt, {}, true, 3},
        {"Window view's tiles captured at their own 15 a second, all changing",
         [](Metrics& m) {
             // 15 fps against a target of 60 would look like a large shortfall, but in window mode
             // it is not treated as one. The 75 samples are 15 a second over 5 s.
             m.isWindowMode = true;
             m.captureCompleteFPS = 15;
             m.captureIdleShare = 0;
             m.submitFPS = 15;
             m.composeP50Ms = 2;
             m.composeP95Ms = 3;
             m.composeSamples = 75;
         },
         Cause::noBottleneckEvident, Confidence::medium, std::nullopt, {}},
        {"capture short of its target with a changing screen and headroom",
         [](Metrics& m) {
             // Capture is short, yet no source refresh rate is known and nothing else is slow. The
             // source may just have produced fewer frames, so no cause is claimed.
             m.captureCompleteFPS = 40;
             m.captureIdleShare = 0.05;
             m.submitFPS = 40;
         },
         Cause::unknownInsufficientData, Confidence::none, Reason::sourceDemandUnknown, {}},
        {"nothing from the other side", [](Metrics& m) { m.receiverFromPeer = false; }, Cause::noBottleneckEvident,
         Confidence::low, Reason::peerMissing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy of the baseline, so no change leaks into the next.
        Metrics m = calmWindow();
        c.change(m);
        const StreamDiagnosticsVerdict verdict = classifyBottleneck(m);
        EXPECT_EQ(verdict.cause, c.cause);
        EXPECT_EQ(verdict.confidence, c.confidence);
        EXPECT_EQ(verdict.reason, c.reason);
        EXPECT_EQ(verdict.alternatives, c.alternatives);
        EXPECT_EQ(verdict.frameBudgetMs.has_value(), c.budget);
        size_t met = 0;
        // met is a bool and adds 0 or 1, so unmet items may be listed without being counted.
        for (const auto& item : verdict.evidence) met += item.met;
        EXPECT_EQ(met, c.metEvidence);
        if (c.metEvidence == 0) EXPECT_TRUE(verdict.evidence.empty());
    }
}

TEST(StreamDiagnosticsVerdict, EvidenceCarriesTheAppliedThresholdAndWhereTheFigureCameFrom) {
    Metrics m = calmWindow();
    // A 50 fps target gives a budget of 1000 / 50 = 20 ms. The encode item reports 30 as the limit
    // applied, which 31 meets.
    m.targetFPS = 50;
    m.encoderBusyShare = 0.2;
    m.encodeP95Ms = 31;
    // Swaps the viewpoint, so the sender's figures come from the summary. The last field of the
    // expected encode item, true, marks this.
    m.senderFromPeer = true;  // as on a receiver
    m.receiverFromPeer = false;
    const auto verdict = classifyBottleneck(m);
    ASSERT_EQ(verdict.cause, Cause::encoderOverloaded);
    ASSERT_EQ(verdict.evidence.size(), 3u);
    EXPECT_EQ(verdict.evidence[1], (StreamVerdictEvidence{"sender.encode_ms", 31, StreamVerdictEvidence::Comparison::atLeast, 30,
                                                          true, true}));
    EXPECT_EQ(verdict.evidence[2].metric, "sender.submit_interval_ms");
    // An unmet item stays in the evidence: submitting at 59 fps is an interval of about 16.9 ms,
    // well within the 20 ms budget.
    EXPECT_FALSE(verdict.evidence[2].met);
    EXPECT_DOUBLE_EQ(*verdict.frameBudgetMs, 20);
    m.targetFPS = 60;
    // Compared exactly, so the budget must be 1000 / 60 in plain double arithmetic, with no
    // rounding.
    EXPECT_EQ(*classifyBottleneck(m).frameBudgetMs, 16.666666666666668);
}

// Takes the id from the dictionary rather than a literal, so a test's stage carries the same id as
// the metric definition.
StreamDiagnosticsStageSummary stage(DiagnosticsStage which, int64_t count, double rate, double p50, double p95) {
    StreamDiagnosticsStageSummary summary;
    summary.id = StreamDiagnosticsMetricDefinition::forStage(which).id;
    summary.count = count;
    summary.ratePerSecond = rate;
    summary.p50 = p50;
    summary.p95 = p95;
    return summary;
}

void setCounter(StreamDiagnosticsSnapshot& snapshot, DiagnosticsCounter counter, int64_t value) {
    // Assigns rather than adds, so a second call for the same counter replaces the value.
    snapshot.counters[StreamDiagnosticsMetricDefinition::forCounter(counter).id] = value;
}

TEST(StreamDiagnosticsDerivedMetrics, ASenderWindowTakesItsOwnHalfAndTheReceiversFromItsSummary) {
    StreamDiagnosticsSnapshot s;
    s.side = StreamDiagnosticsSide::sender;
    s.windowSeconds = 5;
    s.context.targetFPS = 60;
    s.context.displayMode = DiagnosticsDisplayMode::window;
    // 200 complete and 50 idle callbacks make 250 samples, a rate of 200 / 5 = 40 fps and an idle
    // share of 50 / 250 = 0.2.
    setCounter(s, DiagnosticsCounter::captureComplete, 200);
    setCounter(s, DiagnosticsCounter::captureIdle, 50);
    setCounter(s, DiagnosticsCounter::admissionAdmitted, 200);
    // The busy share is held frames over admitted ones: 10 / 200 = 0.05.
    setCounter(s, DiagnosticsCounter::admissionHeldEncoderBusy, 10);
    s.stages.push_back(stage(DiagnosticsStage::encode, 200, 40, 4, 8));
    s.stages.push_back(stage(DiagnosticsStage::compose, 0, 0, 0, 0));  // no samples: no figure
    StreamDiagnosticsPeerSummary peer;
    peer.side = StreamDiagnosticsSide::receiver;
    peer.windowSequence = 3;
    // The summary carries rates, so sample counts are worked out as rate times the window's 5 s:
    // 38 enqueued a second gives 190. Decode samples arrive as a count and are only cut to a whole
    // number.
    peer.arrivalFPS = 39.9;
    peer.enqueueFPS = 38;
    peer.decodeSamples = 45.9;
    peer.rttJitterMs = 4;
    s.peer = peer;

    const Metrics m = deriveMetrics(s);
    EXPECT_TRUE(m.isWindowMode);
    EXPECT_EQ(m.targetFPS, 60);
    EXPECT_EQ(m.captureSamples, 250);
    EXPECT_DOUBLE_EQ(*m.captureCompleteFPS, 40);
    EXPECT_DOUBLE_EQ(*m.captureIdleShare, 0.2);
    EXPECT_DOUBLE_EQ(*m.encoderBusyShare, 0.05);
    // No backpressure counter was set; with frames admitted, that reads as a share of 0 and not as
    // an absent one.
    EXPECT_DOUBLE_EQ(*m.sendBackpressureShare, 0);
    EXPECT_EQ(m.encodeSamples, 200);
    EXPECT_EQ(*m.encodeP95Ms, 8);
    EXPECT_FALSE(m.composeP95Ms);
    EXPECT_FALSE(m.submitFPS) << "no submission stage in the window";
    EXPECT_EQ(m.arrivalSamples, 200) << "39.9 × 5 = 199.5 rounds away from zero";
    EXPECT_EQ(m.presenterQueueSamples, 190);
    EXPECT_EQ(m.decodeSamples, 45) << "truncated";
    EXPECT_EQ(m.rttJitterMs, 4);
    EXPECT_TRUE(m.receiverFromPeer);
    EXPECT_FALSE(m.senderFromPeer);

    // A summary of the sender's own side is no peer at all.
    s.peer->side = StreamDiagnosticsSide::sender;
    const Metrics alone = deriveMetrics(s);
    EXPECT_FALSE(alone.receiverFromPeer);
    EXPECT_FALSE(alone.arrivalFPS);
    EXPECT_EQ(alone.arrivalSamples, 0);
}

TEST(StreamDiagnosticsDerivedMetrics, AReceiverWindowLearnsItsTargetFromTheSendersSummary) {
    StreamDiagnosticsSnapshot s;
    s.side = StreamDiagnosticsSide::receiver;
    s.windowSeconds = 5;
    s.windowIsPartial = false;
    setCounter(s, DiagnosticsCounter::arrivalFrames, 300);
    // 300 frames have 299 intervals between them. The arrival rate comes from the counter, 300 / 5
    // = 60, and the sample count from this stage.
    s.stages.push_back(stage(DiagnosticsStage::arrivalInterval, 299, 60, 16.6, 17));
    s.rttJitterMs = 3;
    // The receiver's own context holds no target here, so the verdict has nothing to judge against
    // until a sender summary arrives.
    EXPECT_EQ(verdictOf(s).reason, Reason::noTargetFrameRate) << "no sender summary";

    StreamDiagnosticsPeerSummary peer;
    peer.side = StreamDiagnosticsSide::sender;
    peer.targetFPS = 60;
    peer.submitFPS = 60;
    peer.sourceRefreshHz = 120;
    s.peer = peer;
    Metrics m = deriveMetrics(s);
    EXPECT_EQ(m.targetFPS, 60);
    EXPECT_EQ(m.sourceRefreshHz, 120);
    EXPECT_TRUE(m.senderFromPeer);
    EXPECT_DOUBLE_EQ(*m.arrivalFPS, 60);
    EXPECT_EQ(m.arrivalSamples, 299);
    // Jitter is taken from the receiver's own snapshot, as the sender's summary holds none here.
    EXPECT_EQ(m.rttJitterMs, 3);
    // A sender summary never names a window series: without a window sequence it is a partial window,
    // whose rates count but whose counts do not.
    EXPECT_EQ(m.encodeSamples, 0);
    EXPECT_EQ(m.admittedFrames, 0);
    EXPECT_EQ(m.sendSamples, 0);
    EXPECT_EQ(*m.submitFPS, 60);

    // With a sequence number the summary stands for a full window, so its submit rate of 60 times
    // 5 s gives 300 for the encode, admitted and send counts.
    s.peer->windowSequence = 7;
    // The metrics are a separate value, so they must be derived again after the summary changes.
    m = deriveMetrics(s);
    EXPECT_EQ(m.encodeSamples, 300);
    EXPECT_EQ(m.admittedFrames, 300);
    EXPECT_EQ(m.sendSamples, 300);
    EXPECT_EQ(m.captureSamples, 0) << "no capture rate in the summary";
    EXPECT_FALSE(m.isWindowMode);
    EXPECT_EQ(verdictOf(s).cause, Cause::noBottleneckEvident);

    // A sender that composes streams Window view: its tiles' captures, each at its own pace below the
    // stream's, are no shortfall.
    s.peer->composeFPS = 15;
    s.peer->captureCompleteFPS = 15;
    s.peer->captureIdleShare = 0;
    m = deriveMetrics(s);
    EXPECT_TRUE(m.isWindowMode);
    EXPECT_EQ(m.captureSamples, 75);
    EXPECT_EQ(verdictOf(s).cause, Cause::noBottleneckEvident);
}

TEST(StreamDiagnosticsVerdict, WritesItsJSONWithOptionalFieldsOnlyWhenPresent) {
    StreamDiagnosticsVerdict verdict;
    const auto bare = verdict.toJSON();
    EXPECT_FALSE(bare.contains("reason"));
    EXPECT_FALSE(bare.contains("frameBudgetMs"));
    EXPECT_EQ(bare["cause"], "unknownInsufficientData");
    EXPECT_EQ(bare["confidence"], "none");
    // Both lists are written even when empty, unlike the reason and the frame budget.
    EXPECT_TRUE(bare["evidence"].is_array() && bare["alternatives"].is_array());

    verdict.reason = Reason::conflictingEvidence;
    // Non-finite numbers are written as text, "inf" and "nan", because JSON has no number for
    // them.
    verdict.frameBudgetMs = std::numeric_limits<double>::infinity();
    // The two closing flags are met and fromPeer, in that order, so this item is unmet and comes
    // from the other side.
    verdict.evidence.push_back({"derived.encoder_busy_share", std::nan(""), StreamVerdictEvidence::Comparison::below, 0.02, false, true});
    verdict.alternatives.push_back(Cause::networkDeliveryLimited);
    const auto full = verdict.toJSON();
    EXPECT_EQ(full["reason"], "conflictingEvidence");
    EXPECT_EQ(full["frameBudgetMs"], "inf");
    EXPECT_EQ(full["evidence"][0]["value"], "nan");
    EXPECT_EQ(full["evidence"][0]["comparison"], "below");
    EXPECT_EQ(full["evidence"][0]["fromPeer"], true);
    EXPECT_EQ(full["alternatives"][0], "networkDeliveryLimited");
}

}  // namespace
}  // namespace velkora
