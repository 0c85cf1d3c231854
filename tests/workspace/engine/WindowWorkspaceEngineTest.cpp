#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "workspace/engine/WindowWorkspaceEngine.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using Engine = WindowWorkspaceEngine;

struct Recorder {
    std::vector<std::string> events;
    Engine::Work work() {
        Engine::Work work;
        work.windowFrameRequest = [this](const nlohmann::json& message, bool control, const Engine::CurrencyCheck& current) {
            events.push_back("frame " + message.value("op", std::string()) + (current() ? " current" : " stale"));
        };
        work.request = [this](const std::string& type, const nlohmann::json&, bool inputLive, const Engine::CurrencyCheck&) {
            events.push_back("request " + type + (inputLive ? " live" : ""));
        };
        work.pausedChanged = [this](bool paused) { events.push_back(paused ? "paused" : "resumed"); };
        work.started = [this] { events.push_back("started"); };
        work.stopped = [this] { events.push_back("stopped"); };
        work.recompose = [this] { events.push_back("recompose"); };
        return work;
    }
};

struct FakeSender {
    uint64_t generation = 1;
    bool isWindowControlAllowed(uint64_t g) const { return g == generation; }
};

TEST(WindowWorkspaceEngine, PostedJobsRunInOrderOnTheQueue) {
    testing::ManualScheduler queue;
    Recorder recorder;
    auto engine = Engine::create(queue, recorder.work());
    auto sender = std::make_shared<FakeSender>();

    engine->start();
    engine->resizeCanvas(1920, 1080, 0.5);
    engine->handleRequest("workspaceFocus", nlohmann::json::object(), true, makeCurrencyCheck(sender, 1));
    engine->handleWindowFrameRequest({{"op", "fill"}}, true, makeCurrencyCheck(sender, 1));
    engine->setPaused(true);
    EXPECT_TRUE(recorder.events.empty());  // nothing runs on the caller's queue

    std::weak_ptr<Engine> weak = engine;
    engine.reset();
    queue.drain();  // each job holds the engine until it ran
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "recompose", "request workspaceFocus live",
                                                         "frame fill current", "paused"}));
    EXPECT_TRUE(weak.expired());
}

TEST(WindowWorkspaceEngine, CanvasAndStopBookkeeping) {
    testing::ManualScheduler queue;
    Recorder recorder;
    auto engine = Engine::create(queue, recorder.work());
    engine->resizeCanvas(800, 600, 0.25);  // not running: no recompose
    queue.drain();
    EXPECT_EQ(engine->state().frameRate, 1);
    EXPECT_EQ(engine->state().canvasWidth, 800);
    EXPECT_TRUE(engine->state().frameDirty);
    EXPECT_TRUE(recorder.events.empty());

    auto sender = std::make_shared<FakeSender>();
    auto check = makeCurrencyCheck(sender, 1);
    sender->generation = 2;  // reconnected
    engine->start();
    engine->handleWindowFrameRequest({{"op", "restore"}}, true, check);
    bool completed = false;
    engine->stop([&] { completed = true; });
    engine->handleWindowFrameRequest({{"op", "fill"}}, true, check);
    engine->start();
    queue.drain();
    EXPECT_TRUE(completed);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started", "frame restore stale", "stopped"}));
    EXPECT_FALSE(engine->state().running);

    sender.reset();
    EXPECT_FALSE(check());
}

TEST(WindowWorkspaceEngine, SynchronousTargeting) {
    testing::ManualScheduler queue;
    auto engine = Engine::create(queue, {});
    EXPECT_EQ(engine->mapCursor(true, 10, 10), std::nullopt);
    // The first tile's window is turned a quarter in a tall tile: the cursor lands where the compositor
    // draws that point of the window.
    auto placed = [](WorkspaceRect tile, WorkspaceSize window, int64_t rotation = 0) {
        return TileContentTransform{tile, window, {rotation}, WorkspaceFit::fit, {}};
    };
    engine->updateInputTiles({{7, {100, 100, 200, 100}, placed({0, 0, 100, 50}, {200, 100}), "window"},
                              {8, {0, 0, 1000, 1000}, placed({100, 0, 500, 500}, {1000, 1000}), "desktop"},
                              {9, {2000, 0, 200, 100}, placed({0, 100, 50, 100}, {200, 100}, 90), "turned"}});
    EXPECT_EQ(engine->mapCursor(true, 150, 120), (Engine::CursorMapping{25, 10, 0.5, 7, "window"}));
    EXPECT_EQ(engine->mapCursor(false, 10, 10), (Engine::CursorMapping{105, 5, 0.5, 8, "desktop"}));
    EXPECT_EQ(engine->mapCursor(true, 2050, 20), (Engine::CursorMapping{40, 125, 0.5, 9, "turned"}));
    EXPECT_EQ(engine->mapCursor(true, 1000, 10), std::nullopt);

    EXPECT_EQ(engine->lastDesktopTrackpadInput(), std::nullopt);
    queue.advance(std::chrono::seconds(3));
    engine->markDesktopTrackpadUse();  // answered at once, without the queue
    EXPECT_EQ(engine->lastDesktopTrackpadInput(), queue.uptimeSeconds());
}

