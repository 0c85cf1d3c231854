// A press that has to wait for the window manager does not keep the engine's queue waiting: the input
// side asks the manager with its lock released, so the queue composes and takes requests meanwhile, and
// the press, once answered, still lands only on a tile that kept its window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/engine/WindowWorkspaceEngine.h"
#include "support/FakeHostWindows.h"
#include "support/ManualScheduler.h"
#include "support/RecordingSessionHelpers.h"

// Its own namespace: the test target builds several files as one.
namespace velkora::press_wait {
namespace {

using Engine = WindowWorkspaceEngine;
using Phase = InputTargetMapper::Phase;
using nlohmann::json;
using namespace std::chrono_literals;

// How long a step may take before the test calls it stuck.
constexpr auto kStuck = 20s;

// The desktop of `desktop`, except that the first window list asked for once `hold` is called waits until
// `release`; the thread that asked is remembered.
class HeldWindowList final : public HostWindows {
public:
    explicit HeldWindowList(std::shared_ptr<testing::FakeHostWindows> desktop) : desktop_(std::move(desktop)) {}

    std::optional<std::vector<ListedWindow>> stacking() override {
        {
            std::unique_lock guard(lock_);
            if (armed_) {
                armed_ = false;
                asker_ = std::this_thread::get_id();
                holding_ = true;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
            }
        }
        return desktop_->stacking();
    }
    std::optional<ListedWindow> describe(uint32_t window) override { return desktop_->describe(window); }
    std::optional<uint32_t> activeWindow() override { return desktop_->activeWindow(); }
    bool showAgain(uint32_t window) override { return desktop_->showAgain(window); }
    bool activate(uint32_t window) override { return desktop_->activate(window); }
    CloseAsk askToClose(uint32_t window) override { return desktop_->askToClose(window); }
    bool minimise(uint32_t window) override { return desktop_->minimise(window); }

    void hold() {
        std::lock_guard guard(lock_);
        armed_ = true;
    }
    // True once a list is being held, within `kStuck`.
    bool holding() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kStuck, [&] { return holding_; });
    }
    std::thread::id asker() {
        std::lock_guard guard(lock_);
        return asker_;
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const std::shared_ptr<testing::FakeHostWindows> desktop_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false, holding_ = false, released_ = false;
    std::thread::id asker_;
};

// A flag one thread sets and another waits for, within `kStuck`.
class Done {
public:
    void set() {
        std::lock_guard guard(lock_);
        done_ = true;
        changed_.notify_all();
    }
    bool waited() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kStuck, [&] { return done_; });
    }
    bool isSet() {
        std::lock_guard guard(lock_);
        return done_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

json tile(const std::string& id, uint32_t window, double x) {
    return {{"id", id}, {"window", window}, {"gen", 1}, {"x", x}, {"y", 0}, {"w", 0.5}, {"h", 1}};
}

WindowCatalogEntry listed(uint32_t id, int32_t pid) {
    return {.windowID = id, .generation = 1, .pid = pid, .bundleID = "org.example." + std::to_string(pid),
            .appName = "App " + std::to_string(pid), .title = "Window " + std::to_string(id), .frame = {100, 50, 800, 600}};
}

// Two windows of two programs on the same frame, 8 above 7 and active; the device lays 7 into the left
// half of the canvas (tile w1) and 8 into the right (w2). The middle of w1, canvas (0.25, 0.5), is
// screen point (500, 350); a press there must raise 7 first.
struct Rig {
    std::shared_ptr<testing::ManualScheduler> queue = std::make_shared<testing::ManualScheduler>();
    std::shared_ptr<testing::RecordingWindowBrowser> browser = std::make_shared<testing::RecordingWindowBrowser>("host-1");
    std::shared_ptr<testing::FakeHostWindows> desktop = std::make_shared<testing::FakeHostWindows>();
    std::shared_ptr<HeldWindowList> windows = std::make_shared<HeldWindowList>(desktop);
    std::shared_ptr<Engine> engine;
    std::atomic<int> frames{0}, releases{0};

    Rig() {
        browser->displays = {{1, "Left", {0, 0, 1920, 1080}}};
        Engine::Services services;
        services.browser = browser;
        services.windows = windows;
        services.frameMemory = std::make_shared<WindowFrameMemory>();
        services.closeQueue = queue;
        services.frameQueue = queue;
        services.backdropQueue = queue;
        engine = Engine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
        Engine::Callbacks callbacks;
        callbacks.deliverFrame = [this](const PixelBuffer&, bool) { frames.fetch_add(1); };
        callbacks.releaseHeldInput = [this] { releases.fetch_add(1); };
        engine->setCallbacks(std::move(callbacks));
        engine->start();
        queue->drain();
        WindowCatalogSnapshot snapshot;
        snapshot.windows = {listed(7, 70), listed(8, 80)};
        browser->list(snapshot);
        queue->drain();
        desktop->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600),
                            testing::FakeHostWindows::window(8, 80, 100, 50, 800, 600)};
        desktop->active = 8;
        desktop->onActivate = [this](uint32_t id) { desktop->raise(id); };
        ask({{"tiles", json::array({tile("w1", 7, 0), tile("w2", 8, 0.5)})}});
    }
    void ask(json request) {
        request["type"] = "workspaceRequest";
        engine->handleEngineRequest("workspaceRequest", std::move(request), false, [] { return true; });
        queue->drain();
    }
};

