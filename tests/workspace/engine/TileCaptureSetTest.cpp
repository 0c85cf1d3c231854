#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ManualScheduler.h"
#include "workspace/engine/capture/TileCaptureBudget.h"
#include "workspace/engine/capture/TileCaptureSet.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// Streams that finish their start on the test's queue, failing with `startCode` when one is set.
struct EndingStream final : ScreenCaptureStream {
    WindowCaptureOutput output;
    std::shared_ptr<Executor> executor;
    std::optional<int> startCode;
    bool stopped = false;
    void start(Completion done) override {
        executor->post([done = std::move(done), code = startCode] {
            done(code ? std::optional<Error>(Error{"refused", *code}) : std::nullopt);
        });
    }
    void updateConfiguration(const ScreenCaptureConfiguration&, Completion done) override {
        executor->post([done = std::move(done)] { done(std::nullopt); });
    }
    void stop() override { stopped = true; }
    // The stream ends by itself.
    void end(int code) {
        executor->post([out = output, code] { out.onStopped(Error{"gone", code}); });
    }
};

struct FailingStreamMaker final : WindowCaptureService {
    std::vector<std::shared_ptr<EndingStream>> made;
    std::optional<int> startCode;  // every stream made from now on fails to start with it
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput o,
                                                          std::shared_ptr<Executor> e) override {
        return make(std::move(o), std::move(e));
    }
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput o,
                                                           std::shared_ptr<Executor> e) override {
        return make(std::move(o), std::move(e));
    }
    std::shared_ptr<ScreenCaptureStream> make(WindowCaptureOutput o, std::shared_ptr<Executor> e) {
        auto stream = std::make_shared<EndingStream>();
        stream->output = std::move(o);
        stream->executor = std::move(e);
        stream->startCode = startCode;
        made.push_back(stream);
        return stream;
    }
};

// The engine's side of one window tile, t1 showing window 7, with what the set tells it recorded.
struct CaptureSetEngine final : TileCaptureSet::Host {
    std::shared_ptr<testing::ManualScheduler> queue = std::make_shared<testing::ManualScheduler>();
    std::shared_ptr<FailingStreamMaker> streams = std::make_shared<FailingStreamMaker>();
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::vector<WorkspaceTileAssignment> assignments;
    std::map<std::string, std::string> tileStates;
    std::optional<WindowCatalogSnapshot> snapshot = WindowCatalogSnapshot{};
    std::map<uint32_t, WindowCatalogEntry> catalog;
    std::vector<std::string> lines;
    TileCaptureSet set{queue, {streams, queue, false}, *this};

    CaptureSetEngine() {
        WorkspaceTileAssignment tile;
        tile.tileID = "t1";
        tile.rect = {0, 0, 1, 1};
        tile.windowID = 7;
        tile.windowGeneration = 4;
        tile.assignmentGeneration = 1;
        assignments.push_back(tile);
        catalog[7] = WindowCatalogEntry{.windowID = 7, .generation = 4, .pid = 70, .frame = {0, 0, 800, 600}};
    }
    TileCaptureSet::Inputs inputs() const override {
        return {&assignments, &tileStates, &snapshot, &catalog, nullptr, true, false, false, 1920, 1080, 30};
    }
    std::weak_ptr<void> keepAlive() override { return alive; }
    void picturesChanged(const std::string&) override {}
    void drawingChanged() override {}
    void tileStateChanged(const std::string& tile, std::string_view state) override { tileStates[tile] = std::string(state); }
    void stateMayHaveChanged() override {}
    void followUpListings() override {}
    void log(std::string_view line) override { lines.emplace_back(line); }
    std::optional<WorkspaceRect> sourceRect(const WorkspaceTileAssignment&) const override { return WorkspaceRect{0, 0, 800, 600}; }
    WorkspaceCaptureSizing::PixelSize captureSize(const WorkspaceTileAssignment&) const override { return {800, 600}; }
    std::map<uint32_t, WorkspaceRect> displayFrames() const override { return {}; }
    std::optional<std::string> placedActive() const override { return std::nullopt; }
    std::vector<OverviewPaneLayout::Display> overviewDisplays() const override { return {}; }
    std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment&) const override { return std::nullopt; }

    void pass() {
        set.reconcile(inputs());
        queue->drain();
    }
    std::string state() const { return tileStates.count("t1") ? tileStates.at("t1") : ""; }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// How a tile's stream ends decides what follows: a stream that fails to start or stops while its window