TEST(WindowWorkspaceEngine, DeviceInputIsMappedThroughItsWork) {
    using Point = InputTargetMapper::Point;
    using Phase = InputTargetMapper::Phase;
    testing::ManualScheduler queue;

    // Without targeting work no pointer event finds a window, no key is delivered, scrolls pass unchanged.
    std::shared_ptr<InputTargetMapper> bare = Engine::create(queue, {});
    EXPECT_EQ(bare->targetPointer({Phase::began, Point{0.5, 0.5}, std::nullopt}), std::nullopt);
    EXPECT_FALSE(bare->checkKeyboardTarget());
    EXPECT_EQ(bare->mapScrollDelta(3, -4), (Point{3, -4}));
    EXPECT_EQ(bare->mapProbePoint(0.5, 0.5), std::nullopt);
    bare->clearPointerTarget();

    // A workspace with one window at (100, 100), 200x100 points, filling the canvas. Its targeting asks the
    // engine's own locked state while the engine holds its input lock.
    std::vector<std::string> calls;
    Engine::Work work;
    std::weak_ptr<Engine> self;
    work.targeting.targetPointer = [&](const InputTargetMapper::PointerEvent& event) -> std::optional<Point> {
        calls.push_back("pointer " + std::to_string(int(event.phase)));
        if (!event.at || !self.lock()->pointerDriven()) return std::nullopt;
        return Point{100 + event.at->x * 200, 100 + event.at->y * 100};
    };
    work.targeting.checkKeyboardTarget = [&] { return !self.lock()->autoPan(); };
    work.targeting.mapScrollDelta = [](double dx, double dy) { return Point{dx / 2, dy / 2}; };
    work.targeting.mapProbePoint = [](double x, double y) { return std::optional<Point>(Point{100 + x * 200, 100 + y * 100}); };
    work.targeting.clearPointerTarget = [&] { calls.push_back("clear"); };
    auto engine = Engine::create(queue, work);
    self = engine;
    engine->setPointerDriven(true);
    std::shared_ptr<InputTargetMapper> mapper = engine;

    EXPECT_EQ(mapper->targetPointer({Phase::began, Point{0.25, 0.5}, std::nullopt}), (Point{150, 150}));
    EXPECT_EQ(mapper->targetPointer({Phase::ended, std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_TRUE(mapper->checkKeyboardTarget());
    mapper->setAutoPan(true);
    EXPECT_FALSE(mapper->checkKeyboardTarget());
    EXPECT_EQ(mapper->mapScrollDelta(3, -4), (Point{1.5, -2}));
    EXPECT_EQ(mapper->mapProbePoint(1, 1), (Point{300, 200}));
    mapper->clearPointerTarget();
    EXPECT_EQ(calls, (std::vector<std::string>{"pointer 0", "pointer 3", "clear"}));
}

TEST(WindowWorkspaceEngine, AConfiguredEngineGivesItsWorkTheWayBackToTheSession) {
    auto queue = std::make_shared<testing::ManualScheduler>();
    auto engine = Engine::create(queue, Engine::Configuration{"host-1", 1280, 720, 0, true}, [](Engine& made) {
        Engine::Work work;
        work.started = [weak = made.weak_from_this()] {
            auto self = weak.lock();
            self->deliverFrame(PixelBuffer::allocate(8, 8, nullptr));
            self->sendMessage({{"type", "workspaceState"}});
            self->releaseHeldInput();
        };
        return work;
    });
    EXPECT_EQ(engine->configuration().streamFPS, 1) << "a frame rate below one composes once a second";
    EXPECT_FALSE(engine->pointerDriven());

    std::vector<std::string> calls;
    Engine::Callbacks callbacks;
    callbacks.deliverFrame = [&](const PixelBuffer& frame) { calls.push_back("frame " + std::to_string(frame.width)); };
    callbacks.sendMessage = [&](const nlohmann::ordered_json& message) { calls.push_back(message.dump()); };
    callbacks.releaseHeldInput = [&] { calls.push_back("release"); };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"frame 8", R"({"type":"workspaceState"})", "release"}));
    EXPECT_EQ(engine->state().canvasWidth, 1280);
    EXPECT_EQ(engine->state().frameRate, 1);

    std::weak_ptr<Engine> weak = engine;
    engine.reset();
    queue->drain();
    EXPECT_TRUE(weak.expired()) << "its work holds the engine only weakly";
}

}  // namespace
}  // namespace velkora
