#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"

namespace velkora {
namespace {

using Recorder = StreamDiagnosticsRecorder;
using Stage = DiagnosticsStage;
using Counter = DiagnosticsCounter;
using Side = StreamDiagnosticsSide;

const StreamDiagnosticsStageSummary& stageOf(const StreamDiagnosticsSnapshot& snapshot, Stage stage) {
    const auto* summary = snapshot.stageSummary(stage);
    EXPECT_NE(summary, nullptr);
    return *summary;
}

TEST(DiagnosticsHistogram, BucketsAndPercentiles) {
    const struct {
        double value;
        size_t bucket;
    } edges[] = {{-3, 0}, {0, 0}, {0.25, 0}, {0.2500001, 1}, {1, 3}, {7.3, 13}, {10000, 53}, {10000.5, 54}};
    for (const auto& [value, bucket] : edges) EXPECT_EQ(DiagnosticsHistogram::bucketIndex(value), bucket) << value;

    DiagnosticsHistogram fresh;
    EXPECT_EQ(fresh.max, 0);
    EXPECT_TRUE(std::isinf(fresh.min));
    EXPECT_FALSE(fresh.percentile(0.5));

    DiagnosticsHistogram negative;
    negative.record(-4);
    negative.record(NAN);
    EXPECT_EQ(negative.count, 1);
    EXPECT_EQ(negative.sum, 0);
    EXPECT_EQ(negative.buckets[0], 1u);

    DiagnosticsHistogram single;
    single.record(7.3);
    for (double q : {0.0, 0.5, 0.99, 1.0}) EXPECT_EQ(single.percentile(q), 7.3) << q;

    DiagnosticsHistogram hundred;
    for (int v = 1; v <= 100; ++v) hundred.record(v);
    EXPECT_EQ(hundred.percentile(0.5), 50);
    EXPECT_EQ(hundred.percentile(0.95), 100);
    EXPECT_EQ(hundred.percentile(0.99), 100);

    DiagnosticsHistogram open;
    open.record(12'000);
    open.record(30'000);
    EXPECT_EQ(open.percentile(0.5), 30'000);  // the open bucket answers with the largest sample
}

// Timed report sequences and the window the snapshot then describes.
TEST(StreamDiagnosticsRecorder, WindowsCompleteAtTheirEnd) {
    const struct {
        const char* name;
        std::vector<double> reports;  // a capture callback at each time, ms after the start
        double snapshotAt;
        bool partial;
        double windowSeconds;
        std::optional<uint64_t> sequence;
        int64_t completes;  // complete callbacks counted in the described window
    } cases[] = {
        {"open until 5,000 ms", {1000, 4999}, 4999, true, 4.999, std::nullopt, 2},
        {"completed at 5,000 ms", {1000, 5000}, 5000, false, 5.0, 1, 1},
        {"one long window after a silence", {100, 60'000}, 60'000, false, 60.0, 1, 1},
        {"a snapshot rolls too", {100}, 7000, false, 7.0, 1, 1},
        {"two windows in a row", {100, 5000, 6000, 10'000}, 10'000, false, 5.0, 2, 2},
    };
    for (const auto& c : cases) {
        StreamDiagnosticsSwitch on(true);
        Recorder recorder(Side::sender, on, 0);
        for (double at : c.reports) recorder.recordCaptureFrame(Recorder::CaptureStatus::complete, at);
        const auto snapshot = recorder.snapshot(c.snapshotAt);
        EXPECT_EQ(snapshot.windowIsPartial, c.partial) << c.name;
        EXPECT_DOUBLE_EQ(snapshot.windowSeconds, c.windowSeconds) << c.name;
        EXPECT_EQ(snapshot.windowSequence, c.sequence) << c.name;
        EXPECT_EQ(snapshot.counterValue(Counter::captureComplete), c.completes) << c.name;
        EXPECT_EQ(snapshot.sessionCounters.at("sender.capture.complete"), int64_t(c.reports.size())) << c.name;
    }
}

TEST(StreamDiagnosticsRecorder, PartialWindowListsEveryMetric) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::receiver, on, 1000);
    const auto snapshot = recorder.snapshot(3000);
    EXPECT_TRUE(snapshot.windowIsPartial);
    EXPECT_EQ(snapshot.windowSeconds, 2);
    EXPECT_FALSE(snapshot.windowSequence);
    EXPECT_FALSE(snapshot.peerWindowSequenceAtStart);
    ASSERT_TRUE(snapshot.windowSeriesID);
    EXPECT_GE(*snapshot.windowSeriesID, 1u);
    EXPECT_LE(*snapshot.windowSeriesID, 999'999u);
    EXPECT_EQ(snapshot.counters.size(), kDiagnosticsCounterCount);
    EXPECT_EQ(snapshot.sessionCounters.size(), kDiagnosticsCounterCount);
    for (size_t i = 0; i < kDiagnosticsCounterCount; ++i)
        EXPECT_EQ(snapshot.counters.count(StreamDiagnosticsMetricDefinition::forCounter(Counter(i)).id), 1u);
    ASSERT_EQ(snapshot.stages.size(), kDiagnosticsStageCount);
    ASSERT_EQ(snapshot.gauges.size(), kDiagnosticsGaugeCount);
    for (const auto& stage : snapshot.stages) {
        EXPECT_EQ(stage.count, 0);
        EXPECT_EQ(stage.p99, 0);
        EXPECT_EQ(stage.mean, 0);
    }
    EXPECT_EQ(stageOf(snapshot, Stage::arrivalInterval).gapsOver500ms, 0);
    EXPECT_FALSE(stageOf(snapshot, Stage::rtt).gapsOver100ms);

    // An open window that starts after the time asked about has no length and no rates.
    EXPECT_EQ(recorder.snapshot(500).windowSeconds, 0);
}

TEST(StreamDiagnosticsRecorder, IntervalMarksCountGaps) {
    const struct {
        double apart;
        int64_t over100, over250, over500;
    } cases[] = {{600, 1, 1, 1}, {250, 1, 0, 0}, {100, 0, 0, 0}, {300, 1, 1, 0}};
    for (const auto& c : cases) {
        StreamDiagnosticsSwitch on(true);
        Recorder recorder(Side::receiver, on, 0);
        recorder.recordPresentationEnqueue(1000);
        recorder.recordPresentationEnqueue(1000 + c.apart);
        const auto snapshot = recorder.snapshot(1000 + c.apart);
        const auto& stage = stageOf(snapshot, Stage::presentationEnqueueInterval);
        EXPECT_EQ(stage.count, 1) << c.apart;
        EXPECT_EQ(stage.max, c.apart);
        EXPECT_EQ(stage.gapsOver100ms, c.over100) << c.apart;
        EXPECT_EQ(stage.gapsOver250ms, c.over250) << c.apart;
        EXPECT_EQ(stage.gapsOver500ms, c.over500) << c.apart;
    }
}

TEST(StreamDiagnosticsRecorder, PeerSummaryAgesOutAfterTwoWindows) {
    StreamDiagnosticsPeerSummary peer;
    peer.side = Side::sender;
    peer.windowSequence = 7;
    for (const auto& [rollAfter, kept] : {std::pair{10'000.0, true}, {10'001.0, false}}) {
        StreamDiagnosticsSwitch on(true);
        Recorder recorder(Side::receiver, on, 0);
        recorder.setPeerSummary(peer, 1000);
        const auto snapshot = recorder.snapshot(1000 + rollAfter);
        EXPECT_EQ(snapshot.peer.has_value(), kept) << rollAfter;
        if (kept) EXPECT_EQ(*snapshot.peer, peer);
    }
}

TEST(StreamDiagnosticsRecorder, WindowRemembersThePeerSequenceAtItsStart) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::receiver, on, 0);
    StreamDiagnosticsPeerSummary peer;
    peer.windowSequence = 41;
    recorder.setPeerSummary(peer, 100);
    recorder.recordPresentationEnqueue(5000);  // completes the first window; the second opens knowing 41
    EXPECT_FALSE(recorder.snapshot(5000).peerWindowSequenceAtStart);
    peer.windowSequence = 42;
    recorder.setPeerSummary(peer, 6000);
    const auto snapshot = recorder.snapshot(10'000);
    EXPECT_EQ(snapshot.windowSequence, 2u);
    EXPECT_EQ(snapshot.peerWindowSequenceAtStart, 41u);
}

TEST(StreamDiagnosticsRecorder, RoundTripJitterShowsFromTheEighthSample) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::receiver, on, 0);
    const double samples[] = {10, 20, 10, 10, 10, 10, 10, 10};
    double expected = 0;
    std::optional<double> last;
    for (size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_FALSE(recorder.snapshot(double(i)).rttJitterMs) << i;
        recorder.recordRTT(samples[i], double(i));
        if (last) expected += (std::fabs(samples[i] - *last) - expected) / 16;
        last = samples[i];
        if (i == 1) EXPECT_EQ(expected, 10.0 / 16);
        if (i == 2) EXPECT_EQ(expected, 10.0 / 16 + (10 - 10.0 / 16) / 16);
    }
    recorder.recordRTT(NAN, 9);  // ignored
    const auto jitter = recorder.snapshot(9).rttJitterMs;
    ASSERT_TRUE(jitter);
    EXPECT_DOUBLE_EQ(*jitter, expected);
    EXPECT_EQ(stageOf(recorder.snapshot(9), Stage::rtt).count, 8);
}

TEST(StreamDiagnosticsRecorder, SwitchedOffReportsChangeNothing) {
    StreamDiagnosticsSwitch off(false);
    Recorder recorder(Side::sender, off, 0);
    const auto before = recorder.snapshot(1000);
    recorder.addCount(Counter::admissionAdmitted, 3, 100);
    recorder.recordCaptureFrame(Recorder::CaptureStatus::complete, 100);
    recorder.recordSubmission(1, Recorder::SubmissionKind::live, 0.05, 0.06, 1, 100);
    recorder.recordEncodeOutput(90, Recorder::EncodeOutcome::success, 1000, true, 100);
    recorder.recordSendCompletion(90, true, 1000, 100);
    recorder.sampleGauge(DiagnosticsGauge::sendPending, 2, 100);
    recorder.recordComposite(90, false, 1, 2, 3, 4, 0.25, 100);
    recorder.recordStageValue(Stage::decode, 3, 100);
    recorder.recordFrameArrival(100, 2, 3, 100);
    recorder.recordPresentationEnqueue(100);
    recorder.markFrameIDUnique(100);
    recorder.recordRTT(5, 100);
    recorder.noteGeneration(3, 100);
    StreamDiagnosticsContext context;
    context.route = DiagnosticsRouteClass::lan;
    recorder.updateContext(context, 100);
    recorder.setPeerSummary(StreamDiagnosticsPeerSummary{}, 100);
    recorder.recordAdaptiveDecision({});
    EXPECT_FALSE(recorder.beginPresenterItem());
    EXPECT_EQ(recorder.snapshot(1000), before);
}

TEST(StreamDiagnosticsRecorder, TurningOnAgainForgetsMarksAndReopensTheWindow) {
    StreamDiagnosticsSwitch diagnostics(true);
    Recorder recorder(Side::receiver, diagnostics, 0);
    recorder.recordPresentationEnqueue(100);
    diagnostics.setEnabled(false);
    recorder.recordPresentationEnqueue(200);  // not seen
    diagnostics.setEnabled(true);
    diagnostics.setEnabled(true);  // already on: the epoch stays
    EXPECT_EQ(diagnostics.enableEpoch(), 1u);
    recorder.recordPresentationEnqueue(3000);
    recorder.recordPresentationEnqueue(3040);
    const auto snapshot = recorder.snapshot(3040);
    EXPECT_TRUE(snapshot.windowIsPartial);
    EXPECT_DOUBLE_EQ(snapshot.windowSeconds, 0.04);  // the window opened again at 3,000
    EXPECT_EQ(stageOf(snapshot, Stage::presentationEnqueueInterval).count, 1);
    EXPECT_EQ(stageOf(snapshot, Stage::presentationEnqueueInterval).max, 40);
    EXPECT_EQ(snapshot.sessionCounters.at("receiver.presentation.enqueued"), 3);
}

TEST(StreamDiagnosticsRecorder, GenerationChangeRestartsTheBaselines) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::sender, on, 0);
    using Kind = Recorder::SubmissionKind;
    recorder.recordSubmission(1, Kind::live, 1.0, 1.01, 1, 100);
    recorder.recordSubmission(1, Kind::live, 1.0, 1.02, 1, 116);  // the same pixels again
    recorder.recordSubmission(2, Kind::reconnectReplay, std::nullopt, 2.0, 0, 900);
    const auto snapshot = recorder.snapshot(900);
    EXPECT_EQ(snapshot.counterValue(Counter::generationResets), 1);
    EXPECT_EQ(snapshot.counterValue(Counter::submitLive), 0);  // the reset window holds only the new submission
    EXPECT_EQ(snapshot.counterValue(Counter::submitReconnectReplay), 1);
    EXPECT_EQ(snapshot.counterValue(Counter::submitUniquenessUnknown), 1);
    EXPECT_EQ(snapshot.sessionCounters.at("sender.submit.duplicate"), 1);
    EXPECT_EQ(snapshot.sessionCounters.at("sender.submit.source_unique"), 1);
    EXPECT_EQ(stageOf(snapshot, Stage::submitInterval).count, 0);
    EXPECT_EQ(stageOf(snapshot, Stage::restartSubmitGap).count, 1);
    EXPECT_EQ(stageOf(snapshot, Stage::restartSubmitGap).max, 900 - 116);
}

TEST(StreamDiagnosticsRecorder, SubmissionEncodeAndSendFillTheirStages) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::sender, on, 0);
    recorder.recordSubmission(1, Recorder::SubmissionKind::live, 2.0, 2.012, 2, 100);
    recorder.recordEncodeOutput(100, Recorder::EncodeOutcome::success, 4000, true, 108);
    recorder.recordEncodeOutput(100, Recorder::EncodeOutcome::stale, 4000, false, 109);
    recorder.recordEncodeOutput(100, Recorder::EncodeOutcome::failed, 0, false, 110);
    recorder.recordSendCompletion(108, true, 4100, 111);
    recorder.recordSendCompletion(108, false, 4100, 150);
    const auto snapshot = recorder.snapshot(200);
    EXPECT_EQ(stageOf(snapshot, Stage::encode).count, 3);
    EXPECT_EQ(stageOf(snapshot, Stage::send).count, 2);
    EXPECT_NEAR(stageOf(snapshot, Stage::sourceAgeAtSubmit).max, 12, 1e-9);
    EXPECT_EQ(snapshot.counterValue(Counter::encodeCompleted), 2);
    EXPECT_EQ(snapshot.counterValue(Counter::encodeStaleDiscarded), 1);
    EXPECT_EQ(snapshot.counterValue(Counter::encodeFailed), 1);
    EXPECT_EQ(snapshot.counterValue(Counter::encodeBytes), 4000);
    EXPECT_EQ(snapshot.counterValue(Counter::encodeKeyframes), 1);
    EXPECT_EQ(snapshot.counterValue(Counter::sendBytes), 4100);
    EXPECT_EQ(snapshot.counterValue(Counter::sendErrors), 1);
    EXPECT_EQ(snapshot.gauges[size_t(DiagnosticsGauge::encodePending)].last, 2);
}