struct WhileThePressWaits {
    const char* name;
    std::function<void(Rig&)> step;  // on the engine's queue's thread
    std::function<void(Rig&, int framesBefore)> check;
    std::optional<InputTargetMapper::Point> press;
    int releases;
};

TEST(WorkspaceInputWait, TheEnginesQueueRunsWhileAPressWaitsForTheWindowManager) {
    const WhileThePressWaits cases[] = {
        {"a compose pass draws the canvas",
         [](Rig& rig) { rig.queue->advance(1s); },
         [](Rig& rig, int before) { EXPECT_GT(rig.frames.load(), before) << "no frame was composed"; },
         InputTargetMapper::Point{500, 350}, 0},
        {"a request takes the pressed tile away",
         [](Rig& rig) { rig.ask({{"tiles", json::array({tile("w2", 8, 0.5)})}}); },
         [](Rig& rig, int) {
             ASSERT_EQ(rig.engine->assignments().size(), 1u);
             EXPECT_EQ(rig.engine->assignments()[0].tileID, "w2");
         },
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const int framesBefore = rig.frames.load();
        rig.windows->hold();
        std::optional<InputTargetMapper::Point> pressed;
        Done pressDone, queueDone;
        // The injector's thread presses; the test's own threads are let go and joined on every way out.
        std::thread injector([&] {
            pressed = rig.engine->targetPointer({Phase::began, InputTargetMapper::Point{0.25, 0.5}, std::nullopt});
            pressDone.set();
        });
        std::thread engineQueue;
        struct Joiner {
            HeldWindowList& windows;
            std::thread& injector;
            std::thread& engineQueue;
            ~Joiner() {
                windows.release();
                if (injector.joinable()) injector.join();
                if (engineQueue.joinable()) engineQueue.join();
            }
        } joiner{*rig.windows, injector, engineQueue};

        ASSERT_TRUE(rig.windows->holding()) << "the press never asked for the window list";
        EXPECT_EQ(rig.windows->asker(), injector.get_id());
        engineQueue = std::thread([&] {
            c.step(rig);
            queueDone.set();
        });
        EXPECT_TRUE(queueDone.waited()) << "the engine's queue waited for the window manager's answer to a press";
        EXPECT_FALSE(pressDone.isSet()) << "the press went on before its window list came";

        rig.windows->release();
        injector.join();
        engineQueue.join();
        c.check(rig, framesBefore);
        EXPECT_EQ(pressed, c.press);
        EXPECT_EQ(rig.desktop->activated, std::vector<uint32_t>{7}) << "the press raised its window";
        EXPECT_EQ(rig.releases.load(), c.releases);
    }
}

}  // namespace
}  // namespace velkora::press_wait
