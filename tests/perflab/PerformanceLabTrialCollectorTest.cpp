/*
 * Drives the trial collector with hand-made windows and clock times. Each ingest call offers the
 * latest completed sender window, which may carry the receiver's latest summary. The collector
 * decides whether the window is new, whether it belongs to the trial and whether it follows on
 * from the one before, then attributes the summary by its start marker or, without one, by its
 * arrival time. Calls must come in time order for the windows, because each is judged against the
 * end of the previous one.
 */
#include <gtest/gtest.h>

#include "perflab/PerformanceLabTrialCollector.h"

namespace velkora {
namespace {

using Issue = PerformanceLabTrialIssue;
using Collector = PerformanceLabTrialCollector;

// Both are in milliseconds: the trial is armed at 10,000 and windows last 5,000, so back-to-back
// windows from arming start at 10,000, 15,000, 20,000 and so on.
constexpr double kArmed = 10'000, kWindow = 5000;

struct WindowSpec {
    uint64_t sequence;
    double startMs;
    std::optional<uint32_t> series;
    int64_t resets;
    std::optional<StreamDiagnosticsPeerSummary> peer;
    std::optional<double> peerUpdatedMs;
};

// The defaults give a plain window of sender series 7 with no resets and no receiver summary, so a
// test spells out just what it varies.
StreamDiagnosticsCompletedWindow window(uint64_t sequence, double startMs, std::optional<uint32_t> series = 7, int64_t resets = 0,
                                        std::optional<StreamDiagnosticsPeerSummary> peer = std::nullopt,
                                        std::optional<double> peerUpdatedMs = std::nullopt) {
    const WindowSpec spec{sequence, startMs, series, resets, std::move(peer), peerUpdatedMs};
    StreamDiagnosticsCompletedWindow window;
    window.sequence = spec.sequence;
    window.startMs = spec.startMs;
    window.durationMs = kWindow;
    window.snapshot.windowSeriesID = spec.series;
    // The counter is left out when zero, so the collector has to read a missing key as no resets.
    if (spec.resets) window.snapshot.counters["session.generation_resets"] = spec.resets;
    window.snapshot.peer = spec.peer;
    window.peerUpdatedMs = spec.peerUpdatedMs;
    return window;
}

// The marker is a sender window sequence, compared with the sender's own windows to place the
// receiver's window in time. Passing nullopt for series and sequence imitates a receiver that does
// not number its windows.
StreamDiagnosticsPeerSummary receiverSummary(std::optional<double> series, std::optional<double> sequence,
                                             std::optional<double> marker) {
    StreamDiagnosticsPeerSummary summary;
    summary.side = StreamDiagnosticsSide::receiver;
    summary.windowSeriesID = series;
    summary.windowSequence = sequence;
    summary.peerWindowSequenceAtStart = marker;
    return summary;
}

Collector armed(const char* scenario = "extend.idle") {
    return Collector::armed(*PerformanceLabScenario::find(scenario), 1, false, kArmed);
}

TEST(PerformanceLabTrialCollector, TakesTheSameWindowOnceHoweverOftenItIsHandedOver) {
    auto collector = armed();
    // A tick without a window is no progress, so the progress time stays at the moment of arming.
    collector.ingest(std::nullopt, 12'000);
    EXPECT_EQ(collector.lastProgressMs, kArmed);
    const auto first = window(1, kArmed);
    // The ticks run from 15,000 to 17,000 with the same window. Only the first moves the progress
    // time; later ones must not hide a stalled sender.
    for (int tick = 0; tick < 5; ++tick) collector.ingest(first, 15'000 + 500 * tick);
    EXPECT_EQ(collector.windows.size(), 1u);
    EXPECT_EQ(collector.lastProgressMs, 15'000);
    EXPECT_TRUE(collector.issues.empty());
    // Six windows in a row fill the trial; the first tick that holds them all is when it was done.
    for (uint64_t n = 2; n <= 7; ++n) collector.ingest(window(n, kArmed + (n - 1) * kWindow), 20'000 + n);
    EXPECT_EQ(collector.windows.size(), 6u);
    // Window n arrives at 20,000 + n, so the sixth completes the trial at 20,006. Window 7 is
    // offered after that and neither joins the trial nor moves this time.
    EXPECT_EQ(collector.doneAtMs, 20'006);
    EXPECT_TRUE(collector.issues.empty());
}

TEST(PerformanceLabTrialCollector, AWindowBeforeArmingIsWarmUpAndMayStartTheSpan) {
    struct Case {
        const char* name;
        double nextStart;
        uint64_t nextSequence;
        uint64_t threshold;
    };
    // The threshold is the lowest start marker a receiver summary may carry to count for the
    // trial. It is 5 when the first trial window follows warm-up window 5 within 1 ms and with the
    // next sequence; otherwise it is the first trial window's own sequence, 6 or 7 here.
    for (const auto& c : std::vector<Case>{{"right after the warm-up window", kArmed - 0.5 + kWindow + 1, 6, 5},
                                           {"a gap after the warm-up window", kArmed - 0.5 + kWindow + 1.5, 6, 6},
                                           {"a sequence skipped", kArmed - 0.5 + kWindow, 7, 7}}) {
        auto collector = armed();
        // This window starts half a millisecond too early to be taken, but its sequence and its
        // end at 14,999.5 are kept to judge the next window.
        collector.ingest(window(5, kArmed - 0.5), kArmed + 100);
        EXPECT_TRUE(collector.windows.empty()) << c.name;
        ASSERT_TRUE(collector.lastWindowEnd) << c.name;
        EXPECT_EQ(collector.lastWindowEnd->first, 5u);
        EXPECT_EQ(collector.lastWindowEnd->second, kArmed - 0.5 + kWindow);
        collector.ingest(window(c.nextSequence, c.nextStart), kArmed + 6000);
        ASSERT_EQ(collector.windows.size(), 1u) << c.name;
        EXPECT_EQ(collector.senderSpans.at(7).threshold, c.threshold) << c.name;
        // A gap or skipped sequence before the first window taken only raises the threshold; it is
        // not a fault of the trial.
        EXPECT_TRUE(collector.issues.empty()) << c.name;
    }
}

TEST(PerformanceLabTrialCollector, GapsBetweenWindowsAreFaultsUnlessTheyAreExpectedRestarts) {
    struct Case {
        const char* name;
        const char* scenario;
        double gapMs;  // the second window's start after the first one's end
        uint64_t sequenceStep;
        int64_t resets;
        bool windowGap;
        int64_t restarts;
        double unmeasuredMs;
    };
    // Up to 1 ms either way counts as adjoining. A larger gap is excused only if the scenario
    // expects restarts, the new window reports a reset and the gap is not an overlap. A skipped
    // sequence is a fault even then, though the restart is still counted along with its 1.5 ms.
    for (const auto& c : std::vector<Case>{
             {"1 ms apart", "extend.idle", 1, 1, 0, false, 0, 0},
             {"1 ms early", "extend.idle", -1, 1, 0, false, 0, 0},
             {"1.5 ms apart", "extend.idle", 1.5, 1, 0, true, 0, 0},
             {"an expected restart", "extend.reconnection", 1.5, 1, 1, false, 1, 1.5},
             {"a gap without a reset", "extend.reconnection", 1.5, 1, 0, true, 0, 0},
             {"an overlap is never a restart", "extend.reconnection", -1.5, 1, 1, true, 0, 0},
             {"resets in a scenario that expects none", "extend.idle", 1.5, 1, 1, true, 0, 0},
             {"a sequence jump with an expected restart", "extend.reconnection", 1.5, 2, 1, true, 1, 1.5},
             {"a sequence jump alone", "extend.idle", 0, 3, 0, true, 0, 0},
         }) {
        auto collector = armed(c.scenario);
        collector.ingest(window(1, kArmed), kArmed + 6000);
        collector.ingest(window(1 + c.sequenceStep, kArmed + kWindow + c.gapMs, 7, c.resets), kArmed + 11'000);
        EXPECT_EQ(collector.windows.size(), 2u) << c.name;
        EXPECT_EQ(collector.issues.count(Issue::windowGap), c.windowGap ? 1u : 0u) << c.name;
        EXPECT_EQ(collector.expectedRestartCount, c.restarts) << c.name;
        EXPECT_DOUBLE_EQ(collector.restartUnmeasuredMs, c.unmeasuredMs) << c.name;
    }
}

TEST(PerformanceLabTrialCollector, ANewSenderSeriesIsARestartOrAChangedRecorder) {
    struct Case {
        const char* name;
        const char* scenario;
        double gapMs;
        bool changed;
        int64_t restarts;
        double unmeasuredMs;
    };
    // A change of series needs no reset counter to be a restart, but the scenario must expect one.
    // The new window may begin up to 1 ms before the previous end, and such a small overlap adds 0
    // unmeasured time, not -1. Beyond that it is reported as a changed recorder.
    for (const auto& c : std::vector<Case>{{"expected, 2 s later", "extend.reconnection", 2000, false, 1, 2000},
                                           {"expected, 1 ms early", "extend.reconnection", -1, false, 1, 0},
                                           {"2 ms before the previous end", "extend.reconnection", -2, true, 0, 0},
                                           {"in a scenario without restarts", "extend.idle", 2000, true, 0, 0}}) {
        auto collector = armed(c.scenario);
        collector.ingest(window(4, kArmed), kArmed + 6000);
        // The new recorder counts from 1 again.
        collector.ingest(window(1, kArmed + kWindow + c.gapMs, 9), kArmed + 12'000);
        ASSERT_EQ(collector.windows.size(), 2u) << c.name;
        EXPECT_EQ(collector.issues.count(Issue::senderRecorderChanged), c.changed ? 1u : 0u) << c.name;
        // The sequence falls from 4 to 1, yet this is no gap, because sequences are compared
        // within one series.
        EXPECT_EQ(collector.issues.count(Issue::windowGap), 0u) << c.name;
        EXPECT_EQ(collector.expectedRestartCount, c.restarts) << c.name;
        EXPECT_DOUBLE_EQ(collector.restartUnmeasuredMs, c.unmeasuredMs) << c.name;
        // No warm-up window of series 9 came before, so its threshold is its own first sequence.
        EXPECT_EQ(collector.senderSpans.at(9).threshold, 1u) << c.name;
        EXPECT_FALSE(collector.senderSeriesChangePending) << c.name;
    }
    // Before the trial took a window a change of series is no restart at all.
    auto early = armed("extend.reconnection");
    // The series 7 window starts at 9,900 and is warm-up. The series 9 window overlaps it by 4,850
    // ms, which would be a fault inside the trial but raises nothing here.
    early.ingest(window(3, kArmed - 100, 7), kArmed);
    early.ingest(window(1, kArmed + 50, 9), kArmed + 6000);
    EXPECT_FALSE(early.senderSeriesChangePending);
    EXPECT_EQ(early.windows.size(), 1u);
    EXPECT_EQ(early.expectedRestartCount, 0);
    EXPECT_TRUE(early.issues.empty());
    EXPECT_EQ(early.senderSpans.at(9).threshold, 1u);
}

TEST(PerformanceLabTrialCollector, ReceiverSummariesAreAttributedByTheirStartMarkers) {
    auto collector = armed();
    // This window runs from 6,000 to 11,000, exactly where window 6 begins, so the threshold
    // becomes 5.
    collector.ingest(window(5, kArmed - 4000), kArmed);  // warm-up, right before the first window
    collector.ingest(window(6, kArmed + 1000), kArmed + 6000);
    ASSERT_EQ(collector.senderSpans.at(7).threshold, 5u);
    // Window 6 is handed over again each time. As a window it is a repeat and is not taken twice,
    // but its summary must still be examined.
    auto offer = [&](StreamDiagnosticsPeerSummary summary, double at) {
        collector.ingest(window(6, kArmed + 1000, 7, 0, summary, at), at);
    };
    // Marker 5 would meet the threshold, so the side alone is what rules this summary out.
    StreamDiagnosticsPeerSummary fromSender = receiverSummary(1, 1, 5);
    fromSender.side = StreamDiagnosticsSide::sender;
    offer(fromSender, kArmed + 7000);
    EXPECT_TRUE(collector.observations.empty());
    // Marker 4 is below the threshold of 5. The summary is refused, but it still shows that this
    // receiver sends markers.
    offer(receiverSummary(3, 10, 4), kArmed + 7000);  // began before the trial
    EXPECT_TRUE(collector.observations.empty());
    EXPECT_TRUE(collector.receiverReportsMarkers);
    offer(receiverSummary(3, 11, 5), kArmed + 7100);
    ASSERT_EQ(collector.observations.size(), 1u);
    // Offsets count from the start of the first trial window, not from arming: 17,100 - 11,000 =
    // 6,100 ms.
    EXPECT_DOUBLE_EQ(collector.observations[0].offsetSeconds, 6.1);
    EXPECT_EQ(collector.markerKeys.at(0).sequence, 11);
    // Seen again: only its earliest arrival is kept.
    offer(receiverSummary(3, 11, 5), kArmed + 6900);
    offer(receiverSummary(3, 11, 5), kArmed + 9000);
    EXPECT_EQ(collector.observations.size(), 1u);
    // Arrivals are keyed by receiver series and sequence. Of 17,100, 16,900 and 19,000 the
    // smallest stays, even though it was offered second.
    EXPECT_EQ(collector.receiverArrivals.at({3, 11}), kArmed + 6900);
    EXPECT_FALSE(collector.receiverUnaligned);
}

TEST(PerformanceLabTrialCollector, AReceiverWindowBegunAfterTheLastSenderWindowIsNotTheTrials) {
    auto collector = armed();
    for (uint64_t n = 1; n <= 6; ++n) collector.ingest(window(n, kArmed + (n - 1) * kWindow), kArmed + n * kWindow);
    ASSERT_TRUE(collector.holdsAllWindows());
    // Marker 5 is below the last sender window's sequence, 6, so this receiver window still began
    // within the trial.
    auto last = window(6, kArmed + 5 * kWindow, 7, 0, receiverSummary(3, 20, 5));
    collector.ingest(last, kArmed + 31'000);
    EXPECT_EQ(collector.observations.size(), 1u);
    EXPECT_FALSE(collector.receiverMovedOn);
    // Marker 6 equals the last sequence, so this window began too late. It is set aside by its key
    // instead of observed, and shows that the receiver has moved past the trial.
    last.snapshot.peer = receiverSummary(3, 21, 6);
    collector.ingest(last, kArmed + 31'500);
    EXPECT_EQ(collector.observations.size(), 1u);
    EXPECT_TRUE(collector.receiverMovedOn);
    EXPECT_EQ(collector.receiverWindowsAfterTrial.count({3, 21}), 1u);
}

TEST(PerformanceLabTrialCollector, SummariesWithoutMarkersCountOnlyTenSecondsIntoTheTrial) {
    // The limit is inclusive: an arrival 9,999 ms in is refused and one at 10,000 is accepted.
    for (const auto& [delay, attributed] : std::vector<std::pair<double, bool>>{{9999, false}, {10'000, true}}) {
        auto collector = armed();
        collector.ingest(window(1, kArmed), kArmed + 5000);
        // Both cases tick at 22,000, so the summary's own arrival time decides, not the time of
        // the call.
        collector.ingest(window(1, kArmed, 7, 0, receiverSummary(3, 1, std::nullopt), kArmed + delay), kArmed + 12'000);
        EXPECT_EQ(collector.observations.size(), attributed ? 1u : 0u) << delay;
        // Attribution by time alone is marked as unaligned; a refused summary leaves the mark
        // unset.
        EXPECT_EQ(collector.receiverUnaligned, attributed) << delay;
        EXPECT_FALSE(collector.receiverReportsMarkers);
    }
    // A receiver without window series: one summary repeated is looked at once, attributed or not.
    auto legacy = armed();
    legacy.ingest(window(1, kArmed), kArmed + 5000);
    auto old = receiverSummary(std::nullopt, std::nullopt, std::nullopt);
    old.arrivalFPS = 30;
    legacy.ingest(window(1, kArmed, 7, 0, old, kArmed + 2000), kArmed + 6000);
    // Without a series and sequence, summaries are told apart by content. This one was already
    // judged at 12,000 and found too early, so the same content arriving at 22,000 is not judged
    // again.
    legacy.ingest(window(1, kArmed, 7, 0, old, kArmed + 12'000), kArmed + 12'000);
    EXPECT_TRUE(legacy.observations.empty());
    // A changed value makes it a new summary, and its arrival at 22,500 is late enough to count.
    old.arrivalFPS = 31;
    legacy.ingest(window(1, kArmed, 7, 0, old, kArmed + 12'500), kArmed + 12'500);
    EXPECT_EQ(legacy.observations.size(), 1u);
    EXPECT_TRUE(legacy.receiverLegacy);
}

}  // namespace
}  // namespace velkora