// is listed is replaced after its back-off, one whose window left the listing, or that ended saying its
// window is gone or that the owner stopped sharing it (even at its start), reads closed and is left
// alone, and the report of one whose engine is gone changes nothing.
TEST(TileCaptureSet, WhatFollowsTheEndOfATilesStream) {
    struct Case {
        const char* name;
        bool failsToStart;
        bool windowGone;
        bool engineGone;
        int endCode;  // the code a started stream ends with
        std::vector<std::string> lines;  // after the capture start
        const char* state;
        size_t restarts;
    };
    const Case cases[] = {
        {"fails to start", true, false, false, 0,
         {"workspace: window capture failed to start tile=t1 code=5", "workspace: tile=t1 start failed code=5: restart #1 in 1.0 s"},
         "retrying", 1},
        {"stops", false, false, false, 3,
         {"workspace: window capture stopped tile=t1 code=3", "workspace: tile=t1 stopped code=3: restart #1 in 1.0 s"},
         "retrying", 1},
        {"stops after its window went", false, true, false, 3, {"workspace: window capture stopped tile=t1 code=3"}, "closed", 0},
        {"stops saying its window is gone before the listing drops it", false, false, false, ENOENT,
         {"workspace: window capture stopped tile=t1 code=" + std::to_string(ENOENT)}, "closed", 0},
        {"stops after its engine went", false, false, true, 3, {}, "waiting", 0},
        {"refused at its start as stopped by this computer's owner", true, false, false, -3817,
         {"workspace: window capture failed to start tile=t1 code=-3817",
          "workspace: tile=t1 is no longer shared by this computer's owner; its capture is not restarted"},
         "closed", 0},
        {"stopped by this computer's owner", false, false, false, -3817,
         {"workspace: window capture stopped tile=t1 code=-3817",
          "workspace: tile=t1 is no longer shared by this computer's owner; its capture is not restarted"},
         "closed", 0},
    };
    for (const auto& c : cases) {
        CaptureSetEngine engine;
        if (c.failsToStart) engine.streams->startCode = c.endCode ? c.endCode : 5;
        engine.pass();
        ASSERT_EQ(engine.streams->made.size(), 1u) << c.name;
        ASSERT_FALSE(engine.lines.empty()) << c.name;
        EXPECT_EQ(engine.lines[0].rfind("workspace: tile=t1 capture start window=7", 0), 0u) << engine.lines[0];
        EXPECT_NE(engine.lines[0].find(" attempt=0"), std::string::npos) << engine.lines[0];
        if (c.windowGone) engine.catalog.clear();
        if (c.engineGone) engine.alive.reset();
        if (!c.failsToStart) {
            engine.streams->made[0]->end(c.endCode);
            engine.queue->drain();
        }
        EXPECT_EQ(std::vector<std::string>(engine.lines.begin() + 1, engine.lines.end()), c.lines) << c.name;
        EXPECT_EQ(engine.state(), c.state) << c.name;
        EXPECT_EQ(engine.set.restarts(), c.restarts) << c.name;
        EXPECT_EQ(engine.set.captures().size(), c.engineGone ? 1u : 0u) << c.name;
        EXPECT_EQ(TileCaptureBudget::live(), c.engineGone ? 1 : 0) << c.name << ": the ended stream's slot came back";
        engine.streams->startCode.reset();
        engine.queue->advance(1100ms);
        EXPECT_EQ(engine.streams->made.size(), c.restarts + 1) << c.name << ": a restart comes after its back-off alone";
    }
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// A stream that never starts is tried again 1, 2, 4, 8 and 16 s after each failure, and not before; the
// sixth failure gives the tile up for good, until the device asks for a fresh try.
TEST(TileCaptureSet, StartsThatKeepFailingBackOffThenGiveUpUntilARetry) {
    CaptureSetEngine engine;
    engine.streams->startCode = 5;
    engine.pass();
    const double delays[] = {1.0, 2.0, 4.0, 8.0, 16.0};
    const char* texts[] = {"1.0", "2.0", "4.0", "8.0", "16.0"};
    Instant failedAt = engine.queue->now();
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(engine.logged("workspace: tile=t1 start failed code=5: restart #" + std::to_string(n + 1) + " in " +
                                  texts[n] + " s"));
        EXPECT_EQ(engine.state(), "retrying");
        const size_t made = engine.streams->made.size();
        engine.queue->advance(failedAt + fromSeconds(delays[n]) - 10ms - engine.queue->now());
        engine.pass();  // a pass inside the back-off starts nothing
        EXPECT_EQ(engine.streams->made.size(), made);
        engine.queue->advance(70ms);
        ASSERT_EQ(engine.streams->made.size(), made + 1);
        failedAt += fromSeconds(delays[n]) + 50ms;  // the restart's start failed at once
        EXPECT_NE(engine.lines[engine.lines.size() - 3].find(" attempt=" + std::to_string(n + 1)), std::string::npos)
            << engine.lines[engine.lines.size() - 3];
    }
    EXPECT_TRUE(engine.logged("workspace: tile=t1 start failed code=5: gave up after 5 restarts"));
    EXPECT_EQ(engine.state(), "failed");
    EXPECT_EQ(engine.set.restarts(), 6u);
    EXPECT_TRUE(engine.set.recovery().at("t1").failed);
    engine.queue->advance(60s);
    engine.pass();
    EXPECT_EQ(engine.streams->made.size(), 6u) << "a tile given up is not started again";

    engine.streams->startCode.reset();
    engine.set.retry("t1");
    engine.pass();
    EXPECT_EQ(engine.streams->made.size(), 7u);
    EXPECT_NE(engine.lines.back().find(" attempt=0"), std::string::npos) << engine.lines.back();
    EXPECT_FALSE(engine.set.recovery().contains("t1"));
    EXPECT_EQ(engine.state(), "waiting");
}

}  // namespace
}  // namespace velkora
