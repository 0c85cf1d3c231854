/*
 * Feeds hand-made sender windows to a trial collector and checks the record that comes out, then
 * checks the manifest and the folder of JSON files built from such records. Data runs from
 * takenWindow() through ingest() on a collector armed at a fixed time to makeTrialRecord(), and
 * from there by way of manifestOf() to the run folder. Times are plain numbers passed in, so the
 * results don't depend on a clock. Where a state would take many windows to reach, a test sets the
 * collector's fields directly instead of ingesting.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "perflab/PerformanceLabRunBundle.h"
#include "perflab/PerformanceLabTrialRecord.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using Collector = PerformanceLabTrialCollector;
using Issue = PerformanceLabTrialIssue;
using Status = PerformanceLabTrialStatus;

// Both are in milliseconds. Window n starts at kTrialArmed + (n - 1) * kTrialWindow, so window 3
// starts at 20,000, which is 10 s into the trial.
constexpr double kTrialArmed = 10'000, kTrialWindow = 5000;

// Adds the reset counter only when it isn't zero, so an ordinary window lacks the key altogether
// and summing has to cope with a counter that some windows don't carry.
StreamDiagnosticsCompletedWindow takenWindow(uint64_t sequence, double startMs, int64_t resets = 0) {
    StreamDiagnosticsCompletedWindow window;
    window.sequence = sequence;
    window.startMs = startMs;
    window.durationMs = kTrialWindow;
    window.snapshot.windowSeriesID = 7;
    window.snapshot.counters["sender.capture.complete"] = 100;
    if (resets) window.snapshot.counters["session.generation_resets"] = resets;
    return window;
}

// The result of find() is dereferenced unchecked, so the scenario must be one that the catalog
// knows.
Collector collectorOf(const char* scenario) { return Collector::armed(*PerformanceLabScenario::find(scenario), 2, false, kTrialArmed); }

TEST(PerformanceLabTrialRecord, AnEmptyTrialMissesItsWindowsAndItsReceiver) {
    const auto record = collectorOf("extend.idle").makeTrialRecord(std::nullopt, std::nullopt);
    EXPECT_TRUE(record.windows.empty());
    EXPECT_TRUE(record.stages.empty());
    EXPECT_TRUE(record.counters.empty());
    EXPECT_EQ(record.measuredSeconds, 0);
    // Vectors compare in order, so this fixes the order in which issues are listed as well as
    // which ones there are.
    EXPECT_EQ(record.issues, (std::vector<Issue>{Issue::missingWindows, Issue::noReceiverSummary}));
    EXPECT_EQ(record.status, Status::incomplete);
    // A status passed in wins over the one worked out from the issues: the same empty trial is
    // incomplete without it and cancelled with it.
    EXPECT_EQ(collectorOf("extend.idle").makeTrialRecord(Status::cancelled, std::nullopt).status, Status::cancelled);
    // Going through text checks what a reader of the file would get. Values that were never set
    // are left out as keys, not written as null.
    const auto json = nlohmann::json::parse(record.toJSON().dump());
    for (const char* key : {"fixture", "receiverAlignment", "receiverCounting", "receiverWindowsMissed", "expectedRestarts",
                            "restartUnmeasuredSeconds"})
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_EQ(json["format"], "radevirozez-performance-lab-trial");
    EXPECT_EQ(PerformanceLabTrialRecord::fromJSON(json), record);
}

TEST(PerformanceLabTrialRecord, SumsCountersAndMergesStagesOverTheTakenWindows) {
    auto collector = collectorOf("extend.idle");
    for (uint64_t n = 1; n <= 6; ++n) {
        // The windows follow one another without a hole, and the third alone carries a reset.
        auto taken = takenWindow(n, kTrialArmed + (n - 1) * kTrialWindow, n == 3 ? 1 : 0);
        for (double value : {1.7, 1.9}) taken.histograms[size_t(DiagnosticsStage::encode)].record(value);
        StreamDiagnosticsStageSummary interval;
        interval.id = "sender.capture.complete_interval_ms";
        // Five of the six windows have all three gap counts, so the sums below are 5 * 2 = 10, 5 *
        // 1 = 5 and 0. Window 2 lacks the third count and loses its other two with it.
        interval.gapsOver100ms = 2;
        interval.gapsOver250ms = 1;
        interval.gapsOver500ms = n == 2 ? std::nullopt : std::optional<int64_t>(0);
        taken.snapshot.stages.push_back(interval);
        auto peer = StreamDiagnosticsPeerSummary{};
        peer.side = StreamDiagnosticsSide::receiver;
        peer.windowSeriesID = 3;
        // The receiver's window n began while sender window n was open: the last it knew of was n - 1.
        peer.windowSequence = double(n);
        peer.peerWindowSequenceAtStart = double(n - 1);
        taken.snapshot.peer = peer;
        // The receiver's summary arrives 100 ms before the sender window closes, so it falls
        // inside the window that it is ingested with.
        taken.peerUpdatedMs = kTrialArmed + n * kTrialWindow - 100;
        collector.ingest(taken, kTrialArmed + n * kTrialWindow);
    }
    // After the trial the receiver's next window tells it moved on.
    auto last = collector.windows.back();
    // The copy keeps the sender's sequence 6 and changes just the receiver's part. That is why the
    // record still has six windows afterwards, while the receiver is seen to have begun its window
    // 7 after sender window 6.
    last.snapshot.peer->windowSequence = 7;
    last.snapshot.peer->peerWindowSequenceAtStart = 6;
    last.peerUpdatedMs = kTrialArmed + 6 * kTrialWindow + 4900;
    collector.ingest(last, kTrialArmed + 6 * kTrialWindow + 5000);
    ASSERT_TRUE(collector.receiverMovedOn);
    const auto record = collector.makeTrialRecord(std::nullopt, std::nullopt);
    EXPECT_EQ(record.windows.size(), 6u);
    // Six windows of 5000 ms make 30 s; the record holds seconds where the collector was given
    // milliseconds.
    EXPECT_EQ(record.measuredSeconds, 30);
    EXPECT_EQ(record.windows[2].offsetSeconds, 10);
    EXPECT_TRUE(record.windows[0].verdict.contains("cause"));
    EXPECT_EQ(record.counters.at("sender.capture.complete"), 600);
    EXPECT_EQ(record.counters.at("session.generation_resets"), 1);
    // The window whose stage lacked one of its gap counts adds nothing.
    EXPECT_EQ(record.gaps.at("sender.capture.complete_interval_ms"), (std::array<int64_t, 3>{10, 5, 0}));
    ASSERT_EQ(record.stages.size(), 1u);
    EXPECT_EQ(record.stages[0].count, 12);
    // Twelve samples all in the bucket up to 2 ms: every percentile is that edge lowered to the maximum.
    EXPECT_EQ(record.stages[0].p50, 1.9);
    EXPECT_EQ(record.stages[0].p99, 1.9);
    EXPECT_EQ(record.stages[0].min, 1.7);
    // A reset in a scenario that expects none.
    EXPECT_EQ(record.issues, (std::vector<Issue>{Issue::unexpectedRestart}));
    // The one issue is enough to make the trial incomplete, although no window is missing.
    EXPECT_EQ(record.status, Status::incomplete);
    EXPECT_EQ(record.receiverSummaries.size(), 5u);  // the first began before the trial, the last after it
    EXPECT_EQ(record.receiverAlignment, PerformanceLabReceiverAlignment::aligned);
    EXPECT_EQ(record.receiverCounting, PerformanceLabReceiverCounting::perWindow);
    // Receiver windows 2 to 6 are the five that count, and their numbers run on without a hole.
    EXPECT_EQ(record.receiverWindowsMissed, 0);
}

TEST(PerformanceLabTrialRecord, CountsTheReceiverWindowsMissedBySeries) {
    using Key = Collector::ReceiverWindowKey;
    // A key is a series and a sequence number within it. Series 3 has 4, 5 and 7 here, so 6 is the
    // hole that the first call counts.
    const std::set<Key> counted{{3, 4}, {3, 5}, {3, 7}};
    EXPECT_EQ(Collector::receiverWindowsMissed(counted, {{3, 8}}, {}, std::nullopt), 1);
    EXPECT_EQ(Collector::receiverWindowsMissed(counted, {{3, 8}}, {}, 3), 3);
    EXPECT_EQ(Collector::receiverWindowsMissed(counted, {{3, 8}}, {{3, 9}}, 3), 1);
    EXPECT_EQ(Collector::receiverWindowsMissed(counted, {{3, 8}}, {}, 4), 1);  // another series ended the trial
    // Holes are counted within a series: 5 is absent from series 3 and 2 from series 5. The step
    // from one series to the next adds nothing.
    EXPECT_EQ(Collector::receiverWindowsMissed({{3, 4}, {3, 6}, {5, 1}, {5, 3}}, {}, {}, std::nullopt), 2);
    // With no counted window there is nothing to measure holes from, so the answer is 0 even
    // though a series is named.
    EXPECT_EQ(Collector::receiverWindowsMissed({}, {{3, 8}}, {}, 3), 0);
}

TEST(PerformanceLabTrialRecord, ExpectedRestartsAreWrittenInTenthsOfASecond) {
    // Rounding is to the nearest tenth with halves going up, and it happens once: 1249.9 ms is
    // 12.499 tenths and gives 1.2. Rounding to whole milliseconds first would make it 1250 and
    // then 1.3.
    for (const auto& [ms, seconds] : std::vector<std::pair<double, double>>{{1234, 1.2}, {1250, 1.3}, {1249.9, 1.2}}) {
        auto collector = collectorOf("extend.reconnection");
        collector.expectedRestartCount = 1;
        collector.restartUnmeasuredMs = ms;
        const auto record = collector.makeTrialRecord(std::nullopt, std::nullopt);
        EXPECT_EQ(record.expectedRestarts, 1);
        EXPECT_EQ(record.restartUnmeasuredSeconds, seconds) << ms;
    }
    auto legacy = collectorOf("extend.idle");
    legacy.ingest(takenWindow(1, kTrialArmed), kTrialArmed + kTrialWindow);
    // A receiver summary with nothing but its side filled in; the two flags set below stand for
    // what the collector would have noted about such a receiver.
    StreamDiagnosticsPeerSummary old;
    old.side = StreamDiagnosticsSide::receiver;
    legacy.observations.push_back({12, old});
    legacy.receiverLegacy = true;
    legacy.receiverUnaligned = true;
    const auto record = legacy.makeTrialRecord(std::nullopt, std::nullopt);
    EXPECT_EQ(record.receiverCounting, PerformanceLabReceiverCounting::possiblyDoubleCounted);
    EXPECT_EQ(record.receiverAlignment, PerformanceLabReceiverAlignment::partial);
    // The number of missed windows stays unset here, which a reader can tell apart from a known 0.
    EXPECT_FALSE(record.receiverWindowsMissed);
}

// The default time is 59 s past a full minute, so a manifest that rounded to the nearest minute
// instead of cutting down to it would show 00:01.
PerformanceLabRunManifest manifestOf(const std::vector<PerformanceLabTrialRecord>& trials, double wallSeconds = 1'767'225'659) {
    // std::get throws if the plan was refused, so a bad plan ends the test here and not in a later
    // comparison.
    auto plan = std::get<PerformanceLabRunPlan>(PerformanceLabRunPlan::validated("extend.idle", 3, std::string("Fast")));
    PerformanceLabEnvironment environment{StreamDiagnosticsBuildInfo{"1.2.3", 6, 1, 0}, PerformanceLabEnvironment::normalizedCommit(" ABCDEF0123 "),
                                          std::nullopt};
    return PerformanceLabRunManifest::make(plan, wallSeconds, environment, trials);
}

TEST(PerformanceLabRunManifest, DescribesTheRunAndNeedsEveryKey) {
    const auto trial = collectorOf("extend.idle").makeTrialRecord(std::nullopt, std::nullopt);
    const auto manifest = manifestOf({trial});
    EXPECT_EQ(manifest.createdAtSeconds % 60, 0);
    // The name is made of the scenario, the minute in UTC and the label in lower case: "Fast" was
    // given and "fast" is used.
    EXPECT_EQ(manifest.folderName(), "perf-lab-extend.idle-20260101-0000-fast");
    EXPECT_EQ(manifest.environment.commit, "abcdef0123");
    EXPECT_EQ(manifest.workloadSignature, "idle@1:still/60");
    EXPECT_EQ(manifest.limitations.size(), 10u);
    EXPECT_EQ(manifest.histogramUpperEdgesMs.size(), 54u);
    EXPECT_EQ(manifest.trials.size(), 1u);
    const auto json = nlohmann::json::parse(manifest.toJSON().dump());
    EXPECT_EQ(json["createdAt"], "2026-01-01T00:00:00Z");
    EXPECT_EQ(PerformanceLabRunManifest::fromJSON(json), manifest);
    EXPECT_EQ(json.size(), 19u);
    for (const auto& [key, value] : json.items()) {
        // The key is erased from a fresh copy, so the object is short of exactly one key at a time
        // and a refusal can be put down to that key.
        auto missing = json;
        missing.erase(key);
        EXPECT_FALSE(PerformanceLabRunManifest::fromJSON(missing)) << key;
    }
    // The first is hexadecimal but too short, the second has letters beyond f, and the last two
    // are empty once the blanks are trimmed.
    for (const char* commit : {"abc12", "xyz1234567", "", "   "}) EXPECT_FALSE(PerformanceLabEnvironment::normalizedCommit(commit)) << commit;
}

// Gives an empty string when the file can't be opened, so the caller's check for empty text also
// catches a file that was never written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PerformanceLabRunBundle, WritesTheManifestAndEachTrialIntoAFolderOfItsOwn) {
    testing::TempHome home;
    // Neither of the two folders exists yet; making the run folder has to create them as well.
    const auto parent = home / "out/lab";
    std::vector<PerformanceLabTrialRecord> trials;
    for (int64_t i = 1; i <= 3; ++i) {
        auto collector = Collector::armed(*PerformanceLabScenario::find("extend.idle"), i, false, kTrialArmed);
        trials.push_back(collector.makeTrialRecord(std::nullopt, std::nullopt));
    }
    const auto manifest = manifestOf(trials);
    const auto first = PerformanceLabRunBundle::makeRunFolder(parent, manifest.folderName());
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value().filename(), "perf-lab-extend.idle-20260101-0000-fast");
    ASSERT_TRUE(PerformanceLabRunBundle::write(manifest, trials, first.value()).ok());
    for (const char* name : {"manifest.json", "trial-01.json", "trial-02.json", "trial-03.json"}) {
        const auto text = readFile(first.value() / name);
        ASSERT_FALSE(text.empty()) << name;
        // nlohmann::json keeps an object's keys sorted, so dumping the parsed text gives the
        // sorted form whatever order the file had. Comparing the two therefore proves the order in
        // the file.
        const auto json = nlohmann::json::parse(text);
        EXPECT_EQ(name == std::string("manifest.json") ? json["plan"]["scenario"]["id"] : json["scenarioID"], "extend.idle");
        // Sorted keys at every level, pretty-printed.
        EXPECT_EQ(text, json.dump(2) + "\n") << name;
    }
    // Exactly the manifest and three trials: a temporary file left behind by the writer would make
    // it five.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(first.value()), {}), 4);
    // Runs written in the same minute take the next suffixes; a folder made meanwhile is never reused.
    const auto second = PerformanceLabRunBundle::makeRunFolder(parent, manifest.folderName());
    std::filesystem::create_directory(parent / (manifest.folderName() + "-3"));
    const auto third = PerformanceLabRunBundle::makeRunFolder(parent, manifest.folderName());
    ASSERT_TRUE(second.ok() && third.ok());
    EXPECT_EQ(second.value().filename(), manifest.folderName() + "-2");
    EXPECT_EQ(third.value().filename(), manifest.folderName() + "-4");
    // Numbers are padded to two digits but not cut to them.
    EXPECT_EQ(PerformanceLabRunBundle::trialFileName(123), "trial-123.json");
    // A parent that cannot be made is the writer's failure, not a crash.
    std::ofstream(home / "file") << "x";
    // The parent's path leads through a regular file, so no folder can be made below it.
    EXPECT_FALSE(PerformanceLabRunBundle::makeRunFolder(home / "file/lab", "run").ok());
}

}  // namespace
}  // namespace velkora
