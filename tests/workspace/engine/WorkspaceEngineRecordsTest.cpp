// The engine's small records and rules: whose sound the tiles stand for, the raise put off until the
// next key, capture sizing and the tile policies, and the question asked of the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sender/handshake/WelcomeMessage.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "workspace/engine/windows/MainThreadQuery.h"
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"
#include "workspace/engine/WorkspaceEngineRecords.h"

namespace velkora {
namespace {

using namespace WorkspaceCaptureSizing;

TEST(WorkspaceAudioSources, WindowTilesNameTheirProgramsAndADisplayTileEverything) {
    std::vector<WindowAudioSources> reports;
    AudioSourcesReport report([&](const WindowAudioSources& s) { reports.push_back(s); });
    const std::vector<AudioSourceTile> windows{{0}, {501}};
    report.update(windows);
    report.update(windows);
    ASSERT_EQ(reports.size(), 1u) << "the same tiles again tell nothing";
    EXPECT_EQ(reports[0], WindowAudioSources::only({501}));
    report.update({{501}, {0, 3}});
    report.update({{501}, {0, std::nullopt, true}});
    report.update(windows);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], WindowAudioSources::everything());
    EXPECT_EQ(reports[2], WindowAudioSources::only({501}));
    EXPECT_EQ(audioSourcePids({}), std::set<int32_t>{});
}

TEST(WorkspaceDeferredRaise, OnlyTheTilePutOffIsConsumed) {
    WorkspaceDeferredRaise raise{"a"};
    EXPECT_FALSE(raise.consume("b", KeyboardDecision::otherWindowFocused));
    EXPECT_EQ(raise.tile, "a");
    EXPECT_EQ(raise.peek("a", KeyboardDecision::hostFocusElsewhere), KeyboardDecision::deliver);
    EXPECT_EQ(raise.peek("b", KeyboardDecision::hostFocusElsewhere), KeyboardDecision::hostFocusElsewhere);
    EXPECT_FALSE(raise.consume("a", KeyboardDecision::deliver));
    EXPECT_FALSE(raise.tile) << "cleared, and no raise asked for";
    raise.tile = "a";
    EXPECT_TRUE(raise.consume("a", KeyboardDecision::otherWindowFocused));
}

TEST(WindowStreamingSetting, OnlyAStoredFalseRefusesWindowMode) {
    testing::MemoryDefaults defaults;
    EXPECT_TRUE(allowsWindowStreaming(defaults));
    defaults.set("allowWindowStreaming", "no");
    EXPECT_TRUE(allowsWindowStreaming(defaults));
    defaults.set("allowWindowStreaming", false);
    EXPECT_FALSE(allowsWindowStreaming(defaults));
}

