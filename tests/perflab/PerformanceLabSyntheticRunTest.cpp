/*
 * Checks the scripted run, first by feeding frames straight into a recorder and counting them,
 * then by writing whole bundles to a temporary folder and reading the manifest and trial files
 * back. The script must be repeatable: a second run into the same folder takes a new name, yet the
 * trial compared must be equal.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabRunBundle.h"
#include "perflab/PerformanceLabSyntheticRun.h"
#include "perflab/PerformanceLabTrialRecord.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using Counter = DiagnosticsCounter;

// A file that cannot be opened makes the parser throw, which fails the calling test.
nlohmann::json readJSON(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

TEST(PerformanceLabSyntheticRun, ScriptedFramesReplayEveryThirtiethAndMarkKeyFramesAndHolds) {
    StreamDiagnosticsSwitch on(true);
    StreamDiagnosticsRecorder recorder(StreamDiagnosticsSide::sender, on, 0);
    int64_t lastKey = 0;
    // At 60 frames a second, 300 frames fill one 5-second window: the last, frame 299, falls at
    // about 4983 ms, before the snapshot at 5000.
    for (int64_t frame = 0; frame < 300; ++frame) PerformanceLabSyntheticRun::feedFrame(recorder, frame, 1, double(frame) * 1000 / 60, lastKey);
    const auto window = recorder.snapshot(5000);
    struct Expect {
        Counter counter;
        int64_t value;
    };
    // One frame in thirty is a replay: 300 / 30 = 10, counted both as drop replays and as
    // duplicates, which leaves 290 live and unique. Replays are still captured, encoded and sent,
    // so those counts stay at 300.
    for (const auto& [counter, value] : std::vector<Expect>{
             {Counter::submitDropReplay, 10}, {Counter::submitDuplicate, 10}, {Counter::submitLive, 290},
             {Counter::submitSourceUnique, 290}, {Counter::encodeKeyframes, 1}, {Counter::admissionHeldEncoderBusy, 2},
             {Counter::captureComplete, 300}, {Counter::encodeCompleted, 300}, {Counter::sendCompleted, 300}})
        EXPECT_EQ(window.counterValue(counter), value) << StreamDiagnosticsMetricDefinition::forCounter(counter).id;
}

TEST(PerformanceLabSyntheticRun, WritesAWholeSyntheticBundleAndASecondRunTakesTheNextName) {
    testing::TempHome home;
    const auto first = PerformanceLabSyntheticRun::run(home / "lab");
    ASSERT_TRUE(first) << first.error().message;
    // The whole name is compared, stamp included, so the stamp has to come from the script and not
    // from the clock.
    EXPECT_EQ(first->filename(), "perf-lab-synthetic.self-test-20261117-0000-synthetic");
    const auto manifest = PerformanceLabRunManifest::fromJSON(readJSON(*first / "manifest.json"));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->synthetic);
    EXPECT_EQ(manifest->environment.sender.appVersion, "synthetic");
    ASSERT_EQ(manifest->trials.size(), 3u);
    for (int trial = 1; trial <= 3; ++trial) {
        const auto record = PerformanceLabTrialRecord::fromJSON(readJSON(*first / PerformanceLabRunBundle::trialFileName(trial)));
        ASSERT_TRUE(record) << trial;
        EXPECT_TRUE(record->synthetic);
        EXPECT_EQ(record->windows.size(), size_t(record->requestedWindows));
        EXPECT_FALSE(record->receiverSummaries.empty()) << trial;
        // No fixture in a synthetic run, and no complaint about it.
        EXPECT_EQ(std::find(record->issues.begin(), record->issues.end(), PerformanceLabTrialIssue::fixtureNotOpen), record->issues.end());
        EXPECT_EQ(record->counters.at("sender.submit.drop_replay"), record->counters.at("sender.submit.duplicate"));
        // Without this the equality above would also hold for a run that replayed nothing.
        EXPECT_GT(record->counters.at("sender.submit.drop_replay"), 0);
    }
    // A taken name gets a suffix and the earlier bundle stays in place; both are read again below.
    const auto second = PerformanceLabSyntheticRun::run(home / "lab");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->string(), first->string() + "-2");
    // The same script feeds the same data.
    EXPECT_TRUE(readJSON(*first / "trial-02.json") == readJSON(*second / "trial-02.json"));
}

TEST(PerformanceLabSyntheticRun, AnOutputFolderThatCannotBeMadeFails) {
    testing::TempHome home;
    { std::ofstream(home / "file") << "x"; }
    // A plain file stands where the parent folder would be, so the folder cannot be created. The
    // failure has to come back as a result, since an exception would fail the test.
    EXPECT_FALSE(PerformanceLabSyntheticRun::run(home / "file" / "lab"));
}

}  // namespace
}  // namespace velkora