TEST(StreamDiagnosticsRecorder, KeepsTheNewestAdaptiveDecisions) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::sender, on, 10'000);
    for (int i = 0; i < 33; ++i) {
        StreamDiagnosticsAdaptiveDecision decision;
        decision.atSeconds = i == 0 ? 9.0 : 10.0 + i;  // the first before the session began
        decision.fps = i;
        recorder.recordAdaptiveDecision(decision);
    }
    const auto decisions = recorder.snapshot(20'000).adaptiveDecisions;
    ASSERT_TRUE(decisions);
    ASSERT_EQ(decisions->size(), 32u);
    EXPECT_EQ(decisions->front().fps, 1);
    EXPECT_EQ(decisions->front().atSeconds, 1.0);
    EXPECT_EQ(decisions->back().fps, 32);

    Recorder early(Side::sender, on, 10'000);
    early.recordAdaptiveDecision({});
    EXPECT_EQ(early.snapshot(10'000).adaptiveDecisions->front().atSeconds, 0.0);
}

TEST(StreamDiagnosticsRecorder, ResetSessionStartsANewSeries) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::receiver, on, 0);
    recorder.recordFrameArrival(100, std::nullopt, std::nullopt, 100);
    const auto first = recorder.snapshot(5000);
    ASSERT_EQ(first.windowSequence, 1u);
    recorder.resetSession(6000);
    EXPECT_TRUE(recorder.snapshot(6000).windowIsPartial);
    EXPECT_EQ(recorder.snapshot(6000).sessionCounters.at("receiver.arrival.frames"), 0);
    const auto next = recorder.snapshot(11'000);
    EXPECT_EQ(next.windowSequence, 2u);
    EXPECT_NE(next.windowSeriesID, first.windowSeriesID);
}

TEST(StreamDiagnosticsRecorder, PresenterItemsTrackTheQueue) {
    StreamDiagnosticsSwitch diagnostics(true);
    Recorder recorder(Side::receiver, diagnostics, diagnosticsNowMs());
    const auto first = recorder.beginPresenterItem();
    const auto second = recorder.beginPresenterItem();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, 0u);
    diagnostics.setEnabled(false);
    for (int i = 0; i < 3; ++i) recorder.finishPresenterItem(first);  // lowers the count while off, never below 0
    recorder.finishPresenterItem(std::nullopt);
    diagnostics.setEnabled(true);
    recorder.finishPresenterItem(second);
    const auto third = recorder.beginPresenterItem();
    const auto snapshot = recorder.snapshot(diagnosticsNowMs());
    EXPECT_EQ(snapshot.gauges[size_t(DiagnosticsGauge::presenterQueueDepth)].last, 1);
    EXPECT_EQ(stageOf(snapshot, Stage::presenterQueueAge).count, 1);
    recorder.finishPresenterItem(third);
}

TEST(StreamDiagnosticsRecorder, ContextKeepsEachSidesFieldsAndCountsRouteChanges) {
    StreamDiagnosticsSwitch on(true);
    Recorder recorder(Side::receiver, on, 0);
    StreamDiagnosticsContext facts;
    facts.targetFPS = 60;  // a sender field: the receiver leaves it
    facts.route = DiagnosticsRouteClass::lan;
    facts.presentationPath = DiagnosticsPresentationPath::displayLayer;
    facts.clockOffsetKnown = true;
    recorder.updateContext(facts, 10);
    recorder.updateContext(facts, 20);
    facts.route = DiagnosticsRouteClass::usb;
    recorder.updateContext(facts, 30);
    const auto snapshot = recorder.snapshot(40);
    EXPECT_EQ(snapshot.context.targetFPS, 0);
    EXPECT_EQ(snapshot.context.route, DiagnosticsRouteClass::usb);
    EXPECT_EQ(snapshot.context.clockOffsetKnown, true);
    EXPECT_EQ(snapshot.counterValue(Counter::routeChanges), 1);
}

TEST(StreamDiagnosticsRecorder, ReportsFromManyThreadsAllCount) {
    StreamDiagnosticsSwitch on(true);
    // Windows complete as the threads go, each taking the process's sample outside the recorder's lock.
    Recorder recorder(Side::receiver, on, 0,
                      std::make_shared<StreamDiagnosticsResourceSampler>(StreamDiagnosticsResourceSampler::system({})));
    constexpr int kThreads = 4;
    constexpr int kReports = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&recorder, t] {
            for (int i = 0; i < kReports; ++i) {
                const double now = double(i) * 10;  // crosses several windows
                recorder.recordFrameArrival(10, std::nullopt, std::nullopt, now);
                if (t == 0) recorder.snapshot(now);
            }
        });
    for (auto& thread : threads) thread.join();
    const auto snapshot = recorder.snapshot(kReports * 10.0);
    EXPECT_EQ(snapshot.sessionCounters.at("receiver.arrival.frames"), int64_t(kThreads) * kReports);
    EXPECT_EQ(snapshot.sessionCounters.at("receiver.arrival.bytes"), int64_t(kThreads) * kReports * 10);
    EXPECT_TRUE(snapshot.resources);
}

}  // namespace
}  // namespace velkora