TEST(WorkspaceCaptureSizing, BackingScaleOfTheDisplayMostUnderTheSource) {
    const DisplayScale retina{{0, 0, 1512, 982}, 1512, 3024};
    const DisplayScale plain{{1512, 0, 1920, 1080}, 1920, 1920};
    const DisplayScale unread{{0, 0, 100, 100}, 0, 0};
    struct Case {
        const char* name;
        std::vector<DisplayScale> displays;
        WorkspaceRect rect;
        double expected;
    } cases[] = {
        {"no displays", {}, {0, 0, 10, 10}, 2},
        {"on the retina display", {retina, plain}, {10, 10, 100, 100}, 2},
        {"on the plain display", {retina, plain}, {1600, 10, 100, 100}, 1},
        {"mostly on the plain one", {retina, plain}, {1500, 10, 100, 100}, 1},
        {"mostly on the retina one", {retina, plain}, {1450, 10, 100, 100}, 2},
        {"on no display: the largest ratio", {plain, retina}, {9000, 9000, 10, 10}, 2},
        {"on a display whose mode is unknown", {unread}, {10, 10, 10, 10}, 2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(backingScale(c.displays, c.rect), c.expected) << c.name;
}

TEST(WorkspaceCaptureSizing, CaptureSizesSnapToStepsAndStayEvenAndBounded) {
    struct Case {
        double w, h, wanted, backing;
        PixelSize expected;
    } cases[] = {
        {1000, 800, 0.5, 2, {500, 400}},
        {1000, 800, 0.6, 2, {666, 534}},
        {6000, 4000, 4, 2, {4096, 2730}},
        {1000, 800, 0, 2, {2, 2}},
        {0, 800, 1, 2, {2, 2}},
        {320, 200, 1, 1, {320, 200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captureSize(c.w, c.h, c.wanted, c.backing), c.expected) << c.w << "x" << c.h << " at " << c.wanted;
}

TEST(WorkspaceCaptureSizing, OverviewDisplaysOutOfTheZoomedPaneKeepOneFrameASecond) {
    const std::vector<OverviewPaneLayout::Display> displays{{1, {0, 0, 1000, 500}}, {2, {1000, 0, 1000, 500}}};
    const auto whole = OverviewPaneLayout::make(displays, WorkspaceFit::fit, {0, 0, 400, 100}, {});
    auto plan = OverviewPaneCapturePlan::requests(whole, {{1, 1.0}}, 0);
    EXPECT_EQ(plan.at(1).fps, 1);
    EXPECT_EQ(plan.at(2).fps, 1);
    plan = OverviewPaneCapturePlan::requests(whole, {{1, 1.0}}, 30);
    EXPECT_EQ(plan.at(1).fps, 30);
    EXPECT_EQ(plan.at(1).size, (PixelSize{250, 126})) << "k 0.2 snaps up to the step 1/4";
    const auto zoomed = OverviewPaneLayout::make(displays, WorkspaceFit::fit, {0, 0, 400, 100},
                                                 WorkspacePaneZoom::clamped(4, 0.1, 0.5));
    plan = OverviewPaneCapturePlan::requests(zoomed, {}, 30);
    EXPECT_EQ(plan.at(1).fps, 30);
    EXPECT_EQ(plan.at(2).fps, 1) << "scrolled out of the pane";
}

TEST(WorkspaceCaptureSizing, ActiveDisplaysOfAnXServerHaveAsManyPointsAsPixels) {
    struct Listing final : MonitorListing {
        Result<std::vector<MonitorDescription>> monitors() override {
            MonitorDescription one;
            one.displayID = 3;
            one.pixels = {0, 0, 1920, 1080};
            one.bounds = {0, 0, 1920, 1080};
            return std::vector<MonitorDescription>{one};
        }
    } listing;
    const auto displays = listActiveDisplays(listing);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_DOUBLE_EQ(backingScale(displays, {10, 10, 100, 100}), 1);
}

TEST(WorkspaceTilePolicies, SheetsExplainALargerPictureAndGeometryChanges) {
    const WorkspaceRect frame{100, 100, 400, 300};
    EXPECT_FALSE(contentExtent({}, WorkspaceSize{401, 299}, frame)) << "just the window";
    const WorkspaceRect sheet{150, 130, 300, 300};  // hangs 30 points below the window
    EXPECT_EQ(contentExtent({sheet}, WorkspaceSize{400, 330}, frame), (WorkspaceRect{0, 0, 400, 330}));
    EXPECT_FALSE(contentExtent({sheet}, WorkspaceSize{500, 500}, frame));
    EXPECT_FALSE(contentExtent({sheet}, std::nullopt, frame));

    // The front dialog is shown in the window's place when it reaches past the window's frame.
    const struct {
        const char* name;
        std::vector<WorkspaceRect> sheets;  // front first
        std::optional<WorkspaceRect> followed;
    } followed[] = {
        {"none", {}, std::nullopt},
        {"within", {{150, 130, 300, 200}}, std::nullopt},
        {"the whole frame", {frame}, std::nullopt},
        {"a point past the edges", {{99.5, 99.5, 401, 301}}, std::nullopt},
        {"larger, above the top", {{40, 60, 520, 380}}, WorkspaceRect{-60, -40, 520, 380}},
        {"hangs below", {sheet}, WorkspaceRect{50, 30, 300, 300}},
        {"only the front one counts", {{150, 130, 300, 200}, {40, 60, 520, 380}}, std::nullopt},
        {"empty", {{40, 60, 0, 380}}, std::nullopt},
    };
    for (const auto& c : followed) EXPECT_EQ(followedSheetExtent(c.sheets, frame), c.followed) << c.name;
    EXPECT_FALSE(followedSheetExtent({sheet}, {0, 0, 0, 0}));

    const std::map<uint32_t, WorkspaceRect> frames{{1, frame}};
    EXPECT_FALSE(tileGeometryChanged(frames, frames, {{"t", "live"}}, {{"t", "paused"}}));
    EXPECT_TRUE(tileGeometryChanged(frames, frames, {{"t", "live"}}, {{"t", "offscreen"}}));
    EXPECT_TRUE(tileGeometryChanged(frames, {{1, {100, 101, 400, 300}}}, {}, {}));
    EXPECT_FALSE(tileGeometryChanged(frames, {{2, {0, 0, 1, 1}}}, {}, {}));
    EXPECT_EQ(tileRectDescription("tile-1", false, true, {10.7, 20.2, 300, 200}),
              "10,20,300,200 tile-1 strip=false active=true");
}

struct MainActorInstalled : ::testing::Test {
    testing::ManualExecutor mainActor;
    MainActorInstalled() { MainActor::install(&mainActor); }
    ~MainActorInstalled() override { MainActor::install(nullptr); }
};

TEST_F(MainActorInstalled, OnTheMainThreadTheQueryAnswersAtOnceWhateverTheLimit) {
    int runs = 0;
    auto answer = MainThreadQuery::run<int>(0, [&] { return ++runs + 41; });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(mainActor.drain(), 0u);
}

TEST_F(MainActorInstalled, FromAWorkerTheMainThreadsAnswerComesBackUnlessItIsLate) {
    std::atomic<bool> done{false};
    std::optional<int> answered;
    std::thread worker([&] {
        answered = MainThreadQuery::run<int>(60, [] { return 7; });
        done = true;
    });
    while (!done) {
        mainActor.drain();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(answered, 7);

    // The main thread drains nothing until the worker has given up.
    std::optional<int> late = 1;
    bool lateRan = false;
    std::thread blocked([&] { late = MainThreadQuery::run<int>(0.05, [&] { return lateRan = true, 9; }); });
    blocked.join();
    EXPECT_FALSE(late);
    EXPECT_EQ(mainActor.drain(), 1u);
    EXPECT_TRUE(lateRan) << "the late answer is made and dropped";
}

}  // namespace
}  // namespace velkora
