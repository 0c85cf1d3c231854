#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "workspace/engine/capture/TileCaptureBudget.h"
#include "platform/desktop/AppMenus.h"
#include "platform/input/DesktopPointer.h"
#include "workspace/engine/WindowWorkspaceEngine.h"
#include "TileJson.h"
#include "support/FakeHostWindowFrames.h"
#include "support/FakeHostWindows.h"
#include "support/JpegPicture.h"
#include "support/ManualScheduler.h"
#include "support/RecordingSessionHelpers.h"

namespace velkora {
namespace {

using Engine = WindowWorkspaceEngine;
using nlohmann::json;
using testing::floatTile;
using testing::withChanges;
using namespace std::chrono_literals;

class CountingStageManager final : public StageManagerCoordinating {
public:
    Hold acquire(std::function<void()> acted) override {
        ++acquired;
        this->acted = std::move(acted);
        return std::make_shared<int>(1);
    }
    void release(Hold) override { ++released; }
    bool isOn() override { return false; }
    bool shortcutsReady() override { return false; }
    int acquired = 0, released = 0;
    std::function<void()> acted;
};

class ScriptedMissionControl final : public MissionControlMonitor {
public:
    Watch addWatcher(std::function<void(bool)> changed, bool& openNow) override {
        handler = std::move(changed);
        openNow = openAtStart;
        return std::make_shared<int>(2);
    }
    void removeWatcher(const Watch&) override {
        ++removed;
        handler = nullptr;
    }
    bool openAtStart = false;
    int removed = 0;
    std::function<void(bool)> handler;
};

// Streams that start at once and deliver what the test sends them; each remembers what it captures.
struct TileStream final : ScreenCaptureStream {
    uint32_t source = 0;
    bool display = false;
    ScreenCaptureConfiguration configuration;
    WindowCaptureOutput output;
    std::shared_ptr<Executor> executor;
    bool stopped = false;
    std::optional<Error> startError;
    void start(Completion done) override {
        executor->post([done = std::move(done), error = startError] { done(error); });
    }
    std::optional<Error> updateError;  // what each configuration update answers
    void updateConfiguration(const ScreenCaptureConfiguration& c, Completion done) override {
        if (!updateError) configuration = c;
        executor->post([done = std::move(done), error = updateError] { done(error); });
    }
    void stop() override { stopped = true; }
    std::vector<std::vector<uint32_t>> excluded;  // each list of windows it was told to leave out
    void updateExcludedWindows(std::vector<uint32_t> windowIDs, Completion done) override {
        excluded.push_back(std::move(windowIDs));
        done(std::nullopt);
    }
    // A sample without a picture, reporting `status`.
    void report(WindowFrameStatus status) {
        WindowCaptureSample sample;
        sample.info.status = status;
        executor->post([out = output, sample] { out.onSample(sample); });
    }
    // A complete picture of one grey value, `width` x `height` pixels; with `points`, a picture that says
    // it shows that many points of its source.
    void deliver(int width, int height, uint8_t value, std::optional<WorkspaceSize> points = std::nullopt) {
        uint8_t* bytes = nullptr;
        auto buffer = PixelBuffer::allocate(width, height, &bytes);
        std::memset(bytes, value, size_t(width) * height * 4);
        WindowCaptureSample sample;
        sample.info.status = WindowFrameStatus::complete;
        sample.pixels = buffer;
        if (points) {
            sample.info.contentRect = CaptureFrameRect{0, 0, points->width, points->height};
            sample.info.scaleFactor = width / points->width;
            sample.info.contentScale = 1;
        }
        executor->post([out = output, sample] { out.onSample(sample); });
    }
};

struct TileStreams final : WindowCaptureService {
    std::vector<std::shared_ptr<TileStream>> made;
    std::set<uint32_t> failing;  // windows whose streams fail to start
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t id, const ScreenCaptureConfiguration& c, WindowCaptureOutput o,
                                                          std::shared_ptr<Executor> e) override {
        return make(id, false, c, std::move(o), std::move(e));
    }
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t id, const ScreenCaptureConfiguration& c, WindowCaptureOutput o,
                                                           std::shared_ptr<Executor> e) override {
        return make(id, true, c, std::move(o), std::move(e));
    }
    std::shared_ptr<TileStream> make(uint32_t id, bool display, const ScreenCaptureConfiguration& c, WindowCaptureOutput o,
                                     std::shared_ptr<Executor> e) {
        auto stream = std::make_shared<TileStream>();
        stream->source = id;
        stream->display = display;
        stream->configuration = c;
        stream->output = std::move(o);
        stream->executor = std::move(e);
        if (failing.contains(id)) stream->startError = Error{"refused", 5};
        made.push_back(stream);
        return stream;
    }
    size_t running() const {
        return size_t(std::count_if(made.begin(), made.end(), [](const auto& s) { return !s->stopped; }));
    }
};

WindowCatalogEntry listed(uint32_t id, uint64_t generation, int32_t pid, std::string title) {
    return {.windowID = id, .generation = generation, .pid = pid, .bundleID = "org.example." + std::to_string(pid),
            .appName = "App " + std::to_string(pid), .title = std::move(title), .frame = {100, 50, 800, 600}};
}

json tile(const std::string& id, uint32_t window, uint64_t gen, double x = 0, double w = 0.5) {
    return {{"id", id}, {"window", window}, {"gen", gen}, {"x", x}, {"y", 0}, {"w", w}, {"h", 1}};
}

// An engine for a 1920x1080 canvas at 30 frames a second on a manual queue, with the session's side
// recorded: the messages it sends, the sound sources it reports and its log.
struct EngineRig {
    std::shared_ptr<testing::ManualScheduler> queue = std::make_shared<testing::ManualScheduler>();
    std::shared_ptr<testing::RecordingWindowBrowser> browser = std::make_shared<testing::RecordingWindowBrowser>("host-1");
    std::shared_ptr<CountingStageManager> stage = std::make_shared<CountingStageManager>();
    std::shared_ptr<ScriptedMissionControl> mission = std::make_shared<ScriptedMissionControl>();
    std::shared_ptr<TileStreams> streams = std::make_shared<TileStreams>();
    std::shared_ptr<testing::FakeHostWindows> windows = std::make_shared<testing::FakeHostWindows>();
    std::shared_ptr<testing::FakeHostWindowFrames> windowFrames = std::make_shared<testing::FakeHostWindowFrames>(windows);
    std::shared_ptr<WindowFrameMemory> frameMemory = std::make_shared<WindowFrameMemory>();
    std::vector<json> sent;
    std::vector<PixelBuffer> frames;
    std::vector<bool> unchangedFrames;  // per frame: composed again with nothing changed
    std::vector<uint32_t> broughtBack, minimised;
    std::vector<std::string> launched;
    std::vector<WindowAudioSources> sound;
    std::vector<std::string> lines;
    std::shared_ptr<Engine> engine;

    // `diagnostics`: the session's stream diagnostics the engine tells of its composites; `hostWindows`:
    // the engine is given this computer's windows (a desktop that tells none, without).
    explicit EngineRig(int fps = 30, std::shared_ptr<StreamDiagnosticsRecorder> diagnostics = nullptr, bool hostWindows = true) {
        browser->displays = {{1, "Left", {0, 0, 1920, 1080}}};
        Engine::Services services{browser, stage, mission, [this](std::string_view l) { lines.emplace_back(l); }, streams, queue,
                                  [this](const WindowCatalogEntry& window) { broughtBack.push_back(window.windowID); },
                                  hostWindows ? windows : nullptr};
        services.closeQueue = queue;
        services.windowFrames = windowFrames;
        services.frameQueue = queue;
        services.frameMemory = frameMemory;
        services.frameSettleWait = [](Duration) {};
        services.backdropQueue = queue;
        services.minimise = [this](const WindowCatalogEntry& window, Engine::CurrencyCheck) { minimised.push_back(window.windowID); };
        services.launchApp = [this](const std::string& bundle, Engine::CurrencyCheck) { launched.push_back(bundle); };
        services.diagnostics = std::move(diagnostics);
        engine = Engine::create(queue, {"host-1", 1920, 1080, fps, true}, std::move(services));
        Engine::Callbacks callbacks;
        callbacks.deliverFrame = [this](const PixelBuffer& frame, bool unchanged) {
            frames.push_back(frame);
            unchangedFrames.push_back(unchanged);
        };
        callbacks.sendMessage = [this](const nlohmann::ordered_json& m) { sent.push_back(json(m)); };
        callbacks.audioSourcesChanged = [this](const WindowAudioSources& s) { sound.push_back(s); };
        engine->setCallbacks(std::move(callbacks));
    }
    void start() {
        engine->start();
        queue->drain();
    }
    void list(std::vector<WindowCatalogEntry> windows) {
        WindowCatalogSnapshot snapshot;
        snapshot.windows = std::move(windows);
        browser->list(snapshot);
        queue->drain();
    }
    void ask(const std::string& type, json message, bool control = false) {
        message["type"] = type;
        engine->handleEngineRequest(type, std::move(message), control, [] { return true; });
        queue->drain();
    }
    // Window 7 ("Notes") listed and asked for in tile `id`, where its capture starts; its listing.
    WindowCatalogEntry showNotesIn(const std::string& id) {
        const auto notes = listed(7, 4, 70, "Notes");
        list({notes});
        ask("workspaceRequest", {{"tiles", json::array({tile(id, 7, 4)})}});
        return notes;
    }
    const json& last() const { return sent.back(); }
    // The newest state's word for `tile`.
    std::string stateOf(const std::string& tile) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if ((*it)["type"] == "workspaceState")
                for (const auto& t : (*it)["tiles"])
                    if (t["id"] == tile) return t["state"];
        return "";
    }
    bool logged(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::vector<json> views() const {
        std::vector<json> out;
        for (const auto& m : sent)
            if (m["type"] == "workspaceView") out.push_back(m["tiles"]);
        return out;
    }
};

TEST(WindowWorkspaceEngine, StartPauseResumeResizeAndStop) {
    EngineRig rig(0);
    EXPECT_EQ(rig.engine->state().streamFPS, 1) << "below 2 frames a second it composes once a second";
    rig.start();
    rig.start();
    EXPECT_EQ(rig.stage->acquired, 1) << "a second start does nothing";
    EXPECT_EQ(rig.browser->refreshes, std::vector<bool>{false});
    EXPECT_TRUE(rig.engine->state().composeTimer && rig.engine->state().refreshTimer);
    rig.queue->advance(2100ms);
    EXPECT_EQ(rig.browser->refreshes.size(), 3u) << "a listing every second";

    rig.engine->setPaused(true);
    rig.engine->resizeCanvas(1280, 720, 60);
    rig.queue->drain();
    EXPECT_FALSE(rig.engine->state().running);
    EXPECT_FALSE(rig.engine->state().composeTimer || rig.engine->state().refreshTimer);
    EXPECT_EQ(rig.engine->state().canvasWidth, 1280);
    EXPECT_EQ(rig.engine->state().streamFPS, 60);
    rig.queue->advance(3s);
    EXPECT_EQ(rig.browser->refreshes.size(), 3u) << "no listing while paused";
    const size_t sentWhilePaused = rig.sent.size();
    rig.ask("workspaceRequest", {{"tiles", json::array()}});
    EXPECT_EQ(rig.sent.size(), sentWhilePaused) << "a paused engine drops requests";

    rig.engine->setPaused(false);
    rig.queue->drain();
    EXPECT_TRUE(rig.engine->state().running);
    EXPECT_TRUE(rig.engine->state().dirty);
    EXPECT_EQ(rig.browser->refreshes.size(), 4u) << "resuming lists the windows at once";
    rig.queue->advance(20ms);
    ASSERT_FALSE(rig.sent.empty()) << "the first tick after a resume tells the state at 60 a second";
    EXPECT_EQ(rig.last()["canvas"], json({1280, 720}));

    bool completed = false;
    rig.engine->stop([&] { completed = true; });
    rig.queue->drain();
    EXPECT_TRUE(completed);
    EXPECT_EQ(rig.stage->released, 1);
    EXPECT_EQ(rig.mission->removed, 1);
    EXPECT_TRUE(rig.engine->state().stopped);
    const size_t sentBeforeStop = rig.sent.size();
    rig.list({listed(7, 1, 70, "Notes")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 1)})}});
    rig.engine->setPaused(false);
    rig.queue->advance(3s);
    EXPECT_EQ(rig.sent.size(), sentBeforeStop) << "after stop nothing acts and nothing is sent";
    EXPECT_FALSE(rig.engine->state().running);
    EXPECT_EQ(rig.browser->refreshes.size(), 4u);

    std::weak_ptr<Engine> weak = rig.engine;
    rig.engine.reset();
    rig.queue->drain();
    EXPECT_TRUE(weak.expired()) << "timers and the browser's listener hold the engine weakly";
}

TEST(WindowWorkspaceEngine, AStoppedEngineLeavesTheBrowserToItsSuccessor) {
    EngineRig rig;
    rig.start();
    auto next = Engine::create(rig.queue, {"host-1", 1920, 1080, 30, true}, {rig.browser, nullptr, nullptr, {}});
    std::vector<json> heard;
    next->setCallbacks({.sendMessage = [&](const nlohmann::ordered_json& m) { heard.push_back(json(m)); }});
    next->start();
    rig.engine->stop();
    rig.queue->drain();
    rig.list({listed(7, 1, 70, "Notes")});
    next->handleEngineRequest("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 1)})}}, false, {});
    rig.queue->drain();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back()["tiles"][0]["title"], "Notes") << "the successor still hears the listings";
    next->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, TheStateTellsTheTilesAndTheRefusalsOfTheLastRequest) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, std::string(130, 'x'))});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 99999, 1, 0.5),
                                                floatTile(tile("w3", 8, 1, 0.25, 0.5), 2)})}});
    const json state = rig.last();
    EXPECT_EQ(state["type"], "workspaceState");
    EXPECT_EQ(state["host"], "host-1");
    EXPECT_EQ(state["limit"], 9);
    EXPECT_EQ(state["hostFocus"], "noActiveTile");
    EXPECT_EQ(state["stageManagerState"], "off");
    EXPECT_EQ(state["stageManagerControl"], "setup");
    EXPECT_FALSE(state.contains("stageManager"));
    EXPECT_FALSE(state.contains("missionControl"));
    EXPECT_EQ(state["rejected"], json({{"w2", "unavailable"}}));
    ASSERT_EQ(state["tiles"].size(), 2u);
    const json& w1 = state["tiles"][0];
    EXPECT_EQ(w1["id"], "w1");
    EXPECT_EQ(w1["window"], 7);
    EXPECT_EQ(w1["gen"], 4);
    EXPECT_EQ(w1["state"], "waiting") << "no capture reported yet";
    EXPECT_EQ(w1["app"], "App 70");
    EXPECT_EQ(w1["bundle"], "org.example.70");
    EXPECT_EQ(w1["title"], "Notes");
    EXPECT_EQ(w1["follow"], "window");
    EXPECT_EQ(w1["rotation"], 0);
    EXPECT_EQ(w1["fit"], "fit");
    EXPECT_EQ(w1["zoom"], json({1.0, 0.5, 0.5}));
    EXPECT_FALSE(w1.contains("layer"));
    const json& w3 = state["tiles"][1];
    EXPECT_EQ(w3["title"], std::string(120, 'x'));
    EXPECT_EQ(w3["layer"], "float");
    EXPECT_EQ(w3["z"], 2);
    EXPECT_EQ(rig.sound, (std::vector<WindowAudioSources>{WindowAudioSources::only({70, 80})}));

    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), floatTile(tile("w3", 8, 1, 0.25, 0.5), 2)})}});
    EXPECT_EQ(rig.sound.size(), 1u) << "the same sound sources are reported once";
    EXPECT_FALSE(rig.last().contains("rejected"));

    rig.ask("workspaceRequest", {{"tiles", json::array({{{"id", "d"}, {"display", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})}});
    const json& display = rig.last()["tiles"][0];
    EXPECT_EQ(display["app"], "Desktop");
    EXPECT_EQ(display["display"], 1);
    EXPECT_EQ(display["title"], "Left");
    EXPECT_EQ(display["window"], 0x80000001u);
    EXPECT_EQ(rig.sound.back(), WindowAudioSources::everything());

    rig.ask("workspaceRequest", json::object());
    EXPECT_EQ(rig.last()["tiles"], json::array());
    EXPECT_FALSE(rig.last().contains("rejected"));
    EXPECT_FALSE(rig.last().contains("active"));
    EXPECT_EQ(rig.sound.back(), WindowAudioSources::only({}));
}

TEST(WindowWorkspaceEngine, ARequestAheadOfTheFirstListingOfItsWindowIsTakenAgainWhenItIsListed) {
    EngineRig rig;
    rig.start();
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    EXPECT_EQ(rig.last()["rejected"], json({{"w1", "unavailable"}, {"w2", "unavailable"}}));
    EXPECT_TRUE(rig.streams->made.empty());
    // Another window, or this one in another generation, changes nothing.
    rig.list({listed(7, 3, 70, "Notes"), listed(9, 1, 90, "Mail")});
    EXPECT_FALSE(rig.logged("workspace: a refused window is listed now"));
    EXPECT_TRUE(rig.streams->made.empty());
    rig.list({listed(7, 4, 70, "Notes")});
    EXPECT_TRUE(rig.logged("workspace: a refused window is listed now; the last request is taken again"));
    ASSERT_EQ(rig.streams->made.size(), 1u);
    EXPECT_EQ(rig.streams->made[0]->source, 7u);
    EXPECT_EQ(rig.stateOf("w1"), "waiting");
    EXPECT_EQ(rig.last()["rejected"], json({{"w2", "unavailable"}}));
    // Still refused, the other window is not taken again at every listing.
    rig.lines.clear();
    rig.list({listed(7, 4, 70, "Notes")});
    EXPECT_FALSE(rig.logged("workspace: a refused window is listed now"));
}

TEST(WindowWorkspaceEngine, ATileKeepsItsAssignmentGenerationWhileItShowsTheSameWindow) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    ASSERT_EQ(rig.engine->assignments().size(), 1u);
    EXPECT_EQ(rig.engine->assignments()[0].assignmentGeneration, 1u);
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0.5)})}});
    EXPECT_EQ(rig.engine->assignments()[0].assignmentGeneration, 1u);
    EXPECT_EQ(rig.engine->state().nextGeneration, 2u);
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 8, 1)})}});
    EXPECT_EQ(rig.engine->assignments()[0].assignmentGeneration, 2u);
    EXPECT_EQ(rig.engine->state().nextGeneration, 3u);
}

TEST(WindowWorkspaceEngine, FocusRetryAndWindowActions) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}, {"focus", "w2"}});
    EXPECT_EQ(rig.last()["active"], "w2") << "the request's focus, its window's frame known";

    rig.ask("workspaceFocus", {{"tile", "w1"}, {"raise", false}});
    EXPECT_EQ(rig.last()["active"], "w1");
    rig.ask("workspaceFocus", {{"tile", "w9"}});
    EXPECT_FALSE(rig.last().contains("active")) << "a tile nobody has clears the focus";
    rig.ask("workspaceFocus", {{"tile", "w1"}});
    const size_t before = rig.sent.size();
    rig.ask("workspaceFocus", json::object());
    EXPECT_EQ(rig.sent.size(), before + 1) << "focus always answers";
    EXPECT_FALSE(rig.last().contains("active"));
    EXPECT_EQ(rig.engine->activeTile(), std::nullopt);

    // A retry of a tile whose capture runs changes nothing, however often it comes.
    rig.lines.clear();
    const size_t streams = rig.streams->made.size(), beforeRetries = rig.sent.size();
    for (int i = 0; i < 1000; ++i) rig.ask("workspaceRetry", {{"tile", "w2"}});
    EXPECT_EQ(rig.streams->made.size(), streams);
    EXPECT_FALSE(rig.streams->made.at(1)->stopped) << "its capture goes on";
    EXPECT_EQ(rig.sent.size(), beforeRetries);
    rig.ask("workspaceRetry", {{"tile", "w7"}});
    rig.ask("workspaceRetry", json::object());
    rig.ask("windowAction", {{"action", "close"}, {"window", 7}});
    rig.ask("windowAction", {{"window", 7}});
    rig.ask("somethingElse", json::object(), true);
    EXPECT_EQ(rig.sent.size(), beforeRetries) << "unknown tiles, actions without control and other types say nothing";
    EXPECT_EQ(rig.lines, (std::vector<std::string>{"workspace: window action close ignored: this session has no control",
                                                   "workspace: window action ? ignored: this session has no control"}));
}

// A tile whose capture fails to start is retried by the device only once the engine gave up on it: within
// its back-off, retries change nothing; afterwards one starts it afresh.
TEST(WindowWorkspaceEngine, ARetryWithinTheBackOffChangesNothingAndOneAfterTheEngineGaveUpStartsAfresh) {
    EngineRig rig;
    rig.streams->failing = {8};
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    ASSERT_TRUE(rig.logged("workspace: tile=w2 start failed code=5: restart #1 in 1.0 s")) << ::testing::PrintToString(rig.lines);
    size_t streams = rig.streams->made.size();
    rig.lines.clear();
    for (int i = 0; i < 1000; ++i) rig.ask("workspaceRetry", {{"tile", "w2"}});
    EXPECT_EQ(rig.streams->made.size(), streams);
    EXPECT_TRUE(rig.lines.empty()) << ::testing::PrintToString(rig.lines);
    for (int i = 0; i < 40 && !rig.logged("workspace: tile=w2 start failed code=5: gave up after "); ++i) rig.queue->advance(1s);
    ASSERT_TRUE(rig.logged("workspace: tile=w2 start failed code=5: gave up after 5 restarts")) << ::testing::PrintToString(rig.lines);
    rig.streams->failing.clear();
    streams = rig.streams->made.size();
    rig.ask("workspaceRetry", {{"tile", "w2"}});
    EXPECT_EQ(rig.streams->made.size(), streams + 1);
    EXPECT_TRUE(rig.logged("workspace: tile=w2 retry asked by the receiver"));
    EXPECT_EQ(rig.last()["tiles"][1]["state"], "waiting");
}

// A device without control sends 3,000 window actions of 7,000 bytes each: the engine logs the budget's 64
// lines in ten seconds, each with the start of the action alone, and the next after them counts the rest.
TEST(WindowWorkspaceEngine, AFloodOfWindowActionsWithoutControlStaysWithinItsBudget) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    rig.lines.clear();
    const std::string action(7000, 'a');
    for (int i = 0; i < 3000; ++i) rig.ask("windowAction", {{"action", action}, {"window", 7}});
    const std::string ignored = "workspace: window action " + std::string(64, 'a') + "\u2026 ignored: this session has no control";
    EXPECT_EQ(rig.lines, std::vector<std::string>(64, ignored));
    rig.queue->advance(10s);
    rig.ask("windowAction", {{"action", action}, {"window", 7}});
    EXPECT_EQ(rig.lines.back(), ignored + " (2936 more since the last report)");
}

TEST(WindowWorkspaceEngine, TheComposeTickSendsTheStateOnlyWhenItChanged) {
    EngineRig rig;
    rig.start();
    rig.queue->advance(200ms);
    ASSERT_EQ(rig.sent.size(), 1u) << "six ticks, one state";
    rig.list({listed(7, 4, 70, "Notes")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    ASSERT_EQ(rig.sent.size(), 2u) << "a request always answers";
    rig.list({listed(7, 4, 70, "Renamed")});
    EXPECT_EQ(rig.sent.size(), 3u) << "a listing that changes a title tells it";
    EXPECT_EQ(rig.last()["tiles"][0]["title"], "Renamed");
    rig.queue->advance(500ms);
    EXPECT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.last()["active"], "w1") << "the one tile is the active one";
}

TEST(WindowWorkspaceEngine, MissionControlOpenAndClosed) {
    EngineRig rig;
    rig.mission->openAtStart = true;
    rig.start();
    ASSERT_FALSE(rig.sent.empty());
    EXPECT_EQ(rig.last()["missionControl"], "open") << "open at the start is told at once";
    const size_t before = rig.sent.size();
    rig.mission->handler(true);
    rig.queue->drain();
    EXPECT_EQ(rig.sent.size(), before) << "the same state again changes nothing";
    rig.mission->handler(false);
    rig.queue->drain();
    EXPECT_EQ(rig.sent.size(), before + 1);
    EXPECT_FALSE(rig.last().contains("missionControl"));
}

TEST(WindowWorkspaceEngine, TheStripHoldsCallbackAsksForTwoCatalogsLater) {
    EngineRig rig;
    rig.start();
    ASSERT_TRUE(rig.stage->acted);
    rig.stage->acted();
    rig.queue->drain();
    rig.engine->setPaused(true);  // no listings of the timer meanwhile
    rig.queue->drain();
    rig.browser->refreshes.clear();
    rig.queue->advance(700ms);
    EXPECT_EQ(rig.browser->refreshes, std::vector<bool>{true});
    rig.queue->advance(1s);
    EXPECT_EQ(rig.browser->refreshes, (std::vector<bool>{true, true}));
}

TEST(WindowWorkspaceEngine, EachTileGetsOneCaptureOfItsCurrentAssignment) {
    EngineRig rig;
    rig.start();
    auto notes = listed(7, 4, 70, "Notes");
    rig.list({notes, listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), {{"id", "d"}, {"display", 1}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    EXPECT_EQ(rig.streams->made[0]->source, 7u);
    EXPECT_FALSE(rig.streams->made[0]->display);
    EXPECT_EQ(rig.streams->made[1]->source, 1u);
    EXPECT_TRUE(rig.streams->made[1]->display);
    EXPECT_TRUE(rig.logged("workspace: tile=w1 capture start window=7 app=org.example.70 size=")) << rig.lines.back();
    EXPECT_TRUE(rig.logged("workspace: tile=d capture start display=1 size="));
    for (const auto& line : rig.lines)
        if (line.rfind("workspace: tile=d capture start", 0) == 0) {
            EXPECT_EQ(line.find("app="), std::string::npos) << line;
        }
    EXPECT_EQ(rig.stateOf("w1"), "waiting");
    EXPECT_EQ(TileCaptureBudget::live(), 2);

    rig.list({notes, listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), {{"id", "d"}, {"display", 1}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}});
    EXPECT_EQ(rig.streams->made.size(), 2u) << "a tile that has a capture is never started again";

    rig.streams->made[0]->deliver(800, 600, 200);
    rig.queue->drain();
    EXPECT_EQ(rig.stateOf("w1"), "live");
    EXPECT_TRUE(rig.logged("workspace: tile=w1 first frame after "));

    // The tile shows another window: the capture of its old assignment goes at once.
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 8, 1)})}});
    ASSERT_EQ(rig.streams->made.size(), 3u);
    EXPECT_TRUE(rig.streams->made[0]->stopped);
    EXPECT_TRUE(rig.streams->made[1]->stopped) << "the display tile went";
    EXPECT_EQ(rig.streams->made[2]->source, 8u);
    EXPECT_EQ(TileCaptureBudget::live(), 1);

    // Window 8's number now names another window: the tile is closed and its capture dropped.
    rig.list({notes, listed(8, 2, 81, "Other")});
    EXPECT_EQ(rig.stateOf("w1"), "closed");
    EXPECT_TRUE(rig.streams->made[2]->stopped);
    EXPECT_EQ(TileCaptureBudget::live(), 0);

    rig.engine->stop();
    rig.queue->drain();
}

// A pause stops every capture at once and tells the device that its live tiles wait, with no pass to
// come; after the resume the next listing starts each tile's capture again.
TEST(WindowWorkspaceEngine, APauseStopsTheCapturesAndTellsTheDeviceTheTilesWait) {
    EngineRig rig;
    rig.start();
    const auto windows = std::vector<WindowCatalogEntry>{listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")};
    rig.list(windows);
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    for (const auto& stream : rig.streams->made) stream->deliver(400, 300, 90);
    rig.queue->advance(100ms);
    ASSERT_EQ(rig.stateOf("w1"), "live");
    ASSERT_EQ(rig.stateOf("w2"), "live");

    rig.engine->setPaused(true);
    rig.queue->drain();
    EXPECT_EQ(rig.stateOf("w1"), "waiting");
    EXPECT_EQ(rig.stateOf("w2"), "waiting");
    EXPECT_TRUE(rig.streams->made[0]->stopped && rig.streams->made[1]->stopped);
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    const size_t sent = rig.sent.size();
    rig.queue->advance(3s);
    EXPECT_EQ(rig.sent.size(), sent) << "a paused engine sends nothing more";

    rig.engine->setPaused(false);
    rig.list(windows);
    ASSERT_EQ(rig.streams->made.size(), 4u) << "one new capture per tile";
    EXPECT_EQ(rig.streams->made[2]->source, 7u);
    EXPECT_EQ(rig.streams->made[3]->source, 8u);
    rig.engine->stop();
    rig.queue->drain();
}

// A change of the stream's rate retunes the running stream in place: each configuration applied is
// counted, a rate the stream already has applies nothing, and an update the stream refuses is logged
// once with its code.
TEST(WindowWorkspaceEngine, RetunesCountTheConfigurationsTheyApplyAndLogAFailure) {
    EngineRig rig;
    rig.start();
    rig.showNotesIn("w1");
    ASSERT_EQ(rig.streams->made.size(), 1u);
    auto& stream = *rig.streams->made[0];
    const auto retuneTo = [&](int fps) {
        rig.engine->resizeCanvas(1920, 1080, fps);
        rig.queue->drain();
    };
    retuneTo(60);
    retuneTo(15);
    retuneTo(15);
    EXPECT_EQ(rig.engine->state().reconfigurations, 2u);
    EXPECT_NEAR(stream.configuration.minimumFrameInterval, 1.0 / 15, 1e-9);

    stream.updateError = Error{"refused", 5};
    retuneTo(24);
    EXPECT_EQ(rig.engine->state().reconfigurations, 2u);
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), "workspace: tile=w1 capture retune failed code=5"), 1)
        << ::testing::PrintToString(rig.lines);
    rig.engine->stop();
    rig.queue->drain();
}

// A display tile's picture leaves this program's own windows out (its settings window shows the desktop
// under it), from the start and, as the program opens more, from the listing after.
TEST(WindowWorkspaceEngine, ADisplayTilesStreamLeavesTheProgramsOwnWindowsOut) {
    EngineRig rig;
    const int32_t self = int32_t(::getpid());
    rig.windows->windows = {testing::FakeHostWindows::window(40, self, 0, 0, 400, 300),
                            testing::FakeHostWindows::window(41, 4242, 0, 0, 400, 300)};
    rig.start();
    rig.list({listed(41, 1, 4242, "Other")});
    rig.ask("workspaceRequest", {{"tiles", json::array({{{"id", "d"}, {"display", 1}, {"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 1}},
                                                        tile("w1", 41, 1, 0.5)})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    const auto& display = *rig.streams->made[0];
    ASSERT_TRUE(display.display);
    EXPECT_EQ(display.excluded, (std::vector<std::vector<uint32_t>>{{40}})) << "set ahead of the start";
    EXPECT_TRUE(rig.streams->made[1]->excluded.empty()) << "a window's own stream shows only it";

    rig.windows->add(testing::FakeHostWindows::window(39, self, 0, 0, 200, 100));
    rig.list({listed(41, 1, 4242, "Other")});
    rig.list({listed(41, 1, 4242, "Other")});
    EXPECT_EQ(display.excluded, (std::vector<std::vector<uint32_t>>{{40}, {39, 40}})) << "told once of the change";
    rig.engine->stop();
    rig.queue->drain();
}

// The window browser's still of a tiled window is the tile's newest picture, while the tile shows it.
TEST(WindowWorkspaceEngine, TheBrowsersStillOfATiledWindowIsItsTilesNewestPicture) {
    EngineRig rig;
    rig.start();
    ASSERT_TRUE(rig.browser->liveFrames);
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    EXPECT_FALSE(rig.browser->liveFrames(7)) << "no picture yet";
    rig.streams->made[0]->deliver(800, 600, 200);
    rig.queue->drain();
    auto live = rig.browser->liveFrames(7);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->pixels.width, 800);
    EXPECT_EQ(live->pixels.base[0], 200);
    EXPECT_FALSE(rig.browser->liveFrames(8));

    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 8, 1)})}});
    EXPECT_FALSE(rig.browser->liveFrames(7)) << "the tile no longer shows it";

    // A display's picture is no window's still.
    rig.ask("workspaceRequest", {{"tiles", json::array({{{"id", "d"}, {"display", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}})}});
    rig.streams->made.back()->deliver(640, 360, 90);
    rig.queue->drain();
    EXPECT_FALSE(rig.browser->liveFrames(rig.engine->assignments()[0].windowID));
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, CaptureSizeFromTheSourceOrTheTile) {
    EngineRig rig;
    rig.start();
    auto sizeless = listed(7, 1, 70, "No size");
    sizeless.frame = {};
    rig.list({sizeless, listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({withChanges(tile("w1", 7, 1), {{"h", 0.5}}), tile("w2", 8, 1, 0.5)})}});
    ASSERT_EQ(rig.engine->assignments().size(), 2u);
    EXPECT_EQ(rig.engine->captureSize(rig.engine->assignments()[0]), (WorkspaceCaptureSizing::PixelSize{960, 540}))
        << "without a source size, the tile's own size";
    // An 800x600 window drawn at 1.2 points per pixel is captured at its own size (X points are pixels).
    EXPECT_EQ(rig.engine->captureSize(rig.engine->assignments()[1]), (WorkspaceCaptureSizing::PixelSize{800, 600}));
    EXPECT_EQ(rig.streams->made[1]->configuration.width, 800);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, OffscreenWindowsAndTheirRecentFrames) {
    EngineRig rig;
    rig.start();
    auto notes = listed(7, 4, 70, "Notes");
    rig.list({notes});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    ASSERT_EQ(rig.streams->made.size(), 1u);
    rig.streams->made[0]->deliver(800, 600, 100);
    rig.queue->drain();
    ASSERT_EQ(rig.stateOf("w1"), "live");

    notes.availability = WindowAvailability::offscreen;
    rig.queue->advance(1500ms);
    rig.list({notes});
    EXPECT_EQ(rig.stateOf("w1"), "live") << "a frame 1.5 s ago is recent";
    rig.queue->advance(500ms);
    rig.list({notes});
    EXPECT_EQ(rig.stateOf("w1"), "offscreen");
    notes.availability = WindowAvailability::visible;
    rig.list({notes});
    EXPECT_EQ(rig.stateOf("w1"), "live") << "back on screen with a frame";

    // A pause drops the captures: the tile waits until a new capture delivers.
    rig.engine->setPaused(true);
    rig.queue->drain();
    EXPECT_EQ(rig.engine->tileStates().at("w1"), "waiting");
    EXPECT_EQ(rig.streams->running(), 0u);
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    rig.engine->setPaused(false);
    rig.queue->drain();
    rig.list({notes});
    ASSERT_EQ(rig.streams->made.size(), 2u) << "the next listing starts the capture again";
    EXPECT_EQ(rig.stateOf("w1"), "waiting");
    rig.streams->made[1]->deliver(800, 600, 100);
    rig.queue->drain();
    EXPECT_EQ(rig.stateOf("w1"), "live");
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, AnOffscreenWindowIsBroughtBackOnceUnlessItsCaptureIsRecent) {
    EngineRig rig;
    rig.start();
    auto notes = listed(7, 4, 70, "Notes");
    auto clock = listed(8, 1, 80, "Clock");
    notes.availability = WindowAvailability::offscreen;
    rig.list({notes, clock});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    rig.streams->made[1]->deliver(800, 600, 9);
    rig.queue->drain();
    rig.queue->advance(1500ms);
    clock.availability = WindowAvailability::offscreen;
    rig.browser->refreshes.clear();
    rig.list({notes, clock});
    EXPECT_EQ(rig.stateOf("w1"), "offscreen");
    EXPECT_EQ(rig.stateOf("w2"), "live") << "its capture completed a frame 1.5 s ago";
    EXPECT_EQ(rig.broughtBack, std::vector<uint32_t>{7});
    rig.queue->advance(1700ms);
    EXPECT_EQ(std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true), 2)
        << "two catalogs follow, 0.6 s and 1.6 s later";
    rig.list({notes, clock});
    EXPECT_EQ(rig.stateOf("w2"), "offscreen") << "its last frame is 3.2 s old now";
    EXPECT_EQ(rig.broughtBack, std::vector<uint32_t>{7}) << "each tile brings its window back once";

    // The same window in another tile may bring it back once more.
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w3", 8, 1, 0.5)})}});
    rig.list({notes, clock});
    EXPECT_EQ(rig.broughtBack, (std::vector<uint32_t>{7, 8}));
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, WatchedWindowsThatClosedAreReportedGone) {
    EngineRig rig;
    rig.start();
    const auto notes = listed(7, 4, 70, "Notes");
    auto listing = [&](std::vector<WindowCatalogEntry> windows, std::map<uint32_t, int32_t> existing, double at) {
        WindowCatalogSnapshot snapshot;
        snapshot.windows = std::move(windows);
        snapshot.existing = std::move(existing);
        snapshot.takenAt = at;
        rig.browser->list(snapshot);
        rig.queue->drain();
    };
    listing({notes}, {{7, 70}, {30, 3}}, 10);
    json watch = json::array({{{"window", 30}, {"gen", 2}}, {{"window", 0}, {"gen", 1}}, {{"window", 31}, {"gen", -1}},
                              {{"window", 2147483648LL}, {"gen", 1}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}, {"watch", watch}});
    listing({notes}, {{7, 70}, {30, 3}}, 11);
    listing({}, {{30, 3}}, 12);
    EXPECT_FALSE(rig.logged("workspace: closed on this computer: "));
    listing({}, {{30, 3}}, 13);
    listing({}, {}, 14);
    listing({}, {{1, 1}}, 14.2);
    EXPECT_EQ(rig.lines.back(), "workspace: closed on this computer: [\"7/4\"]");
    EXPECT_EQ(rig.last()["gone"], json::array({{{"window", 7}, {"gen", 4}}}));
    listing({}, {{1, 1}}, 15.5);
    EXPECT_EQ(std::count_if(rig.lines.begin(), rig.lines.end(), [](const auto& l) { return l.rfind("workspace: closed on this computer: ", 0) == 0; }), 2)
        << "30, watched by the device alone, went too; 7's line is not repeated without a change";
    EXPECT_EQ(rig.lines.back(), "workspace: closed on this computer: [\"7/4\", \"30/2\"]");
    listing({}, {{1, 1}}, 17);
    EXPECT_EQ(std::count_if(rig.lines.begin(), rig.lines.end(), [](const auto& l) { return l.rfind("workspace: closed on this computer: ", 0) == 0; }), 2);
    EXPECT_EQ(rig.last()["gone"].size(), 2u);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, TheComposePassDrawsWhenSomethingChangedAndEchoesDrawnViews) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({withChanges(tile("w1", 7, 4), {{"view", 3}}), tile("w2", 8, 1, 0.5)})}});
    rig.queue->advance(40ms);
    ASSERT_EQ(rig.frames.size(), 1u) << "the request made the canvas dirty";
    EXPECT_EQ(rig.frames[0].width, 1920);
    EXPECT_TRUE(rig.views().empty()) << "tiles drawn without a captured frame echo nothing";
    rig.queue->advance(500ms);
    EXPECT_EQ(rig.frames.size(), 1u) << "nothing changed";

    rig.streams->made[0]->deliver(800, 600, 255);
    rig.queue->advance(40ms);
    EXPECT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.views(), std::vector<json>{json({{"w1", 3}})});
    rig.streams->made[0]->deliver(800, 600, 254);
    rig.queue->advance(40ms);
    EXPECT_EQ(rig.frames.size(), 3u);
    EXPECT_EQ(rig.views().size(), 1u) << "the same view epoch is echoed once";
    rig.queue->advance(1100ms);
    EXPECT_EQ(rig.frames.size(), 4u) << "an unchanged canvas goes again after a second";
    EXPECT_EQ(rig.unchangedFrames, (std::vector<bool>{false, false, false, true})) << "and only that one is told unchanged";

    rig.engine->setPaused(true);
    rig.queue->drain();
    rig.queue->advance(3s);
    EXPECT_EQ(rig.frames.size(), 4u) << "no tick while paused";
    rig.engine->stop();
    rig.queue->drain();
}

// Every compose pass reaches the session's stream diagnostics: its time, whether the static resend made
// it, and the panes it drew with and without a captured frame; each tile's picture counts as a capture.
TEST(WindowWorkspaceEngine, EachComposePassIsRecordedInTheSessionsStreamDiagnostics) {
    StreamDiagnosticsSwitch on(true);
    auto recorder = std::make_shared<StreamDiagnosticsRecorder>(StreamDiagnosticsSide::sender, on, diagnosticsNowMs());
    EngineRig rig(30, recorder);
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    rig.queue->advance(40ms);  // drawn for the request, neither pane with a picture yet
    rig.streams->made[0]->deliver(800, 600, 255);
    rig.queue->advance(40ms);  // drawn for the picture
    rig.queue->advance(1100ms);  // drawn again, unchanged, by the static resend
    ASSERT_EQ(rig.frames.size(), 3u);

    const auto snapshot = recorder->snapshot(diagnosticsNowMs());
    const auto* compose = snapshot.stageSummary(DiagnosticsStage::compose);
    ASSERT_NE(compose, nullptr) << snapshot.toJSON().dump();
    EXPECT_EQ(compose->count, 3);
    EXPECT_EQ(snapshot.counterValue(DiagnosticsCounter::windowComposites), 3);
    EXPECT_EQ(snapshot.counterValue(DiagnosticsCounter::windowStaticResends), 1);
    EXPECT_EQ(snapshot.counterValue(DiagnosticsCounter::captureComplete), 1) << "the tile's picture is what the stream captured";
    const auto gauge = [&](const std::string& id) {
        for (const auto& g : snapshot.gauges)
            if (g.id == id) return std::optional(g);
        return std::optional<StreamDiagnosticsGaugeSummary>();
    };
    const auto tiles = gauge("sender.window.tiles"), withFrame = gauge("sender.window.tiles_with_frame");
    ASSERT_TRUE(tiles && withFrame) << snapshot.toJSON().dump();
    EXPECT_EQ(tiles->max, 2);
    EXPECT_EQ(tiles->samples, 3);
    EXPECT_EQ(withFrame->max, 1);
    EXPECT_NEAR(withFrame->mean, 2.0 / 3, 1e-9) << "the first pass had no picture, the two after it one";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, NoTickRunsWhileNothingChangesAndChangesAreDrawnNoFasterThanTheStream) {
    EngineRig rig;  // 30 frames a second
    rig.start();
    rig.list({listed(7, 4, 70, "Notes")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    rig.streams->made[0]->deliver(800, 600, 255);
    rig.queue->advance(2050ms);  // drawn, resent twice, and the follow-up listings done
    ASSERT_FALSE(rig.frames.empty());
    rig.frames.clear();  // the encoder is done with them
    EXPECT_LE(rig.queue->advance(900ms), 3u) << "jobs run over 900 ms with nothing changed (a tick a beat is 27)";
    EXPECT_TRUE(rig.frames.empty());

    // Time, a millisecond at a time, until the next pass.
    auto untilPass = [&] {
        int ms = 0;
        while (rig.frames.empty() && ms < 2000) {
            rig.queue->advance(1ms);
            ++ms;
        }
        EXPECT_EQ(rig.frames.size(), 1u);
        rig.frames.clear();
        return ms;
    };
    rig.streams->made[0]->deliver(800, 600, 200);
    EXPECT_LE(untilPass(), 34) << "a change long after the last pass is drawn at the next beat";
    rig.streams->made[0]->deliver(800, 600, 100);  // right after that pass
    const int next = untilPass();
    EXPECT_GE(next, 33) << "two passes within a beat";
    EXPECT_LE(next, 34);
    rig.queue->advance(200ms);
    EXPECT_TRUE(rig.frames.empty()) << "each change drawn by one pass";
    rig.engine->stop();
    rig.queue->drain();
}

// Four tiles of a 60-frame stream, none with the keyboard, each captured at its own 15 a second: the
// workspace is drawn at the beat of its fastest tile, one frame for the pictures that come within a beat,
// whatever the phase of each tile's captures; once a tile has the keyboard the beat is the stream's.
TEST(WindowWorkspaceEngine, TilesPacedBelowTheStreamAreDrawnTogetherAtTheirFastestTilesBeat) {
    struct Case {
        const char* name;
        std::array<int, 4> phases;  // ms into each tile's interval its pictures come at
        std::optional<std::string> focused;
        int fps;  // at which every tile delivers
        int low, high;  // frames drawn in a second
    };
    const Case cases[] = {
        {"all at one phase", {0, 0, 0, 0}, std::nullopt, 15, 14, 16},
        {"spread over the interval", {0, 17, 33, 50}, std::nullopt, 15, 14, 16},
        {"two and two", {5, 5, 40, 40}, std::nullopt, 15, 14, 16},
        {"a few ms apart", {1, 4, 9, 12}, std::nullopt, 15, 14, 16},
        {"at the interval's two ends", {0, 65, 1, 64}, std::nullopt, 15, 14, 16},
        {"one tile with the keyboard at 60", {0, 4, 8, 12}, "w1", 60, 59, 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(60);
        rig.start();
        rig.engine->resizeCanvas(320, 180, 60);  // small, so that drawing takes no time of the test's
        rig.list({listed(7, 1, 70, "Notes"), listed(8, 1, 80, "Clock"), listed(9, 1, 90, "Mail"), listed(10, 1, 100, "Term")});
        rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 1, 0, 0.25), tile("w2", 8, 1, 0.25, 0.25),
                                                            tile("w3", 9, 1, 0.5, 0.25), tile("w4", 10, 1, 0.75, 0.25)})}});
        if (c.focused) rig.ask("workspaceFocus", {{"tile", *c.focused}, {"raise", false}});
        ASSERT_EQ(rig.streams->made.size(), 4u);
        for (const auto& stream : rig.streams->made)
            if (!c.focused) EXPECT_NEAR(stream->configuration.minimumFrameInterval, 1.0 / 15, 1e-9);
        // Each tile delivers a new picture every 1/fps s at its phase, for two seconds; the second is counted.
        const int interval = 1000 / c.fps;
        int drawn = 0;
        for (int ms = 0; ms < 2000; ++ms) {
            for (size_t i = 0; i < 4; ++i)
                if (ms % interval == c.phases[i] % interval) rig.streams->made[i]->deliver(16, 12, uint8_t(ms / interval));
            rig.queue->advance(1ms);
            if (ms >= 1000) drawn += int(rig.frames.size());
            rig.frames.clear();  // the encoder is done with them
        }
        EXPECT_GE(drawn, c.low);
        EXPECT_LE(drawn, c.high);
        rig.engine->stop();
        rig.queue->drain();
    }
}

// While a new picture waits for the slower beat of tiles paced below the stream, a change besides pictures
// (a pane's zoom) is drawn at the stream's beat, the waiting picture with it.
TEST(WindowWorkspaceEngine, AChangeBesidesPicturesIsDrawnAtTheStreamsBeatWhileAPictureWaitsForItsSlowerOne) {
    EngineRig rig(60);
    rig.start();
    rig.engine->resizeCanvas(320, 180, 60);
    rig.list({listed(7, 1, 70, "Notes"), listed(8, 1, 80, "Clock"), listed(9, 1, 90, "Mail"), listed(10, 1, 100, "Term")});
    const json tiles = json::array({tile("w1", 7, 1, 0, 0.25), tile("w2", 8, 1, 0.25, 0.25), tile("w3", 9, 1, 0.5, 0.25),
                                    tile("w4", 10, 1, 0.75, 0.25)});
    rig.ask("workspaceRequest", {{"tiles", tiles}});
    ASSERT_EQ(rig.streams->made.size(), 4u);
    // Time, a millisecond at a time, until the next pass.
    auto untilPass = [&] {
        int ms = 0;
        rig.frames.clear();
        while (rig.frames.empty() && ms < 2000) {
            rig.queue->advance(1ms);
            ++ms;
        }
        return ms;
    };
    rig.queue->advance(1100ms);
    rig.streams->made[0]->deliver(16, 12, 10);
    untilPass();
    // Right after that pass another picture waits for the tiles' beat, a fifteenth of a second on.
    rig.streams->made[1]->deliver(16, 12, 20);
    rig.queue->advance(1ms);
    json zoomed = tiles;
    zoomed[2]["zoom"] = {2, 0.5, 0.5};
    rig.ask("workspaceRequest", {{"tiles", zoomed}});
    EXPECT_LE(untilPass(), 17) << "the zoom waited for the tiles' beat";
    EXPECT_EQ(rig.streams->made.size(), 4u);
    EXPECT_GT(untilPass(), 500) << "the waiting picture was not drawn with the zoom";
    rig.engine->stop();
    rig.queue->drain();
}

// What is typed into the tile with the keyboard waits for no beat: its picture is drawn as it comes (a
// stream interval after the pass before at the earliest), while another tile's waits for the workspace's
// beat, whatever the phase of that beat.
TEST(WindowWorkspaceEngine, APictureOfTheTileWithTheKeyboardIsDrawnAsItComes) {
    struct Case {
        const char* name;
        size_t tile;     // whose picture comes
        int sincePass;   // ms after a pass on the beat
        int low, high;   // ms until the pass that draws it
    };
    // At 60 frames a second the beat is 16.7 ms: a picture 208 ms after a pass is 8.7 ms before a beat.
    const Case cases[] = {
        {"the keyboard's tile between two beats", 0, 208, 0, 1},
        {"the keyboard's tile on a beat", 0, 217, 0, 1},
        {"the keyboard's tile right after a pass", 0, 2, 14, 16},
        {"another tile between two beats", 1, 208, 8, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(60);
        rig.start();
        rig.engine->resizeCanvas(320, 180, 60);
        rig.list({listed(7, 1, 70, "Notes"), listed(8, 1, 80, "Clock"), listed(9, 1, 90, "Mail"), listed(10, 1, 100, "Term")});
        rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 1, 0, 0.25), tile("w2", 8, 1, 0.25, 0.25),
                                                            tile("w3", 9, 1, 0.5, 0.25), tile("w4", 10, 1, 0.75, 0.25)})}});
        rig.ask("workspaceFocus", {{"tile", "w1"}, {"raise", false}});
        ASSERT_EQ(rig.streams->made.size(), 4u);
        rig.queue->advance(1100ms);
        // A pass on the beat, then the picture a while after it.
        rig.streams->made[2]->deliver(16, 12, 10);
        int ms = 0;
        rig.frames.clear();
        while (rig.frames.empty() && ms < 100) {
            rig.queue->advance(1ms);
            ++ms;
        }
        ASSERT_EQ(rig.frames.size(), 1u);
        rig.queue->advance(std::chrono::milliseconds(c.sincePass - 1));
        ASSERT_EQ(rig.frames.size(), 1u);
        rig.frames.clear();
        rig.streams->made[c.tile]->deliver(16, 12, 20);
        ms = 0;
        while (rig.frames.empty() && ms < 100) {
            rig.queue->advance(1ms);
            ++ms;
        }
        ASSERT_EQ(rig.frames.size(), 1u);
        EXPECT_GE(ms - 1, c.low);
        EXPECT_LE(ms - 1, c.high);
        rig.engine->stop();
        rig.queue->drain();
    }
}

// Pictures of several tiles that come together reach the engine in one job and are drawn by one pass.
TEST(WindowWorkspaceEngine, PicturesOfSeveralTilesThatComeTogetherReachTheEngineInOneJob) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock"), listed(9, 1, 90, "Mail")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1 / 3.0), tile("w2", 8, 1, 1 / 3.0, 1 / 3.0),
                                                        tile("w3", 9, 1, 2 / 3.0, 1 / 3.0)})}});
    ASSERT_EQ(rig.streams->made.size(), 3u);
    for (const auto& stream : rig.streams->made) stream->deliver(640, 1080, 90);
    rig.queue->advance(2050ms);  // the first pictures drawn, the follow-up listings done
    rig.frames.clear();

    for (const auto& stream : rig.streams->made) stream->deliver(640, 1080, 140);
    EXPECT_EQ(rig.queue->drain(), 4u) << "three samples, and one job that hands their pictures to the engine";
    rig.queue->advance(40ms);
    EXPECT_EQ(rig.frames.size(), 1u) << "the three pictures drawn by one pass";
    rig.engine->stop();
    rig.queue->drain();
}

// A still window whose size the listing learns only after its first picture (a stream the size of its
// monitor, the window's part found in that picture): the canvas places it anew at once, though no new
// picture of it comes.
TEST(WindowWorkspaceEngine, AFrameTheListingLearnsLateRedrawsTheCanvasWithoutANewPicture) {
    EngineRig rig;
    rig.start();
    WindowCatalogEntry notes = listed(7, 4, 70, "Notes");
    notes.frame = {0, 0, 1920, 1080};
    rig.list({notes});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    auto green = [](const PixelBuffer& canvas, int x, int y) {
        return canvas.base[size_t(y) * size_t(canvas.bytesPerRow) + size_t(x) * 4 + 1];
    };
    rig.streams->made[0]->deliver(800, 600, 200);
    rig.queue->advance(200ms);
    ASSERT_FALSE(rig.frames.empty());
    EXPECT_EQ(green(rig.frames.back(), 1800, 540), 200) << "a 1920 x 1080 window fills the tile";
    rig.frames.clear();
    notes.frame = {0, 0, 800, 600};
    rig.list({notes});
    rig.queue->advance(200ms);
    ASSERT_FALSE(rig.frames.empty()) << "the canvas was not drawn again";
    EXPECT_NE(green(rig.frames.back(), 1800, 540), 200) << "an 800 x 600 window leaves the tile's sides";
    EXPECT_EQ(green(rig.frames.back(), 960, 540), 200);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, AFrameOfOneTileLeavesTheOtherTilesPictureOnTheCanvas) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    auto green = [](const PixelBuffer& canvas, int x, int y) {
        return canvas.base[size_t(y) * size_t(canvas.bytesPerRow) + size_t(x) * 4 + 1];
    };
    rig.streams->made[0]->deliver(800, 600, 200);
    rig.streams->made[1]->deliver(800, 600, 100);
    rig.queue->advance(40ms);
    ASSERT_FALSE(rig.frames.empty());
    EXPECT_EQ(green(rig.frames.back(), 1440, 540), 100);
    rig.frames.clear();  // the encoder is done with it: the next pass draws into the same buffer
    for (uint8_t value : {60, 30}) {
        rig.streams->made[1]->deliver(800, 600, value);
        rig.queue->advance(40ms);
        ASSERT_EQ(rig.frames.size(), 1u);
        EXPECT_EQ(green(rig.frames.back(), 480, 540), 200) << "the tile without a new frame";
        EXPECT_EQ(green(rig.frames.back(), 1440, 540), value) << "the tile with one";
        rig.frames.clear();
    }
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, SixteenCapturesAtMostAcrossEngines) {
    EngineRig first, second;
    std::vector<WindowCatalogEntry> windows;
    json tiles = json::array();
    for (uint32_t i = 0; i < 9; ++i) {
        windows.push_back(listed(10 + i, 1, int32_t(100 + i), "W"));
        tiles.push_back(floatTile(withChanges(tile("t" + std::to_string(i), 10 + i, 1), {{"w", 0.3}, {"h", 0.3}}), 0));
    }
    for (auto* rig : {&first, &second}) {
        rig->start();
        rig->list(windows);
        rig->ask("workspaceRequest", {{"tiles", tiles}});
    }
    EXPECT_EQ(TileCaptureBudget::live(), 16);
    EXPECT_EQ(second.stateOf("t7"), "limit");
    EXPECT_EQ(second.stateOf("t8"), "limit");
    first.ask("workspaceRequest", {{"tiles", json::array({tiles[0]})}});
    EXPECT_EQ(TileCaptureBudget::live(), 8);
    second.list(windows);
    EXPECT_EQ(second.stateOf("t8"), "waiting") << "a freed slot lets the next pass start it";
    EXPECT_EQ(TileCaptureBudget::live(), 10);
    for (auto* rig : {&first, &second}) {
        rig->engine->stop();
        rig->queue->drain();
    }
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// On real queues: the engine's own, each capture's, and the browser's listener called from another thread,
// while frames arrive and the canvas is composed; the stop's completion comes after every capture stopped.
TEST(WindowWorkspaceEngine, RunsOnItsOwnQueueWhileCapturesDeliverOnTheirs) {
    auto queue = std::make_shared<SerialQueue>(Engine::kQueueLabel);
    auto browser = std::make_shared<testing::RecordingWindowBrowser>("host-1");
    auto streams = std::make_shared<TileStreams>();
    std::mutex lock;
    std::vector<json> sent;
    std::vector<std::string> lines;
    auto engine = Engine::create(queue, {"host-1", 640, 480, 60, false},
                                 {browser, nullptr, nullptr,
                                  [&](std::string_view line) {
                                      std::lock_guard guard(lock);
                                      lines.emplace_back(line);
                                  },
                                  streams, nullptr, {}});
    std::atomic<int> frames{0};
    Engine::Callbacks callbacks;
    callbacks.deliverFrame = [&](const PixelBuffer&, bool) { frames.fetch_add(1); };
    callbacks.sendMessage = [&](const nlohmann::ordered_json& m) {
        std::lock_guard guard(lock);
        sent.push_back(json(m));
    };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->sync([] {});  // the engine listens to the browser from its start on
    WindowCatalogSnapshot snapshot;
    snapshot.windows = {listed(7, 1, 70, "Notes"), listed(8, 1, 80, "Clock")};
    std::thread lister([&] { browser->list(snapshot); });
    lister.join();
    engine->handleEngineRequest("workspaceRequest", {{"tiles", json::array({tile("a", 7, 1), tile("b", 8, 1, 0.5)})}}, false, {});
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    };
    ASSERT_TRUE(waitFor([&] {
        std::vector<std::shared_ptr<TileStream>> made;
        queue->sync([&] { made = streams->made; });
        return made.size() == 2;
    })) << [&] {
        std::lock_guard guard(lock);
        std::string all = "budget " + std::to_string(TileCaptureBudget::live());
        for (const auto& m : sent) all += "\n" + m.dump();
        for (const auto& l : lines) all += "\n" + l;
        return all;
    }();
    std::vector<std::shared_ptr<TileStream>> made;
    queue->sync([&] { made = streams->made; });
    std::thread feeder([&] {
        for (int round = 0; round < 20; ++round) {
            for (auto& stream : made) stream->deliver(160, 120, uint8_t(round));
            std::this_thread::sleep_for(5ms);
        }
    });
    feeder.join();
    EXPECT_TRUE(waitFor([&] { return frames.load() >= 2; }));
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard guard(lock);
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if ((*it)["type"] == "workspaceState") return (*it)["tiles"].size() == 2 && (*it)["tiles"][0]["state"] == "live";
        return false;
    }));
    std::atomic<bool> stopped{false};
    engine->stop([&] { stopped = true; });
    EXPECT_TRUE(waitFor([&] { return stopped.load(); }));
    queue->sync([] {});
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// Two windows of two programs on the same frame, 8 above 7; the device lays 7 into the left half of the
// canvas and 8 into the right. A tile's middle, canvas (0.25, 0.5), is screen point (500, 350).
// On real queues, with a window manager that brings a raised window forward only a quarter of a second
// later: while a press on a covered tile waits for its window, the engine goes on composing the other
// tile's new pictures, and the press lands once the window is in front.
TEST(WindowWorkspaceEngine, ComposingGoesOnWhileAPressWaitsForItsWindowToComeForward) {
    auto queue = std::make_shared<SerialQueue>(Engine::kQueueLabel);
    auto browser = std::make_shared<testing::RecordingWindowBrowser>("host-1");
    auto streams = std::make_shared<TileStreams>();
    auto windows = std::make_shared<testing::FakeHostWindows>();
    windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600),
                        testing::FakeHostWindows::window(8, 80, 100, 50, 800, 600)};
    windows->active = 8;
    Engine::Services services;
    services.browser = browser;
    services.windowCapture = streams;
    services.windows = windows;
    auto engine = Engine::create(queue, {"host-1", 1920, 1080, 60, false}, std::move(services));
    std::mutex lock;
    std::condition_variable composed;
    long frames = 0;
    Engine::Callbacks callbacks;
    callbacks.deliverFrame = [&](const PixelBuffer&, bool) {
        std::lock_guard guard(lock);
        ++frames;
        composed.notify_all();
    };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->sync([] {});
    WindowCatalogSnapshot snapshot;
    snapshot.windows = {listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")};
    browser->list(snapshot);
    engine->handleEngineRequest("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}}, false, {});
    std::vector<std::shared_ptr<TileStream>> made;
    queue->sync([&] { made = streams->made; });
    ASSERT_EQ(made.size(), 2u);

    long composedMeanwhile = 0;
    windows->onActivate = [&](uint32_t id) {
        const auto asked = std::chrono::steady_clock::now();
        long before = 0;
        {
            std::lock_guard guard(lock);
            before = frames;
        }
        // Window 8 keeps drawing; window 7 comes forward after 240 ms, and not before a pass went out.
        for (int value = 0; std::chrono::steady_clock::now() - asked < 10s; ++value) {
            made[1]->deliver(400, 300, uint8_t(value));
            std::unique_lock guard(lock);
            composed.wait_for(guard, 5ms);
            composedMeanwhile = frames - before;
            if (composedMeanwhile > 0 && std::chrono::steady_clock::now() - asked >= 240ms) break;
        }
        windows->raise(id);
    };
    const auto landed = engine->targetPointer({InputTargetMapper::Phase::began, InputTargetMapper::Point{0.25, 0.5}, std::nullopt});
    EXPECT_EQ(landed, (InputTargetMapper::Point{500, 350})) << "the press is delivered";
    EXPECT_GT(composedMeanwhile, 0) << "no pass while the press waited";
    EXPECT_EQ(windows->activated, std::vector<uint32_t>{7});
    std::atomic<bool> stopped{false};
    engine->stop([&] { stopped = true; });
    for (int i = 0; i < 1000 && !stopped; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(stopped.load());
}

struct PointerRig : EngineRig {
    PointerRig() {
        start();
        list({listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")});
        windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600), testing::FakeHostWindows::window(8, 80, 100, 50, 800, 600)};
        windows->active = 8;
        ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    }
    std::optional<InputTargetMapper::Point> pointer(InputTargetMapper::Phase phase, double x, double y) {
        return engine->targetPointer({phase, InputTargetMapper::Point{x, y}, std::nullopt});
    }
};
using MapperPhase = InputTargetMapper::Phase;
const std::optional<InputTargetMapper::Point> kMiddle = InputTargetMapper::Point{500, 350};

TEST(WindowWorkspaceEngine, APressOnACoveredWindowsTileRaisesItFirst) {
    PointerRig rig;
    rig.windows->onActivate = [&](uint32_t id) { rig.windows->raise(id); };
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), kMiddle);
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{7});
    EXPECT_EQ(rig.windows->active, 7u);
    EXPECT_EQ(rig.pointer(MapperPhase::dragged, 0.26, 0.5), (InputTargetMapper::Point{516, 350}));
    // Covered again while held: the release still lets go there.
    rig.windows->raise(8);
    EXPECT_EQ(rig.pointer(MapperPhase::ended, 0.25, 0.5), kMiddle);
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{7}) << "only the press raises";
    rig.queue->drain();
    EXPECT_EQ(rig.last()["active"], "w1") << "the device hears of the new active tile";

    // Over the empty border of the fit tile nothing is pressed and nothing raised.
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.05), std::nullopt);
    EXPECT_EQ(rig.windows->activated.size(), 1u);
}

// Where nothing tells which window is in front or has the keyboard, a press or a key in a window's tile
// goes nowhere and the tile says so; a display's tile takes the pointer and keys as before.
TEST(WindowWorkspaceEngine, WithoutThisComputersWindowsAWindowTileTakesNoPointerAndSaysSo) {
    EngineRig rig(30, nullptr, false);
    rig.start();
    rig.list({listed(7, 4, 70, "Notes")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), {{"id", "d"}, {"display", 1}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}});
    const auto pointer = [&](InputTargetMapper::Phase phase, double x) {
        return rig.engine->targetPointer({phase, InputTargetMapper::Point{x, 0.5}, std::nullopt});
    };
    EXPECT_EQ(pointer(MapperPhase::began, 0.25), std::nullopt);
    EXPECT_EQ(pointer(MapperPhase::scroll, 0.25), std::nullopt);
    EXPECT_NE(pointer(MapperPhase::began, 0.75), std::nullopt) << "a display's tile is no window";
    pointer(MapperPhase::ended, 0.75);
    rig.queue->drain();
    json state;
    for (const auto& m : rig.sent)
        if (m["type"] == "workspaceState") state = m;
    ASSERT_EQ(state["tiles"].size(), 2u) << state.dump();
    for (const auto& t : state["tiles"]) {
        EXPECT_EQ(t.value("noPointer", false), t["id"] == "w1") << t.dump();
        EXPECT_EQ(t.value("noKeys", false), t["id"] == "w1") << t.dump();
    }
    // Keys typed in the window's tile are posted nowhere; in the display's they go as Mirror's do.
    rig.ask("workspaceFocus", {{"tile", "w1"}});
    EXPECT_FALSE(rig.engine->checkKeyboardTarget());
    rig.queue->drain();
    std::string focus;
    for (const auto& m : rig.sent)
        if (m["type"] == "workspaceState") focus = m["hostFocus"];
    EXPECT_EQ(focus, "otherWindowFocused");
    rig.queue->advance(std::chrono::milliseconds(300));
    rig.ask("workspaceFocus", {{"tile", "d"}});
    EXPECT_TRUE(rig.engine->checkKeyboardTarget()) << "a display's tile is no window";

    // Given this computer's windows, no tile says so.
    EngineRig told;
    told.start();
    told.showNotesIn("w1");
    EXPECT_FALSE(told.last()["tiles"][0].contains("noPointer")) << told.last().dump();
    EXPECT_FALSE(told.last()["tiles"][0].contains("noKeys")) << told.last().dump();
}

// The owner stopped sharing the window of a tile: the tile reads closed, says the window is no longer
// shared by the title it was shared by, keeps its pane (the window is not reported gone), and its
// capture is not started again; a window shared anew under the same number comes back to the tile.
TEST(WindowWorkspaceEngine, AWindowNoLongerSharedKeepsItsTileWhichSaysSo) {
    EngineRig rig(30, nullptr, false);
    rig.start();
    rig.list({listed(7, 4, 70, "Shared window 1")});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    const size_t made = rig.streams->made.size();
    ASSERT_GE(made, 1u);
    WindowCatalogSnapshot stopped;
    stopped.existing = std::map<uint32_t, int32_t>{{7, 0}};
    stopped.noLongerShared = {{7, "Shared window 1"}};
    rig.browser->list(stopped);
    rig.queue->drain();
    rig.queue->advance(std::chrono::seconds(20));
    EXPECT_EQ(rig.stateOf("w1"), "closed");
    const json tileState = rig.last()["tiles"][0];
    EXPECT_EQ(tileState.value("unshared", false), true) << tileState.dump();
    EXPECT_EQ(tileState.value("title", ""), "Shared window 1");
    EXPECT_FALSE(rig.last().contains("gone")) << "the pane stays: " << rig.last().dump();
    EXPECT_EQ(rig.streams->made.size(), made) << "no capture of a window the owner stopped sharing";

    rig.list({listed(7, 4, 70, "Shared window 1")});
    rig.queue->advance(std::chrono::seconds(2));
    EXPECT_NE(rig.stateOf("w1"), "closed");
    EXPECT_FALSE(rig.last()["tiles"][0].contains("unshared"));
    EXPECT_GT(rig.streams->made.size(), made);
}

TEST(WindowWorkspaceEngine, APressIsDroppedWhenItsWindowDoesNotComeForward) {
    PointerRig rig;  // the manager ignores every activation
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), std::nullopt);
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{7});
    EXPECT_EQ(rig.pointer(MapperPhase::ended, 0.25, 0.5), std::nullopt) << "the dropped press holds nothing";
    // A window gone from the screen takes no press and is not raised.
    rig.windows->windows[0].onScreen = false;
    rig.windows->raise(7);
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), std::nullopt);
    EXPECT_EQ(rig.windows->activated.size(), 1u);
    // Shown again, in front and active: a press goes straight through.
    rig.windows->windows.back().onScreen = true;
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), kMiddle);
    EXPECT_EQ(rig.windows->activated.size(), 1u);
}

TEST(WindowWorkspaceEngine, AMovedWindowIsAimedAtWhereItIsNow) {
    PointerRig rig;
    rig.windows->raise(7);
    rig.windows->windows.back().frame = {300, 150, 800, 600};
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), (InputTargetMapper::Point{700, 450}));
}

TEST(WindowWorkspaceEngine, ScrollsFollowTheTileUnderThePointer) {
    PointerRig rig;
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    EXPECT_EQ(rig.pointer(MapperPhase::moved, 0.75, 0.5), std::nullopt);
    EXPECT_EQ(rig.engine->mapScrollDelta(12, -6), (InputTargetMapper::Point{6, -3})) << "no tile under the pointer";
    rig.windows->raise(7);
    ASSERT_EQ(rig.pointer(MapperPhase::moved, 0.25, 0.5), kMiddle);
    // The tile draws the window at 1.2 canvas units a point.
    const auto delta = rig.engine->mapScrollDelta(12, -6);
    EXPECT_NEAR(delta.x, 10, 1e-9);
    EXPECT_NEAR(delta.y, -5, 1e-9);
    EXPECT_EQ(rig.engine->mapProbePoint(0.25, 0.5), kMiddle);
    EXPECT_EQ(rig.engine->mapProbePoint(0.75, 0.5), std::nullopt);
}

TEST(WindowWorkspaceEngine, ARequestWithoutFocusKeepsTheActiveTile) {
    PointerRig rig;
    rig.windows->onActivate = [&](uint32_t id) { rig.windows->raise(id); };
    ASSERT_EQ(rig.pointer(MapperPhase::began, 0.75, 0.5), (InputTargetMapper::Point{500, 350}));
    rig.pointer(MapperPhase::ended, 0.75, 0.5);
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}});
    EXPECT_EQ(rig.last()["active"], "w2");
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), tile("w2", 8, 1, 0.5)})}, {"focus", "w1"}});
    EXPECT_EQ(rig.last()["active"], "w1");
}

std::string hostFocus(const EngineRig& rig) {
    for (auto it = rig.sent.rbegin(); it != rig.sent.rend(); ++it)
        if ((*it)["type"] == "workspaceState") return (*it)["hostFocus"];
    return "";
}

TEST(WindowWorkspaceEngine, KeysGoWhileTheActiveTilesWindowHasTheKeyboard) {
    PointerRig rig;
    EXPECT_FALSE(rig.engine->checkKeyboardTarget()) << "no active tile";
    rig.ask("workspaceFocus", {{"tile", "w1"}});
    EXPECT_FALSE(rig.engine->checkKeyboardTarget()) << "the other program is in front";
    rig.queue->drain();
    EXPECT_EQ(hostFocus(rig), "hostFocusElsewhere");
    rig.queue->advance(std::chrono::milliseconds(300));
    rig.windows->raise(7);
    EXPECT_TRUE(rig.engine->checkKeyboardTarget());
    rig.queue->drain();
    EXPECT_EQ(hostFocus(rig), "deliver");
    // A tenth of a second later the decision stands, whatever changed meanwhile.
    rig.windows->raise(8);
    rig.queue->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(rig.engine->checkKeyboardTarget());
    rig.queue->advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(rig.engine->checkKeyboardTarget());
    const size_t states = rig.sent.size();
    rig.queue->advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(rig.engine->checkKeyboardTarget());
    rig.queue->drain();
    EXPECT_EQ(rig.sent.size(), states + 1) << "one state for the change, none for the same decision again";
    EXPECT_EQ(hostFocus(rig), "hostFocusElsewhere");
}

TEST(WindowWorkspaceEngine, AFocusWithoutRaiseRaisesTheWindowAtTheNextKey) {
    PointerRig rig;
    rig.windows->onActivate = [&](uint32_t id) { rig.windows->raise(id); };
    rig.ask("workspaceFocus", {{"tile", "w1"}, {"raise", false}});
    EXPECT_TRUE(rig.windows->activated.empty());
    EXPECT_TRUE(rig.engine->checkKeyboardTarget());
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{7});
    rig.queue->advance(std::chrono::milliseconds(300));
    rig.windows->raise(8);
    EXPECT_FALSE(rig.engine->checkKeyboardTarget()) << "raised once only";
    EXPECT_EQ(rig.windows->activated.size(), 1u);
}

// A focus that raises brings the tile's window forward at once, but only for a session with control that
// still holds it; without a raise, or over a display tile, nothing comes forward until a key asks.
TEST(WindowWorkspaceEngine, AFocusRaisesTheTilesWindowOnlyWithControl) {
    struct Case {
        const char* name;
        json focus;
        bool control, current;
        std::vector<uint32_t> activated;
    };
    const Case cases[] = {
        {"with control", {{"tile", "w1"}}, true, true, {7}},
        {"without control", {{"tile", "w1"}}, false, true, {}},
        {"control gone meanwhile", {{"tile", "w1"}}, true, false, {}},
        {"without a raise", {{"tile", "w1"}, {"raise", false}}, true, true, {}},
        {"a display tile", {{"tile", "d"}}, true, true, {}},
        {"no tile", json::object(), true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointerRig rig;
        rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4), {{"id", "d"}, {"display", 1}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}});
        rig.windows->onActivate = [&](uint32_t id) { rig.windows->raise(id); };
        json message = c.focus;
        message["type"] = "workspaceFocus";
        const bool current = c.current;
        rig.engine->handleEngineRequest("workspaceFocus", message, c.control, [current] { return current; });
        rig.queue->drain();
        EXPECT_EQ(rig.windows->activated, c.activated);
        if (!c.activated.empty()) {
            EXPECT_TRUE(rig.engine->checkKeyboardTarget()) << "keys reach the raised window with no click";
            EXPECT_EQ(rig.last()["active"], "w1");
        }
    }
}

TEST(WindowWorkspaceEngine, AnUnreadableWindowListRefusesPointsAndKeepsTheLastVerdict) {
    PointerRig rig;
    rig.windows->raise(7);
    ASSERT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), kMiddle);
    rig.windows->unreadable = true;
    EXPECT_EQ(rig.pointer(MapperPhase::dragged, 0.25, 0.5), kMiddle) << "a drag within a tenth of a second keeps the verdict";
    rig.pointer(MapperPhase::ended, 0.25, 0.5);
    EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), std::nullopt) << "a press asks again";
    EXPECT_EQ(rig.pointer(MapperPhase::moved, 0.25, 0.5), kMiddle) << "the refused press left the verdict as it was";
}

TEST(WindowWorkspaceEngine, EachCoveredVerdictOfAWindowIsExplainedOnce) {
    PointerRig rig;  // window 8 covers 7 and the manager ignores activations
    rig.windows->active = 7;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), std::nullopt);
    const auto explained = std::count_if(rig.lines.begin(), rig.lines.end(), [](const std::string& line) {
        return line.rfind("workspace: input check target=7 frame=100,50 800x600 sheets=[] listing age=0.0s targetListed=yes "
                          "point=500,350 verdict=covered(by=8",
                          0) == 0;
    });
    EXPECT_EQ(explained, 1) << ::testing::PrintToString(rig.lines);
}

// A dialog of the window's application that no listing has seen yet, over the point of a press: one the
// dialog matching confirms as the window's (a dialog of its window group) takes the press as part of the
// window, logged the first time; one that says it belongs to no window of it covers the window, unless
// the latest listing found it on the window.
TEST(WindowWorkspaceEngine, ADialogOverThePointConfirmedFromTheLiveWindowListIsPartOfTheWindow) {
    // Each case its own dialog: the matching keeps its verdicts for the whole process.
    struct Case {
        const char* name;
        uint32_t dialog, transientFor;
        bool listed, reaches, confirmed;
    };
    const Case cases[] = {{"a dialog of its group", 9, 5, false, true, true},
                          {"a dialog of no window", 11, 0, false, false, false},
                          {"one the listing found on it", 12, 0, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointerRig rig;
        rig.windows->windows[0].groupLeader = 5;
        auto dialog = testing::FakeHostWindows::window(c.dialog, 70, 350, 200, 300, 200, "Save Changes");
        dialog.kind = WindowKind::dialog;
        dialog.transientFor = c.transientFor;
        dialog.groupLeader = 5;
        rig.windows->add(dialog);
        if (c.listed) {
            WindowCatalogSnapshot snapshot;
            snapshot.windows = {listed(7, 4, 70, "Notes"), listed(8, 1, 80, "Clock")};
            snapshot.sheets[7] = {AttachedSheet{c.dialog, {350, 200, 300, 200}}};
            rig.browser->list(snapshot);
            rig.queue->drain();
        }
        rig.windows->raise(7);
        rig.windows->raise(c.dialog);
        rig.windows->active = 7;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rig.pointer(MapperPhase::began, 0.25, 0.5), c.reaches ? kMiddle : std::nullopt);
            rig.pointer(MapperPhase::ended, 0.25, 0.5);
            rig.queue->advance(200ms);
        }
        const auto confirmed = std::count(rig.lines.begin(), rig.lines.end(), "workspace: sheet " + std::to_string(c.dialog) +
                                                                                  " of 7 confirmed from the live window list (not in the latest listing)");
        EXPECT_EQ(confirmed, c.confirmed ? 1 : 0) << ::testing::PrintToString(rig.lines);
    }
}

// A raised surface filling the display over the tile's window leaves the window manager to say what is
// under the point; the log explains that once for the surface's program and layer.
TEST(WindowWorkspaceEngine, ADisplayWideSurfaceOverTheWindowsIsExplainedOnce) {
    PointerRig rig;
    rig.browser->displays = {{1, "Main", {0, 0, 1920, 1080}}};
    auto surface = testing::FakeHostWindows::window(9, 90, 0, 0, 1920, 1080);
    surface.wmClass = "Overlay";
    surface.above = true;
    rig.windows->add(surface);
    rig.windows->raise(7);
    rig.windows->raise(9);
    rig.windows->active = 7;
    for (int i = 0; i < 2; ++i) {
        rig.pointer(MapperPhase::began, 0.25, 0.5);
        rig.pointer(MapperPhase::ended, 0.25, 0.5);
        rig.queue->advance(200ms);
    }
    const auto explained = std::count(rig.lines.begin(), rig.lines.end(),
                                      "workspace: display-wide surface owner=Overlay layer=1 over windows; input under it follows "
                                      "the window server's hit-test");
    EXPECT_EQ(explained, 1) << ::testing::PrintToString(rig.lines);
}

TEST(WindowWorkspaceEngine, APanFollowingThePointerIsDrawnOnceAndKeptWhileTheDeviceAsksForTheSameZoom) {
    PointerRig rig;
    rig.windows->raise(7);
    const json zoomed = withChanges(tile("w1", 7, 4, 0, 1), {{"zoom", {2, 0.5, 0.5}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({zoomed})}, {"autoPan", {{"panes", true}}}});
    const size_t idle = rig.queue->pending();
    // Trackpad moves towards the right edge of the zoomed pane: the picture follows the pointer.
    for (int i = 0; i < 40; ++i) rig.engine->targetPointer({MapperPhase::moved, std::nullopt, InputTargetMapper::Point{40, 0}});
    EXPECT_EQ(rig.queue->pending(), idle + 1) << "one apply however many moves panned";
    EXPECT_EQ(rig.engine->assignments()[0].zoom, (WorkspacePaneZoom{2, 0.5, 0.5})) << "drawn once the engine's queue runs";
    rig.queue->drain();
    const WorkspacePaneZoom panned = rig.engine->assignments()[0].zoom;
    EXPECT_GT(panned.centerX, 0.5);
    EXPECT_EQ(rig.engine->assignments()[0].requestedZoom, (WorkspacePaneZoom{2, 0.5, 0.5}));

    rig.ask("workspaceRequest", {{"tiles", json::array({zoomed})}, {"autoPan", {{"panes", true}}}});
    EXPECT_EQ(rig.engine->assignments()[0].zoom, panned) << "the same zoom asked again keeps the pan";
    rig.ask("workspaceRequest", {{"tiles", json::array({withChanges(zoomed, {{"rotation", 90}})})}});
    EXPECT_EQ(rig.engine->assignments()[0].zoom, (WorkspacePaneZoom{2, 0.5, 0.5})) << "a turned tile starts over";
}

// A pane the pointer pans, asked for at view 7: the device hears that its zoom is on screen ("asked" and
// "view" beside the drawn zoom) only once a frame drew it. A pass whose render fails is made again at the
// next beat rather than waiting for the next change.
TEST(WindowWorkspaceEngine, APaneZoomIsEchoedOnlyOnceAFrameDrewIt) {
    PointerRig rig;
    rig.windows->raise(7);
    const json zoomed = withChanges(tile("w1", 7, 4, 0, 1), {{"zoom", {2, 0.25, 0.25}}, {"view", 7}});
    rig.ask("workspaceRequest", {{"tiles", json::array({zoomed})}, {"autoPan", {{"panes", true}}}});
    // Every buffer the canvas pool may lend is held by the session (the canvas is sent again each
    // second): renders fail until it lets go.
    for (int second = 0; second < 20; ++second) rig.queue->advance(1s);
    const size_t framesBefore = rig.frames.size();
    ASSERT_GE(framesBefore, 4u);
    const auto w1 = [&rig] {
        for (auto it = rig.sent.rbegin(); it != rig.sent.rend(); ++it)
            if ((*it)["type"] == "workspaceState") return (*it)["tiles"][0];
        return json();
    };
    for (int i = 0; i < 40; ++i) rig.engine->targetPointer({MapperPhase::moved, std::nullopt, InputTargetMapper::Point{40, 0}});
    rig.queue->advance(100ms);
    ASSERT_EQ(rig.frames.size(), framesBefore) << "the pool is exhausted";
    ASSERT_TRUE(rig.engine->assignments()[0].requestedZoom);
    rig.ask("workspaceRequest", {{"tiles", json::array({zoomed})}, {"autoPan", {{"panes", true}}}});
    EXPECT_FALSE(w1().contains("asked")) << w1().dump();
    EXPECT_EQ(w1()["zoom"], json({2, 0.25, 0.25})) << "the zoom asked for, until drawn";
    rig.queue->advance(40ms);
    ASSERT_EQ(rig.frames.size(), framesBefore) << "the pass for the request failed";
    EXPECT_FALSE(w1().contains("asked")) << w1().dump();

    rig.frames.clear();
    rig.queue->advance(40ms);
    ASSERT_GT(rig.frames.size(), 0u) << "the failed pass was made again";
    rig.queue->advance(40ms);
    const json shown = w1();
    EXPECT_EQ(shown["asked"], json({2, 0.25, 0.25})) << shown.dump();
    EXPECT_EQ(shown["view"], 7);
    const auto& drawn = rig.engine->assignments()[0].zoom;
    EXPECT_EQ(shown["zoom"], json({drawn.scale, drawn.centerX, drawn.centerY}));
}

TEST(WindowWorkspaceEngine, ACaretIsPlacedOnThePictureThroughTheActiveTile) {
    PointerRig rig;
    const InputTargetMapper::Rect caret{500, 350, 4, 20};
    // Both windows lie on the same frame: the caret is placed in whichever tile is active.
    rig.ask("workspaceFocus", {{"tile", "w2"}});
    ASSERT_TRUE(rig.engine->mapCaretRect(caret));
    EXPECT_NEAR(rig.engine->mapCaretRect(caret)->x, 0.75, 1e-9);
    rig.ask("workspaceFocus", {{"tile", "w1"}});
    const auto placed = rig.engine->mapCaretRect(caret);
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x, 480 / 1920.0, 1e-9);
    EXPECT_NEAR(placed->y, 0.5, 1e-9);
    EXPECT_NEAR(placed->width, 4.8 / 1920, 1e-9);
    EXPECT_NEAR(placed->height, 24 / 1080.0, 1e-9);
}

// Window 7's tile w1 draws it at 1.2 canvas units a point from canvas (0, 180).
TEST(WindowWorkspaceEngine, ThisComputersPointerIsPlacedThroughTheTileShowingIt) {
    PointerRig rig;
    using Pane = InputTargetMapper::PaneCursor;
    const Pane middle{{0.25, 0.5}, 1.2 / 1920, 1.2 / 1080, 0};
    EXPECT_EQ(rig.engine->cursorInPane(false, {500, 350}), middle);
    EXPECT_EQ(rig.engine->cursorInPane(false, {50, 20}), std::nullopt) << "over no tiled window";

    // Beside the active tile's window: where that tile would draw it, with the part it shows.
    EXPECT_EQ(rig.engine->offPaneCursor(false, {50, 350}), std::nullopt) << "no active tile";
    rig.ask("workspaceFocus", {{"tile", "w1"}});
    const auto off = rig.engine->offPaneCursor(false, {50, 350});
    ASSERT_TRUE(off);
    EXPECT_NEAR(off->at.x, -60 / 1920.0, 1e-9);
    EXPECT_NEAR(off->at.y, 0.5, 1e-9);
    EXPECT_EQ(off->shown, (InputTargetMapper::Rect{0, 180 / 1080.0, 0.5, 720 / 1080.0}));
    EXPECT_EQ(rig.engine->offPaneCursor(false, {500, 350}), std::nullopt) << "shown in the pane";

    // A device that drives the pointer has it drawn where its own pointer is while its input is live.
    rig.pointer(MapperPhase::moved, 0.3, 0.4);
    rig.engine->targetPointer({MapperPhase::moved, std::nullopt, InputTargetMapper::Point{19.2, 0}});
    const auto driven = rig.engine->cursorInPane(true, {50, 20});
    ASSERT_TRUE(driven);
    EXPECT_NEAR(driven->at.x, 0.31, 1e-9);
    EXPECT_NEAR(driven->at.y, 0.4, 1e-9);
    EXPECT_EQ(driven->kx, middle.kx);
    EXPECT_EQ(rig.engine->offPaneCursor(true, {50, 350}), std::nullopt);
    EXPECT_EQ(rig.engine->cursorInPane(false, {500, 350}), middle);

    // Right after this computer's own trackpad moved it, the workspace's pointer follows the cursor.
    EXPECT_EQ(rig.engine->lastDesktopTrackpadInput(), std::nullopt);
    rig.queue->advance(std::chrono::seconds(3));
    rig.engine->markDesktopTrackpadUse();
    EXPECT_EQ(rig.engine->lastDesktopTrackpadInput(), rig.queue->uptimeSeconds());
    EXPECT_EQ(rig.engine->cursorInPane(true, {500, 350}), middle);
    rig.queue->advance(std::chrono::seconds(1));
    EXPECT_EQ(rig.engine->cursorInPane(true, {50, 20}), middle) << "the device's pointer stayed where it was put";
}

TEST(WindowWorkspaceEngine, WindowActionsActOnlyOnTheListedWindowOfTheirGeneration) {
    EngineRig rig;
    rig.start();
    rig.windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")};
    rig.windows->onClose = [&](uint32_t id) { rig.windows->remove(id); };
    rig.list({listed(7, 4, 70, "Notes")});
    struct Case {
        json message;
        bool closes, minimises;
    } cases[] = {
        {{{"action", "close"}, {"window", 7}, {"gen", 3}}, false, false},
        {{{"action", "close"}, {"window", 7}}, false, false},
        {{{"action", "minimize"}, {"window", 8}, {"gen", 4}}, false, false},
        {{{"action", "minimize"}, {"window", 7}, {"gen", "4"}}, false, false},
        {{{"action", "minimize"}, {"window", 7}, {"gen", 4}}, false, true},
        {{{"action", "close"}, {"window", 4294967303}, {"gen", 4}}, false, false},
        {{{"action", "close"}, {"window", 7}, {"gen", 4}}, true, false},
    };
    for (const auto& c : cases) {
        rig.windows->closed.clear();
        rig.minimised.clear();
        rig.ask("windowAction", c.message, true);
        rig.queue->advance(300ms);
        EXPECT_EQ(!rig.windows->closed.empty(), c.closes) << c.message.dump();
        EXPECT_EQ(!rig.minimised.empty(), c.minimises) << c.message.dump();
    }
    EXPECT_TRUE(rig.windows->windows.empty()) << "the closed window went";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, ActionsWithNothingToDoHereChangeNothing) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes")});
    rig.browser->refreshes.clear();
    rig.ask("windowAction", {{"action", "missionControl"}, {"exit", false}}, true);
    rig.ask("windowAction", {{"action", "missionControl"}, {"exit", true}}, true);
    rig.ask("windowAction", {{"action", "launch"}}, true);
    rig.ask("windowAction", {{"action", "addToStage"}}, true);
    rig.queue->advance(2s);
    EXPECT_TRUE(rig.launched.empty());
    EXPECT_EQ(std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true), 0) << "no catalog follows";

    rig.ask("windowAction", {{"action", "launch"}, {"bundle", "org.example.Editor"}}, true);
    EXPECT_EQ(rig.launched, std::vector<std::string>{"org.example.Editor"});
    rig.queue->advance(2s);
    EXPECT_EQ(std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true), 2) << "0.6 s and 1.6 s later";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, AStripSwitchThatCannotBeMadeReadsFailedForEightSeconds) {
    EngineRig rig;
    rig.start();
    rig.list({listed(7, 4, 70, "Notes")});
    rig.ask("windowAction", {{"action", "stageManager"}}, true);
    EXPECT_EQ(rig.last()["type"], "workspaceState");
    EXPECT_EQ(rig.last()["stageManagerControl"], "failed");
    EXPECT_EQ(rig.last()["stageManagerState"], "off") << "nothing switched";
    rig.queue->advance(7500ms);
    EXPECT_EQ(rig.last()["stageManagerControl"], "failed");
    rig.queue->advance(1s);
    EXPECT_EQ(rig.last()["stageManagerControl"], "setup") << "the failure is told for 8 s only";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, ActivateBringsAnOffscreenWindowBackAndRaisesAShownOne) {
    EngineRig rig;
    rig.start();
    auto notes = listed(7, 4, 70, "Notes");
    notes.availability = WindowAvailability::offscreen;
    rig.list({notes, listed(8, 1, 80, "Clock")});
    rig.ask("windowAction", {{"action", "activate"}, {"window", 7}, {"gen", 4}}, true);
    rig.ask("windowAction", {{"action", "activate"}, {"window", 8}, {"gen", 1}}, true);
    EXPECT_EQ(rig.broughtBack, std::vector<uint32_t>{7});
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{8});

    // While the overview of all windows shows, nothing is brought forward.
    rig.mission->handler(true);
    rig.queue->drain();
    rig.ask("windowAction", {{"action", "activate"}, {"window", 8}, {"gen", 1}}, true);
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{8});
    rig.mission->handler(false);
    rig.queue->drain();
    // Nor when the session lost control meanwhile.
    rig.engine->handleEngineRequest("windowAction", {{"action", "activate"}, {"window", 8}, {"gen", 1}}, true, [] { return false; });
    rig.queue->drain();
    EXPECT_EQ(rig.windows->activated, std::vector<uint32_t>{8});
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, AWindowThatLeftTheListingIsConsideredAgainWhenItComesBack) {
    EngineRig rig;
    rig.start();
    auto notes = listed(7, 4, 70, "Notes");
    notes.availability = WindowAvailability::offscreen;
    rig.list({notes});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    rig.list({notes});
    EXPECT_EQ(rig.broughtBack, std::vector<uint32_t>{7});
    rig.list({});
    rig.list({notes});
    EXPECT_EQ(rig.broughtBack, (std::vector<uint32_t>{7, 7})) << "its key went with it";
    rig.engine->stop();
    rig.queue->drain();
}

// An engine showing window 7 of process 70 ("Notes", generation 4, at 100,50 800x600) in tile w1, on one
// 1920x1080 monitor the window manager lets windows fill whole.
struct FrameEngineRig : EngineRig {
    FrameEngineRig() {
        windowFrames->monitors = {{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")};
        start();
        list({listed(7, 4, 70, "Notes")});
        ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4)})}});
    }
    // Asks a frame change and answers the reply to it, or null when none came.
    json frame(json message, bool control = true) {
        sent.clear();
        ask("windowFrame", std::move(message), control);
        for (const auto& m : sent)
            if (m["type"] == "windowFrameResult") return m;
        return nullptr;
    }
    ~FrameEngineRig() {
        engine->stop();
        queue->drain();
    }
};

TEST(WindowWorkspaceEngine, AFrameRequestIsVettedBeforeTheWindowIsTouched) {
    FrameEngineRig rig;
    struct Case {
        json message;
        bool control;
        const char* result;  // null: no answer
    } cases[] = {
        {{{"op", "fill"}, {"window", 7}, {"gen", 3}, {"req", 7}}, true, "stale"},
        {{{"op", "fill"}, {"window", 8}, {"gen", 4}}, true, "stale"},
        {{{"op", "fill"}, {"window", 7}, {"gen", 4}}, false, "control"},
        {{{"op", "restore"}, {"window", 7}, {"gen", 4}}, true, "nothingToRestore"},
        {{{"op", "resize"}, {"window", 7}, {"gen", 4}}, true, nullptr},
        {{{"op", "fill"}, {"window", 7}}, true, nullptr},
        {{{"op", "fill"}, {"window", 7}, {"gen", -1}}, true, nullptr},
    };
    for (const auto& c : cases) {
        const auto reply = rig.frame(c.message, c.control);
        if (!c.result) {
            EXPECT_TRUE(reply.is_null()) << c.message.dump();
            continue;
        }
        ASSERT_FALSE(reply.is_null()) << c.message.dump();
        EXPECT_EQ(reply["result"], c.result) << c.message.dump();
        EXPECT_EQ(reply["restorable"], false);
        EXPECT_EQ(reply.contains("req"), c.message.contains("req")) << c.message.dump();
    }
    EXPECT_EQ(rig.frame({{"op", "fill"}, {"window", 7}, {"gen", 3}, {"req", 7}})["req"], 7);
    EXPECT_TRUE(rig.windowFrames->requests.empty());

    // A window the listing has but no tile shows is not the device's to move.
    rig.list({listed(7, 4, 70, "Notes"), listed(9, 2, 90, "Clock")});
    EXPECT_EQ(rig.frame({{"op", "fill"}, {"window", 9}, {"gen", 2}})["result"], "stale");
    auto away = listed(7, 4, 70, "Notes");
    away.availability = WindowAvailability::offscreen;
    rig.list({away});
    EXPECT_EQ(rig.frame({{"op", "fill"}, {"window", 7}, {"gen", 4}})["result"], "offscreen");
    // The overview of all windows shows: nothing moves.
    rig.list({listed(7, 4, 70, "Notes")});
    rig.mission->handler(true);
    rig.queue->drain();
    EXPECT_EQ(rig.frame({{"op", "fill"}, {"window", 7}, {"gen", 4}})["result"], "missionControl");
    EXPECT_TRUE(rig.windowFrames->requests.empty());
}

TEST(WindowWorkspaceEngine, AFillAndARestoreOfATilesWindow) {
    FrameEngineRig rig;
    auto reply = rig.frame({{"op", "fill"}, {"window", 7}, {"gen", 4}, {"req", 1}});
    EXPECT_EQ(reply, json::parse(R"({"type":"windowFrameResult","op":"fill","window":7,"result":"filled",
                                     "restorable":true,"req":1})"));
    EXPECT_EQ(rig.windows->describe(7)->frame, (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(rig.sent.back()["type"], "workspaceState") << "the state follows the answer";
    EXPECT_EQ(rig.sent.back()["tiles"][0]["restore"], true);
    EXPECT_TRUE(rig.logged("workspace: fill window 7 on this computer requested by the device"));
    EXPECT_TRUE(rig.logged("workspace: fill window 7 on this computer: filled"));

    reply = rig.frame({{"op", "restore"}, {"window", 7}, {"gen", 4}});
    EXPECT_EQ(reply["result"], "restored");
    EXPECT_EQ(reply["restorable"], false);
    EXPECT_FALSE(rig.sent.back()["tiles"][0].contains("restore"));
    EXPECT_EQ(rig.windows->describe(7)->frame, (PixelRect{100, 50, 800, 600}));
}

TEST(WindowWorkspaceEngine, TheListingsLetTheFrameMemoryForgetWindowsGoneOrMoved) {
    FrameEngineRig rig;
    ASSERT_EQ(rig.frame({{"op", "fill"}, {"window", 7}, {"gen", 4}})["result"], "filled");
    auto filled = listed(7, 4, 70, "Notes");
    filled.frame = {0, 0, 1920, 1080};
    auto snapshot = [&](std::vector<WindowCatalogEntry> windows, std::optional<std::map<uint32_t, int32_t>> existing) {
        WindowCatalogSnapshot s;
        s.windows = std::move(windows);
        s.existing = std::move(existing);
        s.takenAt = rig.queue->uptimeSeconds() + 5;
        rig.browser->list(s);
        rig.queue->drain();
    };
    snapshot({filled}, std::map<uint32_t, int32_t>{{7, 70}});
    EXPECT_TRUE(rig.frameMemory->holds({7, 70})) << "where the fill left it";
    snapshot({}, std::nullopt);
    EXPECT_TRUE(rig.frameMemory->holds({7, 70})) << "a listing that found nothing forgets nothing";
    auto moved = filled;
    moved.frame = {300, 200, 800, 600};
    snapshot({moved}, std::map<uint32_t, int32_t>{{7, 70}});
    EXPECT_FALSE(rig.frameMemory->holds({7, 70})) << "moved away since";
}

// Dialogs over tiled windows: the first one the listing shows over a tile's window gets a capture of its
// own while the tile's capture runs, and is drawn over the window.
struct SheetRig : EngineRig {
    WindowCatalogEntry notes = listed(7, 4, 70, "Notes");  // at 100,50, 800 x 600
    void listWithSheets(std::map<uint32_t, std::vector<AttachedSheet>> sheets) {
        WindowCatalogSnapshot snapshot;
        snapshot.windows = {notes, listed(8, 1, 80, "Clock")};
        snapshot.sheets = std::move(sheets);
        browser->list(snapshot);
        queue->drain();
    }
    std::vector<std::shared_ptr<TileStream>> streamsOf(uint32_t window) const {
        std::vector<std::shared_ptr<TileStream>> out;
        for (const auto& s : streams->made)
            if (s->source == window) out.push_back(s);
        return out;
    }
};

TEST(WindowWorkspaceEngine, TheFirstDialogOverATiledWindowIsCapturedAndDrawnOverIt) {
    SheetRig rig;
    rig.start();
    const AttachedSheet save{21, {300, 150, 400, 300}}, alert{22, {350, 200, 300, 100}};
    rig.listWithSheets({{7, {save, alert}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    ASSERT_EQ(rig.streamsOf(21).size(), 1u);
    EXPECT_TRUE(rig.streamsOf(22).empty()) << "only the first dialog is captured";
    EXPECT_EQ(rig.engine->sheetCaptures().at("w1")->windowID(), 21u);
    EXPECT_EQ(TileCaptureBudget::live(), 2);
    // At the parent stream's density, even sides.
    const auto parent = rig.engine->captureSize(rig.engine->assignments()[0]);
    const double scale = double(parent.width) / 800;
    const auto& sheetConfig = rig.streamsOf(21)[0]->configuration;
    EXPECT_EQ(sheetConfig.width, 2 * std::llround(400 * scale / 2));
    EXPECT_EQ(sheetConfig.height, 2 * std::llround(300 * scale / 2));

    // The window dark, the dialog white: the dialog's place on the canvas is white, the rest dark.
    rig.streamsOf(7)[0]->deliver(800, 600, 40, WorkspaceSize{800, 600});
    rig.streamsOf(21)[0]->deliver(400, 300, 250, WorkspaceSize{400, 300});
    rig.queue->advance(40ms);
    ASSERT_FALSE(rig.frames.empty());
    const PixelBuffer& canvas = rig.frames.back();
    const auto& shown = rig.engine->assignments()[0];
    const TileContentTransform placed{{0, 0, 1920, 1080}, {800, 600}, shown.rotation, shown.fit, shown.zoom};
    auto at = [&](double x, double y) {
        const auto p = placed.canvasPoint({x, y});
        return canvas.base[size_t(p.y) * size_t(canvas.bytesPerRow) + size_t(p.x) * 4 + 1];
    };
    EXPECT_GT(at(400, 250), 200) << "the dialog's middle, in the window's points";
    EXPECT_LT(at(50, 50), 100) << "the window outside the dialog";

    // A new first dialog: the old capture goes and the new one starts in the same pass.
    rig.listWithSheets({{7, {alert}}});
    EXPECT_TRUE(rig.streamsOf(21)[0]->stopped);
    ASSERT_EQ(rig.streamsOf(22).size(), 1u);
    EXPECT_EQ(rig.engine->sheetCaptures().at("w1")->windowID(), 22u);
    EXPECT_EQ(TileCaptureBudget::live(), 2);

    // The dialog closes.
    rig.listWithSheets({});
    EXPECT_TRUE(rig.streamsOf(22)[0]->stopped);
    EXPECT_TRUE(rig.engine->sheetCaptures().empty());
    EXPECT_EQ(TileCaptureBudget::live(), 1);

    // Paused: every dialog's capture goes with the tiles' own.
    rig.listWithSheets({{7, {save}}});
    ASSERT_EQ(rig.streamsOf(21).size(), 2u);
    rig.engine->setPaused(true);
    rig.queue->drain();
    EXPECT_TRUE(rig.engine->sheetCaptures().empty());
    EXPECT_TRUE(rig.streamsOf(21)[1]->stopped);
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    rig.engine->stop();
    rig.queue->drain();
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// A file chooser larger than its window, its top above the window's: the window's place cannot hold it,
// so the tile shows the dialog alone, fitted whole, and a press there lands on the dialog; once it closes
// the tile shows its window again.
TEST(WindowWorkspaceEngine, ADialogLargerThanItsWindowIsShownInTheTileInsteadOfTheWindowWhileOpen) {
    SheetRig rig;
    rig.start();
    const AttachedSheet chooser{21, {50, 20, 1000, 700}};
    auto dialog = testing::FakeHostWindows::window(21, 70, 50, 20, 1000, 700, "Open File");
    dialog.transientFor = 7;
    dialog.kind = WindowKind::dialog;
    rig.windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"), dialog};
    rig.windows->active = 21;
    rig.listWithSheets({{7, {chooser}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    ASSERT_EQ(rig.streamsOf(21).size(), 1u);

    // The window dark, the dialog white.
    const auto& shown = rig.engine->assignments()[0];
    const auto valueAt = [&](const WorkspaceSize& content, double x, double y) {
        const TileContentTransform placed{{0, 0, 1920, 1080}, content, shown.rotation, shown.fit, shown.zoom};
        const auto p = placed.canvasPoint({x, y});
        const PixelBuffer& canvas = rig.frames.back();
        return canvas.base[size_t(p.y) * size_t(canvas.bytesPerRow) + size_t(p.x) * 4 + 1];
    };
    for (int beat = 0; beat < 3; ++beat) {
        rig.streamsOf(7)[0]->deliver(800, 600, 40, WorkspaceSize{800, 600});
        rig.streamsOf(21)[0]->deliver(1000, 700, 250, WorkspaceSize{1000, 700});
        rig.queue->advance(40ms);
    }
    ASSERT_FALSE(rig.frames.empty());
    for (const auto& [x, y] : {std::pair{500.0, 350.0}, {10.0, 10.0}, {990.0, 690.0}, {10.0, 690.0}})
        EXPECT_GT(valueAt({1000, 700}, x, y), 200) << "the dialog at " << x << "," << y << " of its own points";
    // A press in the tile's middle reaches the dialog's middle on this computer's screen.
    const auto middle = rig.engine->targetPointer({InputTargetMapper::Phase::began, InputTargetMapper::Point{0.5, 0.5}, std::nullopt});
    EXPECT_EQ(middle, (InputTargetMapper::Point{550, 370}));
    rig.engine->targetPointer({InputTargetMapper::Phase::ended, InputTargetMapper::Point{0.5, 0.5}, std::nullopt});

    // Closed: the window fills the tile again.
    rig.windows->windows.pop_back();
    rig.windows->active = 7;
    rig.listWithSheets({});
    for (int beat = 0; beat < 3; ++beat) {
        rig.streamsOf(7)[0]->deliver(800, 600, 40, WorkspaceSize{800, 600});
        rig.queue->advance(40ms);
    }
    EXPECT_LT(valueAt({800, 600}, 400, 300), 100) << "the window's middle";
    EXPECT_EQ(rig.engine->targetPointer({InputTargetMapper::Phase::began, InputTargetMapper::Point{0.5, 0.5}, std::nullopt}),
              (InputTargetMapper::Point{500, 350}));
}

TEST(WindowWorkspaceEngine, ADialogWhoseCaptureFailsIsLoggedOnceAndNotCapturedAgain) {
    SheetRig rig;
    rig.streams->failing = {21};
    rig.start();
    rig.listWithSheets({{7, {{21, {300, 150, 400, 300}}}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    EXPECT_TRUE(rig.engine->sheetCaptures().empty());
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), "workspace: sheet capture failed tile=w1 code=5"), 1);
    EXPECT_EQ(TileCaptureBudget::live(), 1);
    for (int pass = 0; pass < 3; ++pass) rig.listWithSheets({{7, {{21, {300, 150, 400, 300}}}}});
    EXPECT_EQ(rig.streamsOf(21).size(), 1u);
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), "workspace: sheet capture failed tile=w1 code=5"), 1);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, ADialogCaptureOnlyFollowsItsTilesOwnCapture) {
    // Elsewhere fifteen captures run: tile t0 takes the last slot, t1's own capture is refused ("limit")
    // and its window's dialog gets no capture either.
    SheetRig rig;
    rig.start();
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(TileCaptureBudget::take());
    WindowCatalogSnapshot snapshot;
    snapshot.windows = {listed(10, 1, 100, "W"), listed(11, 1, 101, "W")};
    snapshot.sheets = {{11, {{90, {150, 100, 400, 300}}}}};
    rig.browser->list(snapshot);
    rig.queue->drain();
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("t0", 10, 1), tile("t1", 11, 1, 0.5)})}});
    EXPECT_EQ(rig.stateOf("t1"), "limit");
    EXPECT_TRUE(rig.streamsOf(90).empty());
    EXPECT_TRUE(rig.engine->sheetCaptures().empty());
    TileCaptureBudget::giveBack(15);

    // A stop report of a capture the tile no longer holds changes nothing and frees no slot.
    snapshot.sheets = {{10, {{91, {150, 100, 400, 300}}}}};
    rig.browser->list(snapshot);
    rig.queue->drain();
    ASSERT_EQ(rig.streamsOf(91).size(), 1u);
    const auto first = rig.streamsOf(91)[0];
    snapshot.sheets = {{10, {{92, {150, 100, 400, 300}}}}};
    rig.browser->list(snapshot);
    rig.queue->drain();
    ASSERT_TRUE(rig.engine->sheetCaptures().contains("t0"));
    const int64_t live = TileCaptureBudget::live();
    first->executor->post([out = first->output] { out.onStopped(Error{"gone", 3}); });
    rig.queue->drain();
    EXPECT_EQ(TileCaptureBudget::live(), live);
    EXPECT_EQ(rig.engine->sheetCaptures().at("t0")->windowID(), 92u);
    // Its own stop report drops it silently.
    const auto second = rig.streamsOf(92)[0];
    second->executor->post([out = second->output] { out.onStopped(Error{"gone", 3}); });
    rig.queue->drain();
    EXPECT_FALSE(rig.engine->sheetCaptures().contains("t0"));
    EXPECT_EQ(TileCaptureBudget::live(), live - 1);
    EXPECT_FALSE(rig.logged("workspace: sheet capture failed"));
    rig.engine->stop();
    rig.queue->drain();
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// The captured area of a tiled window: its picture can be its window with a dialog sticking out of it
// (here 300 points below the window's bottom), which the listing or the window manager's list explains.
TEST(WindowWorkspaceEngine, APictureLargerThanItsWindowIsTheWindowWithItsDialog) {
    SheetRig rig;
    rig.start();
    const AttachedSheet tall{21, {300, 100, 400, 850}};
    rig.listWithSheets({{7, {tall}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    auto count = [&](const std::string& line) { return std::count(rig.lines.begin(), rig.lines.end(), line); };
    const std::string grown = "workspace: capture extent changed windows=[7] now={7: 800x900}";
    const std::string shrunk = "workspace: capture extent changed windows=[7] now={}";
    const auto window = rig.streamsOf(7)[0];
    for (int pass = 0; pass < 3; ++pass) {
        window->deliver(800, 900, 40, WorkspaceSize{800, 900});
        rig.queue->advance(40ms);
    }
    EXPECT_EQ(count(grown), 1) << "logged once, when it changed";
    // The device's point in the tile maps through the whole captured area: its bottom is the dialog's.
    const auto mapped = rig.engine->mapProbePoint(0.5, 0.99);
    ASSERT_TRUE(mapped);
    EXPECT_GT(mapped->y, 650) << "below the window's own frame";

    // The dialog closes: the window's picture is its frame again.
    rig.listWithSheets({});
    window->deliver(800, 600, 40, WorkspaceSize{800, 600});
    rig.queue->advance(40ms);
    EXPECT_EQ(count(shrunk), 1);
    EXPECT_EQ(count(grown), 1);
    rig.queue->advance(2s);  // the listings each change asks for

    // Within 2 points of the frame the picture is just the window: nothing to explain, no window list read.
    const int reads = rig.windows->stackingReads;
    const size_t refreshes = std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true);
    window->deliver(802, 598, 40, WorkspaceSize{801, 599});
    rig.queue->advance(40ms);
    EXPECT_EQ(rig.windows->stackingReads, reads);

    // Twice as wide and nothing explains it: the window manager is asked (once per half second), and no
    // listings follow.
    for (int pass = 0; pass < 5; ++pass) {
        window->deliver(1600, 600, 40, WorkspaceSize{1600, 600});
        rig.queue->advance(200ms);
    }
    EXPECT_EQ(rig.windows->stackingReads, reads + 2);
    rig.queue->advance(2s);
    EXPECT_EQ(std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true), refreshes);

    // Taller and nothing explains it: two listings follow, asked for at most once a second.
    for (int pass = 0; pass < 4; ++pass) {
        window->deliver(800, 900, 40, WorkspaceSize{800, 900});
        rig.queue->advance(300ms);
    }
    rig.queue->advance(1s);
    EXPECT_EQ(std::count(rig.browser->refreshes.begin(), rig.browser->refreshes.end(), true), refreshes + 2);
    EXPECT_EQ(count(grown), 1);

    // The window manager shows the dialog the listing has not caught yet: that explains it.
    rig.windows->add(testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes"));
    auto dialog = testing::FakeHostWindows::window(31, 70, 300, 100, 400, 850);
    dialog.kind = WindowKind::dialog;
    dialog.transientFor = 7;
    rig.windows->add(dialog);
    rig.queue->advance(600ms);
    window->deliver(800, 900, 40, WorkspaceSize{800, 900});
    rig.queue->advance(40ms);
    EXPECT_EQ(count("workspace: sheets [31] of window 7 found live for its capture"), 1);
    EXPECT_EQ(count(grown), 2);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, ADialogCaptureThatIsNotTheDialogAloneIsDroppedAndToldOnce) {
    SheetRig rig;
    rig.start();
    const AttachedSheet save{21, {300, 150, 400, 300}};
    rig.listWithSheets({{7, {save}}});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("w1", 7, 4, 0, 1)})}});
    ASSERT_EQ(rig.streamsOf(21).size(), 1u);
    EXPECT_EQ(TileCaptureBudget::live(), 2);
    const std::string told = "workspace: sheet 21 is drawn by its window's capture; no separate sheet capture";
    rig.streamsOf(7)[0]->deliver(800, 600, 40, WorkspaceSize{800, 600});
    rig.streamsOf(21)[0]->deliver(403, 300, 250, WorkspaceSize{403, 300});
    rig.queue->advance(40ms);
    EXPECT_TRUE(rig.streamsOf(21)[0]->stopped);
    EXPECT_TRUE(rig.engine->sheetCaptures().empty());
    EXPECT_EQ(TileCaptureBudget::live(), 1);
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), told), 1);
    // While the dialog stays listed it gets no capture of its own again.
    rig.listWithSheets({{7, {save}}});
    rig.queue->advance(40ms);
    EXPECT_EQ(rig.streamsOf(21).size(), 1u);
    // Once it left the listing and came back, it is tried afresh; a capture of its own size is drawn.
    rig.listWithSheets({});
    rig.listWithSheets({{7, {save}}});
    ASSERT_EQ(rig.streamsOf(21).size(), 2u);
    rig.streamsOf(7)[0]->deliver(800, 600, 40, WorkspaceSize{800, 600});
    rig.streamsOf(21)[1]->deliver(402, 298, 250, WorkspaceSize{402, 298});
    rig.queue->advance(40ms);
    EXPECT_FALSE(rig.streamsOf(21)[1]->stopped);
    const PixelBuffer& canvas = rig.frames.back();
    const auto& shown = rig.engine->assignments()[0];
    const auto middle = TileContentTransform{{0, 0, 1920, 1080}, {800, 600}, shown.rotation, shown.fit, shown.zoom}
                            .canvasPoint({400, 250});
    EXPECT_GT(canvas.base[size_t(middle.y) * size_t(canvas.bytesPerRow) + size_t(middle.x) * 4 + 1], 200)
        << "the dialog drawn over its window";
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), told), 1);
    rig.engine->stop();
    rig.queue->drain();
}

// A stream's health as the listings and its reports show it: a stream with no first frame 4 s after its
// start is replaced, with the restarts' back-off, until frames come.
TEST(WindowWorkspaceEngine, AStreamWithoutAFirstFrameIsReplacedAfterFourSeconds) {
    EngineRig rig;
    rig.start();
    const auto notes = rig.showNotesIn("t1");
    ASSERT_EQ(rig.streams->made.size(), 1u);
    rig.queue->advance(3900ms);
    rig.list({notes});
    EXPECT_FALSE(rig.logged("workspace: tile=t1 stalled"));
    EXPECT_EQ(rig.streams->made.size(), 1u);
    rig.queue->advance(100ms);
    rig.list({notes});
    EXPECT_TRUE(rig.logged("workspace: tile=t1 stalled (status=none frames=0 after 4 s)"));
    EXPECT_TRUE(rig.logged("workspace: tile=t1 stalled: restart #1 in 1.0 s"));
    EXPECT_TRUE(rig.streams->made[0]->stopped);
    EXPECT_EQ(rig.stateOf("t1"), "retrying");
    EXPECT_EQ(TileCaptureBudget::live(), 0);

    rig.queue->advance(1100ms);
    ASSERT_EQ(rig.streams->made.size(), 2u);
    rig.queue->advance(4s);
    rig.list({notes});
    EXPECT_TRUE(rig.logged("workspace: tile=t1 stalled: restart #2 in 2.0 s"));
    rig.queue->advance(2100ms);
    ASSERT_EQ(rig.streams->made.size(), 3u);
    rig.streams->made[2]->deliver(800, 600, 100);
    rig.queue->drain();
    EXPECT_TRUE(rig.logged("workspace: tile=t1 live again (was waiting, attempts=2)"));
    EXPECT_EQ(rig.stateOf("t1"), "live");
    rig.queue->advance(10s);
    rig.list({notes});
    EXPECT_EQ(rig.streams->made.size(), 3u) << "a stream with frames is kept";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, WhileTheOverviewIsOpenTilesWithoutPicturesArePausedAndNothingRestarts) {
    EngineRig rig;
    rig.start();
    const auto notes = listed(7, 4, 70, "Notes"), clock = listed(8, 1, 80, "Clock");
    rig.list({notes, clock});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("t1", 7, 4), tile("t2", 8, 1, 0.5)})}});
    rig.streams->made[0]->deliver(800, 600, 100);
    rig.queue->drain();
    ASSERT_TRUE(rig.mission->handler);
    rig.mission->handler(true);
    rig.queue->advance(5s);
    rig.list({notes, clock});
    EXPECT_EQ(rig.stateOf("t1"), "live");
    EXPECT_EQ(rig.stateOf("t2"), "paused");
    EXPECT_EQ(rig.streams->made.size(), 2u);
    EXPECT_FALSE(rig.logged("workspace: tile=t2 stalled"));
    rig.engine->stop();
    rig.queue->drain();
}

// Window 7 "Notes" in tile t1, its stream live with one picture and then suspended by the display server.
struct SuspendedRig : EngineRig {
    WindowCatalogEntry notes = listed(7, 4, 70, "Notes");
    SuspendedRig() {
        start();
        list({notes});
        ask("workspaceRequest", {{"tiles", json::array({tile("t1", 7, 4)})}});
        streams->made[0]->deliver(800, 600, 100);
        queue->drain();
        streams->made[0]->report(WindowFrameStatus::suspended);
    }
};

// Minimised on this computer, the window's stream is suspended as well: once its last picture is no
// longer recent the tile reads what the listing says of the window, and keeps reading it.
TEST(WindowWorkspaceEngine, AMinimisedWindowsSuspendedStreamReadsOffscreen) {
    SuspendedRig rig;
    auto& notes = rig.notes;
    notes.availability = WindowAvailability::offscreen;
    rig.list({notes});
    rig.queue->advance(std::chrono::milliseconds(int(Engine::kRecentFrame * 1000) + 100));
    rig.list({notes});
    EXPECT_EQ(rig.stateOf("t1"), "offscreen");
    for (int second = 0; second < 5; ++second) {
        rig.queue->advance(1s);
        rig.list({notes});
        EXPECT_EQ(rig.stateOf("t1"), "offscreen") << "after " << second + 1 << " s";
    }
    EXPECT_EQ(rig.streams->made.size(), 1u) << "an offscreen window's stream is not replaced";
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, ASuspendedStreamOfAShownWindowGetsOneFreshStreamPerWindowState) {
    SuspendedRig rig;
    auto& notes = rig.notes;
    rig.queue->drain();
    const std::string pausedLine = "workspace: tile=t1 window=7 paused by the desktop (suspended or hidden)";
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), pausedLine), 1);
    EXPECT_EQ(rig.stateOf("t1"), "paused");
    rig.queue->advance(1900ms);
    rig.list({notes});
    EXPECT_EQ(rig.streams->made.size(), 1u);
    rig.queue->advance(100ms);
    rig.list({notes});
    EXPECT_TRUE(rig.logged("workspace: tile=t1 paused by the desktop though on the stage: one fresh stream ("));
    EXPECT_EQ(rig.stateOf("t1"), "retrying");
    rig.queue->advance(1100ms);
    ASSERT_EQ(rig.streams->made.size(), 2u);
    rig.streams->made[1]->report(WindowFrameStatus::suspended);
    rig.queue->drain();
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(), pausedLine), 2);
    rig.queue->advance(2s);
    rig.list({notes});
    EXPECT_EQ(rig.stateOf("t1"), "paused");
    rig.queue->advance(5s);
    rig.list({notes});
    EXPECT_EQ(rig.streams->made.size(), 2u) << "no second fresh stream for the same window state";
    // The window moves: one more fresh stream.
    notes.frame.x += 40;
    rig.list({notes});
    EXPECT_EQ(std::count_if(rig.lines.begin(), rig.lines.end(),
                            [](const auto& l) { return l.rfind("workspace: tile=t1 paused by the desktop though on the stage", 0) == 0; }),
              2);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, TilesFollowingAProgramMoveToItsFrontmostListedWindow) {
    EngineRig rig;
    rig.start();
    using testing::FakeHostWindows;
    rig.windows->windows = {FakeHostWindows::window(9, 90, 0, 0, 400, 300), FakeHostWindows::window(7, 70, 10, 10, 400, 300),
                            FakeHostWindows::window(8, 70, 20, 20, 400, 300)};
    rig.list({listed(7, 1, 70, "One"), listed(8, 1, 70, "Two"), listed(9, 1, 90, "Clock")});
    rig.ask("workspaceRequest", {{"tiles", json::array({withChanges(tile("w1", 7, 1, 0, 0.3), {{"follow", "app"}}),
                                                        withChanges(tile("w2", 8, 1, 0.35, 0.3), {{"follow", "app"}}),
                                                        tile("w3", 9, 1, 0.7, 0.3)})}});
    ASSERT_EQ(rig.engine->assignments().size(), 3u);
    const uint64_t before = rig.engine->assignments()[2].assignmentGeneration;

    // The program opens a window in front, and a panel of it the listing leaves out is in front of that;
    // the clock's program has a second window in front of its first.
    rig.windows->add(FakeHostWindows::window(6, 70, 30, 30, 400, 300));
    rig.windows->add(FakeHostWindows::window(5, 70, 0, 0, 40, 30));
    rig.windows->add(FakeHostWindows::window(4, 90, 50, 50, 400, 300));
    rig.list({listed(7, 1, 70, "One"), listed(8, 1, 70, "Two"), listed(9, 1, 90, "Clock"), listed(6, 3, 70, "Three"),
              listed(4, 2, 90, "Alarm")});
    const auto& tiles = rig.engine->assignments();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].windowID, 6u);
    EXPECT_EQ(tiles[0].windowGeneration, 3u);
    EXPECT_EQ(tiles[1].windowID, 6u);
    EXPECT_GT(tiles[0].assignmentGeneration, before);
    EXPECT_EQ(tiles[1].assignmentGeneration, tiles[0].assignmentGeneration + 1);
    EXPECT_EQ(tiles[2].windowID, 9u) << "a tile following its window stays";
    EXPECT_EQ(tiles[2].assignmentGeneration, before);

    // Nothing in front changed: the next listing leaves the tiles alone.
    const auto generation = tiles[1].assignmentGeneration;
    rig.list({listed(7, 1, 70, "One"), listed(8, 1, 70, "Two"), listed(9, 1, 90, "Clock"), listed(6, 3, 70, "Three"),
              listed(4, 2, 90, "Alarm")});
    EXPECT_EQ(rig.engine->assignments()[1].assignmentGeneration, generation);
    // A window list that cannot be read moves nothing.
    rig.windows->unreadable = true;
    rig.windows->raise(8);
    rig.list({listed(7, 1, 70, "One"), listed(8, 1, 70, "Two"), listed(9, 1, 90, "Clock"), listed(6, 3, 70, "Three")});
    EXPECT_EQ(rig.engine->assignments()[0].windowID, 6u);
    rig.engine->stop();
    rig.queue->drain();
}

// A stream that stops on its own is replaced after 1, 2, 4, 8 and 16 s, counted from the last time the
// tile was live; the sixth stop in a row gives up. A start that completes for a tile already gone is stopped.
TEST(WindowWorkspaceEngine, StoppedStreamsRestartWithBackOffUntilTheyGiveUp) {
    EngineRig rig;
    rig.start();
    const auto notes = rig.showNotesIn("t1");
    ASSERT_EQ(rig.streams->made.size(), 1u);
    auto stopNewest = [&] {
        const auto stream = rig.streams->made.back();
        stream->executor->post([out = stream->output] { out.onStopped(Error{"gone", 3}); });
        rig.queue->drain();
    };
    auto count = [&](const std::string& line) { return std::count(rig.lines.begin(), rig.lines.end(), line); };
    // Restarted once, live again: the next stop is restart #1 again.
    stopNewest();
    EXPECT_EQ(count("workspace: window capture stopped tile=t1 code=3"), 1);
    EXPECT_EQ(count("workspace: tile=t1 stopped code=3: restart #1 in 1.0 s"), 1);
    rig.queue->advance(1100ms);
    ASSERT_EQ(rig.streams->made.size(), 2u);
    rig.streams->made[1]->deliver(800, 600, 90);
    rig.queue->drain();
    ASSERT_EQ(rig.stateOf("t1"), "live");

    const char* delays[] = {"1.0", "2.0", "4.0", "8.0", "16.0"};
    for (int n = 1; n <= 5; ++n) {
        const size_t made = rig.streams->made.size();
        stopNewest();
        EXPECT_EQ(count("workspace: tile=t1 stopped code=3: restart #" + std::to_string(n) + " in " + delays[n - 1] + " s"),
                  n == 1 ? 2 : 1);
        EXPECT_EQ(rig.stateOf("t1"), "retrying");
        EXPECT_EQ(TileCaptureBudget::live(), 0) << "the stopped stream's slot came back";
        rig.queue->advance(fromSeconds(std::stod(delays[n - 1])) - 10ms);
        EXPECT_EQ(rig.streams->made.size(), made) << "restart #" << n << " waits its delay";
        rig.queue->advance(70ms);
        ASSERT_EQ(rig.streams->made.size(), made + 1) << "restart #" << n;
    }
    stopNewest();
    EXPECT_EQ(count("workspace: tile=t1 stopped code=3: gave up after 5 restarts"), 1);
    EXPECT_EQ(rig.stateOf("t1"), "failed");
    rig.queue->advance(60s);
    rig.list({notes});
    EXPECT_EQ(rig.streams->made.size(), 7u) << "a failed tile is not started again";
    EXPECT_EQ(rig.engine->state().restarts, 7u);

    // The device asks for a tile and takes it away before its stream has started.
    rig.engine->handleEngineRequest("workspaceRequest", {{"type", "workspaceRequest"}, {"tiles", json::array({tile("t2", 7, 4)})}},
                                    false, [] { return true; });
    rig.engine->handleEngineRequest("workspaceRequest", {{"type", "workspaceRequest"}, {"tiles", json::array()}}, false,
                                    [] { return true; });
    rig.queue->drain();
    ASSERT_EQ(rig.streams->made.size(), 8u);
    EXPECT_TRUE(rig.streams->made[7]->stopped);
    EXPECT_TRUE(rig.engine->captures().empty());
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    rig.engine->stop();
    rig.queue->drain();
}

// A window that went while its stream stopped: the tile reads "closed" and nothing restarts.
TEST(WindowWorkspaceEngine, AStreamThatStopsWithItsWindowGoneClosesTheTile) {
    EngineRig rig;
    rig.start();
    rig.showNotesIn("t1");
    // Still managed but missing from this listing: the tile keeps its stream for now.
    WindowCatalogSnapshot missing;
    missing.existing = std::map<uint32_t, int32_t>{{7, 70}};
    rig.browser->list(missing);
    rig.queue->drain();
    ASSERT_FALSE(rig.engine->captures().empty());
    const auto stream = rig.streams->made.back();
    stream->executor->post([out = stream->output] { out.onStopped(Error{"gone", 3}); });
    rig.queue->drain();
    EXPECT_EQ(rig.stateOf("t1"), "closed");
    EXPECT_FALSE(rig.logged("workspace: tile=t1 stopped code=3: restart"));
    rig.queue->advance(5s);
    EXPECT_EQ(rig.streams->made.size(), 1u);
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    rig.engine->stop();
    rig.queue->drain();
}

// The overview tile: one display stream per display of this computer, drawn where the display lies in
// the pane; a display that goes takes exactly its stream with it.
struct OverviewRig : EngineRig {
    OverviewRig() { browser->displays = {{1, "Left", {0, 0, 1920, 1080}}, {2, "Right", {1920, 0, 1280, 1080}}}; }
    static json overview(json zoom = json()) {
        json made{{"id", "o"}, {"overview", true}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}};
        if (!zoom.is_null()) made["zoom"] = std::move(zoom);
        return made;
    }
    std::shared_ptr<TileStream> streamOf(uint32_t display) const {
        std::shared_ptr<TileStream> newest;
        for (const auto& s : streams->made)
            if (s->display && s->source == display) newest = s;
        return newest;
    }
    size_t statesSent() const {
        return size_t(std::count_if(sent.begin(), sent.end(), [](const json& m) { return m["type"] == "workspaceState"; }));
    }
};

// The overview shows this computer's own displays only: no mirror and none of this program's virtual
// displays is laid out or captured.
TEST(WindowWorkspaceEngine, TheOverviewShowsThePlainDisplaysOnly) {
    OverviewRig rig;
    rig.browser->displays = {{5, "Main", {0, 0, 1920, 1080}},
                             {9, "Extended", {1920, 0, 1280, 800}, false},
                             {7, "Mirror", {0, 0, 1920, 1080}, false},
                             {3, "Side", {-1280, 0, 1280, 1024}}};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}});
    std::vector<uint32_t> captured;
    for (const auto& stream : rig.streams->made) captured.push_back(stream->source);
    EXPECT_EQ(captured, (std::vector<uint32_t>{3, 5}));
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, TheOverviewCapturesEachDisplayAndDrawsItInItsPlace) {
    OverviewRig rig;
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({withChanges(OverviewRig::overview(), {{"view", 5}})})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    ASSERT_TRUE(rig.streamOf(1) && rig.streamOf(2));
    rig.queue->advance(40ms);
    EXPECT_TRUE(rig.views().empty()) << "no display drawn yet";
    EXPECT_TRUE(rig.logged("workspace: tile=o overview capture start display=1 size=")) << rig.lines.back();
    EXPECT_TRUE(rig.logged("workspace: tile=o overview capture start display=2 size="));
    EXPECT_EQ(TileCaptureBudget::live(), 2);
    EXPECT_EQ(rig.stateOf("o"), "waiting");
    EXPECT_EQ(rig.engine->overviewCaptures().at("o").size(), 2u);

    // The left display dark, the right one light: side by side, fitted into the canvas (3200 x 1080 points
    // at 0.6 a point, centred), each shows where its display lies.
    rig.streamOf(1)->deliver(1152, 648, 30);
    rig.queue->drain();
    EXPECT_EQ(rig.stateOf("o"), "live");
    const size_t states = rig.statesSent();
    rig.streamOf(2)->deliver(768, 648, 230);
    rig.queue->drain();
    EXPECT_EQ(rig.statesSent(), states) << "a tile already live sends no state for its next display";
    rig.queue->advance(40ms);
    ASSERT_FALSE(rig.frames.empty());
    const PixelBuffer& canvas = rig.frames.back();
    auto green = [&](int x, int y) { return canvas.base[size_t(y) * size_t(canvas.bytesPerRow) + size_t(x) * 4 + 1]; };
    const double top = (1080 - 1080 * 0.6) / 2;
    EXPECT_LT(green(int(0.6 * 960), int(top + 0.6 * 540)), 80) << "the left display's middle";
    EXPECT_GT(green(int(0.6 * (1920 + 640)), int(top + 0.6 * 540)), 180) << "the right display's middle";
    EXPECT_EQ(rig.views(), std::vector<json>{json({{"o", 5}})}) << "its view is seen once a display is drawn";

    // The right display goes: its stream alone goes with it.
    rig.browser->displays.pop_back();
    rig.list({});
    EXPECT_TRUE(rig.streamOf(2)->stopped);
    EXPECT_FALSE(rig.streamOf(1)->stopped);
    EXPECT_EQ(TileCaptureBudget::live(), 1);
    EXPECT_EQ(rig.streams->made.size(), 2u);

    // Paused, every display stream goes.
    rig.engine->setPaused(true);
    rig.queue->drain();
    EXPECT_TRUE(rig.streamOf(1)->stopped);
    EXPECT_TRUE(rig.engine->overviewCaptures().empty());
    EXPECT_EQ(TileCaptureBudget::live(), 0);
    rig.engine->stop();
    rig.queue->drain();
}

// A display scrolled out of the zoomed pane streams at 1 frame a second; zoomed into view its running
// stream is retuned to the tile's rate, not replaced.
TEST(WindowWorkspaceEngine, AnOverviewDisplayOutOfViewStreamsSlowlyUntilItIsZoomedIn) {
    OverviewRig rig;
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview({2, 0.25, 0.5})})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.streamOf(2)->configuration.minimumFrameInterval, 1.0);
    EXPECT_LT(rig.streamOf(1)->configuration.minimumFrameInterval, 0.1);
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview({2, 0.75, 0.5})})}});
    rig.queue->drain();
    EXPECT_EQ(rig.streams->made.size(), 2u) << "no restart";
    EXPECT_LT(rig.streamOf(2)->configuration.minimumFrameInterval, 0.1);
    rig.engine->stop();
    rig.queue->drain();
}

// A display whose stream fails is started again by the first capture pass after 1, 2, 4, 8 and then every
// 16 s; once it delivers, its next failure waits 1 s again.
TEST(WindowWorkspaceEngine, AFailedOverviewDisplayIsRetriedWithBackOff) {
    OverviewRig rig;
    rig.streams->failing = {2};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}});
    auto count = [&](const std::string& line) { return std::count(rig.lines.begin(), rig.lines.end(), line); };
    EXPECT_EQ(count("workspace: tile=o overview display=2 start failed code=5: restart in 1.0 s"), 1);
    EXPECT_EQ(TileCaptureBudget::live(), 1);
    EXPECT_FALSE(rig.engine->overviewCaptures().at("o").contains(2));
    rig.queue->advance(500ms);
    rig.list({});
    EXPECT_EQ(rig.streams->made.size(), 2u) << "not before its delay";
    for (int pass = 0; pass < 5; ++pass) {
        rig.queue->advance(16s);
        rig.list({});
    }
    EXPECT_EQ(rig.streams->made.size(), 7u) << "one start a pass once each delay is over";
    for (const auto& [delay, times] : std::vector<std::pair<std::string, int>>{{"2.0", 1}, {"4.0", 1}, {"8.0", 1}, {"16.0", 2}})
        EXPECT_EQ(count("workspace: tile=o overview display=2 start failed code=5: restart in " + delay + " s"), times) << delay;
    rig.streams->failing.clear();
    rig.queue->advance(16s);
    rig.list({});
    ASSERT_FALSE(rig.streamOf(2)->stopped);
    rig.streamOf(2)->deliver(768, 648, 200);
    rig.queue->drain();
    const auto stream = rig.streamOf(2);
    stream->executor->post([out = stream->output] { out.onStopped(Error{"gone", 4}); });
    rig.queue->drain();
    EXPECT_EQ(count("workspace: tile=o overview display=2 stopped code=4: restart in 1.0 s"), 1);
    EXPECT_EQ(TileCaptureBudget::live(), 1);
    rig.engine->stop();
    rig.queue->drain();
    EXPECT_EQ(TileCaptureBudget::live(), 0);
}

// This computer's pointer where the test puts it, counting how often it is asked.
struct PlacedPointer final : DesktopPointer {
    DisplayPoint at;
    int asked = 0;
    std::optional<DisplayPoint> location() override {
        ++asked;
        return at;
    }
    bool moveTo(uint32_t, DisplayPoint point) override {
        at = point;
        return true;
    }
};

struct OverviewCursorRig : OverviewRig {
    std::shared_ptr<PlacedPointer> pointer = std::make_shared<PlacedPointer>();
    // `fps`: the stream's rate, which is also how often the compose tick sends a changed state.
    explicit OverviewCursorRig(int fps = 30) {
        Engine::Services services{browser, stage, mission, [this](std::string_view l) { lines.emplace_back(l); }, streams, queue,
                                  {}, windows};
        services.pointer = pointer;
        engine = Engine::create(queue, {"host-1", 1920, 1080, fps, true}, std::move(services));
        Engine::Callbacks callbacks;
        callbacks.deliverFrame = [this](const PixelBuffer& frame, bool unchanged) {
            frames.push_back(frame);
            unchangedFrames.push_back(unchanged);
        };
        callbacks.sendMessage = [this](const nlohmann::ordered_json& m) { sent.push_back(json(m)); };
        engine->setCallbacks(std::move(callbacks));
    }
    // A relative move of the device's pointer by (dx, dy) canvas pixels; where this computer's cursor goes.
    std::optional<InputTargetMapper::Point> move(double dx, double dy) {
        return engine->targetPointer({InputTargetMapper::Phase::moved, std::nullopt, InputTargetMapper::Point{dx, dy}});
    }
};

// The displays (3200 x 1080 points) fill the 1920-pixel canvas at 0.6 pixels a point: a relative move goes
// from where the cursor was put, asking where the pointer is only once the last put is 0.25 s old, and
// stops on the nearest display; with the overview's auto-pan off nothing pans and no state follows.
TEST(WindowWorkspaceEngine, ARelativeMoveOverTheOverviewTakesTheCursorAcrossTheDisplays) {
    OverviewCursorRig rig;
    rig.pointer->at = {100, 100};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}, {"focus", "o"}, {"autoPan", {{"overview", false}}}});
    const size_t states = rig.statesSent();
    auto first = rig.move(60, 0);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->x, 200, 1e-6);
    EXPECT_NEAR(first->y, 100, 1e-6);
    rig.queue->advance(100ms);
    auto second = rig.move(60, 30);
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->x, 300, 1e-6) << "from where the first move put it";
    EXPECT_NEAR(second->y, 150, 1e-6);
    EXPECT_EQ(rig.pointer->asked, 1);
    rig.queue->advance(300ms);
    auto third = rig.move(60, 0);
    ASSERT_TRUE(third);
    EXPECT_NEAR(third->x, 200, 1e-6) << "from where the pointer is now";
    EXPECT_EQ(rig.pointer->asked, 2);
    auto far = rig.move(60000, 0);
    ASSERT_TRUE(far);
    EXPECT_LT(far->x, 3200);
    EXPECT_GT(far->x, 3199);
    rig.queue->advance(200ms);
    EXPECT_EQ(rig.statesSent(), states) << "auto-pan off: the camera never moves";
    rig.engine->stop();
    rig.queue->drain();
}

// The overview tile active, this computer's pointer shows on the display under it, where the pane draws
// that display (3200 x 1080 points at 0.6 a point, 216 from the top); off every display not over it.
TEST(WindowWorkspaceEngine, OverTheOverviewThePointerIsPlacedOnTheDisplayUnderIt) {
    OverviewCursorRig rig;
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}, {"focus", "o"}, {"autoPan", {{"overview", false}}}});
    struct Case {
        WorkspacePoint screen;
        std::optional<WorkspacePoint> drawn;
    } cases[] = {
        {{100, 100}, WorkspacePoint{60, 276}},
        {{2000, 540}, WorkspacePoint{1200, 540}},
        {{3300, 540}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto placed = rig.engine->cursorInPane(false, {c.screen.x, c.screen.y});
        ASSERT_EQ(placed.has_value(), c.drawn.has_value()) << c.screen.x;
        if (!placed) continue;
        EXPECT_NEAR(placed->at.x, c.drawn->x / 1920, 1e-9) << c.screen.x;
        EXPECT_NEAR(placed->at.y, c.drawn->y / 1080, 1e-9) << c.screen.x;
        EXPECT_NEAR(placed->kx, 0.6 / 1920, 1e-12);
        EXPECT_NEAR(placed->ky, 0.6 / 1080, 1e-12);
        EXPECT_EQ(placed->rotation, 0);
    }
    rig.engine->stop();
    rig.queue->drain();
}

// Monitors of 1920 x 1080 at (0, 0) and 1280 x 720 at (1920, 0), 0.6 canvas pixels a point from 216 down:
// a point on the overview below the smaller monitor is on no display. A press or a move there reaches
// nothing, a drag or a release is pulled onto the nearest display; the device's wheel, while it drives
// the pointer, and its relative press go where the cursor was put, and a relative release lets the
// overview go only after a press held it.
TEST(WindowWorkspaceEngine, OnTheOverviewOnlyPointsOnADisplayAreReached) {
    OverviewCursorRig rig;
    rig.browser->displays = {{1, "Left", {0, 0, 1920, 1080}}, {2, "Right", {1920, 0, 1280, 720}}};
    rig.pointer->at = {100, 100};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}, {"focus", "o"}, {"autoPan", {{"overview", false}}}});
    using Point = InputTargetMapper::Point;
    const auto at = [](double x, double y) { return Point{x * 0.6 / 1920, (216 + y * 0.6) / 1080}; };
    const auto absolute = [&](MapperPhase phase, double x, double y) { return rig.engine->targetPointer({phase, at(x, y), std::nullopt}); };
    const auto near = [](const std::optional<Point>& got, double x, double y) {
        return got && std::abs(got->x - x) < 0.01 && std::abs(got->y - y) < 0.01;
    };
    EXPECT_EQ(absolute(MapperPhase::began, 2900, 1000), std::nullopt) << "a press off every display";
    EXPECT_EQ(absolute(MapperPhase::moved, 2900, 1000), std::nullopt) << "a hover off every display";
    EXPECT_EQ(rig.engine->mapProbePoint(at(2900, 1000).x, at(2900, 1000).y), std::nullopt);
    EXPECT_TRUE(near(absolute(MapperPhase::began, 2900, 500), 2900, 500));
    EXPECT_TRUE(near(absolute(MapperPhase::dragged, 2900, 1000), 2900, 720)) << "a drag pulled onto the display";
    EXPECT_TRUE(near(absolute(MapperPhase::ended, 2900, 1000), 2900, 720));

    // The device drives the pointer: its wheel and its press go where its moves put the cursor (from
    // where this computer's pointer is, the last put being old by then).
    rig.queue->advance(300ms);
    const auto moved = rig.move(60, 0);
    ASSERT_TRUE(near(moved, 200, 100));
    EXPECT_TRUE(near(rig.engine->targetPointer({MapperPhase::scroll, std::nullopt, std::nullopt}), 200, 100));
    const auto relative = [&](MapperPhase phase) { return rig.engine->targetPointer({phase, std::nullopt, std::nullopt}); };
    EXPECT_TRUE(near(relative(MapperPhase::began), 200, 100));
    EXPECT_TRUE(near(relative(MapperPhase::ended), 200, 100));
    EXPECT_EQ(relative(MapperPhase::ended), std::nullopt) << "no press holds the overview";
    rig.engine->stop();
    rig.queue->drain();
}

// A retry of the overview while one of its displays runs and the other backs off changes nothing: the
// running one goes on and the other is tried again once its back-off is over, not at once.
TEST(WindowWorkspaceEngine, ARetryOfTheOverviewWhileItsDisplaysRunOrBackOffChangesNothing) {
    OverviewRig rig;
    rig.streams->failing = {2};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview()})}});
    ASSERT_EQ(rig.streams->made.size(), 2u);
    ASSERT_TRUE(rig.logged("workspace: tile=o overview display=2 start failed code=5: restart in ")) << ::testing::PrintToString(rig.lines);
    const auto first = rig.streamOf(1);
    rig.streams->failing.clear();
    for (int i = 0; i < 100; ++i) rig.ask("workspaceRetry", {{"tile", "o"}});
    EXPECT_FALSE(first->stopped);
    EXPECT_EQ(rig.streams->made.size(), 2u);
    EXPECT_FALSE(rig.logged("workspace: tile=o retry asked by the receiver"));
    rig.queue->advance(2s);
    rig.list({});
    EXPECT_EQ(rig.streams->made.size(), 3u) << "the display backing off starts again at a pass after its back-off";
    EXPECT_EQ(rig.streamOf(1), first);
    EXPECT_EQ(TileCaptureBudget::live(), 2);
    rig.engine->stop();
    rig.queue->drain();
}

// Zoomed in twice, with auto-pan on: each move past the pane's edge pans the overview; ten of them within
// 50 ms send one state message, and the display panned into view is retuned to a faster rate. At one
// frame a second no compose tick sends the state meanwhile.
TEST(WindowWorkspaceEngine, CameraChangesOfTheOverviewSendOneStateInEightyMilliseconds) {
    OverviewCursorRig rig(1);
    rig.pointer->at = {1500, 540};
    rig.start();
    rig.list({});
    rig.ask("workspaceRequest", {{"tiles", json::array({OverviewRig::overview({2, 0.25, 0.5})})}, {"focus", "o"}});
    const size_t states = rig.statesSent();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(rig.move(120, 0));
        rig.queue->advance(5ms);
    }
    EXPECT_EQ(rig.statesSent(), states) << "not before 80 ms";
    rig.queue->advance(100ms);
    ASSERT_EQ(rig.statesSent(), states + 1);
    const json& zoom = rig.last()["tiles"][0]["zoom"];
    EXPECT_EQ(zoom[0], 2);
    EXPECT_GT(double(zoom[1]), 0.25) << "panned to the right";
    EXPECT_EQ(rig.streams->made.size(), 2u) << "retuned, not restarted";

    // A new assignment of the overview starts its camera from the zoom it asks for.
    rig.ask("workspaceRequest", {{"tiles", json::array({[] {
                                  auto renamed = OverviewRig::overview({2, 0.25, 0.5});
                                  renamed["id"] = "o2";
                                  return renamed;
                              }()})}, {"focus", "o2"}});
    EXPECT_EQ(rig.last()["tiles"][0]["zoom"], json({2, 0.25, 0.5}));
    rig.engine->stop();
    rig.queue->drain();
}

// Tile t1 shows window 7, whose capture has delivered a grey frame `width` x `height` pixels wide.
struct BackdropRig : EngineRig {
    explicit BackdropRig(int width = 800, int height = 600) {
        start();
        showNotesIn("t1");
        streams->made.at(0)->deliver(width, height, 90);
        queue->drain();
    }
    std::vector<json> backdrops() const {
        std::vector<json> out;
        for (const auto& m : sent)
            if (m["type"] == "workspaceBackdrop") out.push_back(m);
        return out;
    }
    uint64_t generation() const { return engine->assignments().at(0).assignmentGeneration; }
};

TEST(WindowWorkspaceEngine, ABackdropIsTheTilesNewestFrameWithinTheWidthAsked) {
    struct Case {
        const char* name;
        int frameWidth;
        json request;
        int pictureWidth;
    };
    const Case cases[] = {
        {"max 100 gives 160", 1800, {{"tile", "t1"}, {"max", 100}, {"req", 7}}, 160},
        {"max 5000 gives 1600", 1800, {{"tile", "t1"}, {"max", 5000}}, 1600},
        {"max as text gives 1024", 1800, {{"tile", "t1"}, {"max", "400"}}, 1024},
        {"no wider than the frame", 900, {{"tile", "t1"}, {"max", 1600}}, 900},
    };
    for (const Case& c : cases) {
        BackdropRig rig(c.frameWidth, 300);
        rig.ask("workspaceBackdropRequest", c.request);
        const auto backdrops = rig.backdrops();
        ASSERT_EQ(backdrops.size(), 1u) << c.name;
        const json& reply = backdrops[0];
        EXPECT_EQ(reply["tile"], "t1") << c.name;
        EXPECT_EQ(reply["window"], 7) << c.name;
        EXPECT_EQ(reply["gen"], rig.generation()) << c.name;
        EXPECT_EQ(reply.contains("req"), c.request.contains("req")) << c.name;
        if (c.request.contains("req")) {
            EXPECT_EQ(reply["req"], 7) << c.name;
        }
        EXPECT_FALSE(reply.contains("stale")) << c.name << ": the tile is live";
        const auto picture = testing::JpegPicture::fromBase64(reply["jpeg"]);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->width, c.pictureWidth) << c.name;
        EXPECT_NEAR(picture->height, 300.0 * c.pictureWidth / c.frameWidth, 1) << c.name;
        EXPECT_TRUE(testing::near(picture->at(picture->width / 2, picture->height / 2), 0x5A5A5A, 8)) << c.name;
        rig.engine->stop();
        rig.queue->drain();
    }
}

TEST(WindowWorkspaceEngine, RequestsForOneTileWithinFourTenthsOfASecondGetOneBackdrop) {
    BackdropRig rig;
    rig.ask("workspaceBackdropRequest", {{"tile", "t1"}, {"req", 1}});
    rig.queue->advance(300ms);
    rig.ask("workspaceBackdropRequest", {{"tile", "t1"}, {"req", 2}});
    ASSERT_EQ(rig.backdrops().size(), 1u);
    EXPECT_EQ(rig.backdrops()[0]["req"], 1);
    rig.queue->advance(200ms);
    rig.ask("workspaceBackdropRequest", {{"tile", "t1"}, {"req", 3}});
    ASSERT_EQ(rig.backdrops().size(), 2u) << "0.5 s after the first";
    EXPECT_EQ(rig.backdrops()[1]["req"], 3);
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, APausedTilesBackdropIsMarkedStale) {
    BackdropRig rig;
    rig.streams->made[0]->report(WindowFrameStatus::suspended);
    rig.queue->drain();
    ASSERT_EQ(rig.stateOf("t1"), "paused");
    rig.ask("workspaceBackdropRequest", {{"tile", "t1"}});
    ASSERT_EQ(rig.backdrops().size(), 1u);
    EXPECT_EQ(rig.backdrops()[0]["stale"], true);
    EXPECT_FALSE(rig.backdrops()[0].contains("req"));
    rig.engine->stop();
    rig.queue->drain();
}

TEST(WindowWorkspaceEngine, NoBackdropWithoutATileAFrameOrARunningEngine) {
    BackdropRig rig;
    rig.ask("workspaceBackdropRequest", {{"tile", "t9"}});
    rig.ask("workspaceBackdropRequest", {{"max", 400}});
    EXPECT_TRUE(rig.backdrops().empty()) << "no such tile";

    // A second tile whose capture has no frame yet.
    const auto notes = listed(7, 4, 70, "Notes"), clock = listed(8, 1, 80, "Clock");
    rig.list({notes, clock});
    rig.ask("workspaceRequest", {{"tiles", json::array({tile("t1", 7, 4), tile("t2", 8, 1, 0.5)})}});
    rig.ask("workspaceBackdropRequest", {{"tile", "t2"}});
    EXPECT_TRUE(rig.backdrops().empty()) << "no frame yet";

    // Paused before the picture is ready: it is not sent.
    rig.engine->handleEngineRequest("workspaceBackdropRequest", {{"type", "workspaceBackdropRequest"}, {"tile", "t1"}}, false, {});
    rig.engine->setPaused(true);
    rig.queue->drain();
    EXPECT_TRUE(rig.backdrops().empty()) << "the engine paused meanwhile";
    rig.engine->setPaused(false);
    rig.queue->drain();
    rig.engine->stop();
    rig.queue->drain();
}

// Menus as a program would publish them: one bar, read and pressed from the test's script.
struct ScriptedMenus final : AppMenus {
    bool accessibleNow = true;
    std::optional<AppMenuLevel> level;
    bool pressWorks = true;
    std::vector<std::pair<int, std::vector<int>>> reads;
    std::vector<std::vector<std::string>> presses;
    bool accessible() override { return accessibleNow; }
    std::optional<AppMenuLevel> read(int pid, const std::vector<int>& path) override {
        reads.emplace_back(pid, path);
        return level;
    }
    bool press(int, const std::vector<int>&, const std::vector<std::string>& titles) override {
        presses.push_back(titles);
        return pressWorks;
    }
};

struct MenuRig : EngineRig {
    std::shared_ptr<ScriptedMenus> menus = std::make_shared<ScriptedMenus>();
    MenuRig() {
        Engine::Services services{browser, stage, mission, [this](std::string_view l) { lines.emplace_back(l); }, streams, queue,
                                  {}, windows};
        services.menus = menus;
        services.menuQueue = queue;
        engine = Engine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
        Engine::Callbacks callbacks;
        callbacks.sendMessage = [this](const nlohmann::ordered_json& m) { sent.push_back(json(m)); };
        engine->setCallbacks(std::move(callbacks));
        start();
        showNotesIn("w1");
        menus->level = AppMenuLevel{"Notes", {AppMenuItem{1, "File", true, false, false, true, std::nullopt},
                                              AppMenuItem{2, "Edit", false, false, false, true, std::nullopt}}};
    }
    // The last answer of `type`.
    json answer(const std::string& type) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if ((*it)["type"] == type) return *it;
        return json();
    }
};

TEST(WindowWorkspaceEngine, MenuRequestsAreCheckedBeforeTheProgramIsAsked) {
    MenuRig rig;
    struct Case {
        json request;
        bool control;
        std::string answer;
    };
    const std::vector<Case> cases{
        {{{"tile", "w1"}, {"path", json::array()}, {"req", 4}}, false,
         R"({"type":"menu","ok":false,"error":"control","path":[],"tile":"w1","req":4})"},
        {{{"tile", "w1"}, {"path", {0}}, {"req", 5}}, true,
         R"({"type":"menu","ok":false,"error":"notFound","path":[0],"tile":"w1","req":5})"},
        {{{"tile", "w1"}, {"path", {1, 500}}}, true, R"({"type":"menu","ok":false,"error":"notFound","path":[1,500],"tile":"w1"})"},
        {{{"tile", "w1"}, {"path", {1, 2, 3, 4}}}, true,
         R"({"type":"menu","ok":false,"error":"notFound","path":[1,2,3,4],"tile":"w1"})"},
        {{{"tile", "w9"}, {"path", json::array()}}, true, R"({"type":"menu","ok":false,"error":"notFound","path":[],"tile":"w9"})"},
        {{{"tile", "w1"}, {"path", "all"}, {"req", 6}}, true,
         R"({"type":"menu","ok":true,"tile":"w1","path":[],"app":"Notes","items":[{"i":1,"t":"File","sub":true},{"i":2,"t":"Edit","on":false,"sub":true}],"req":6})"},
    };
    for (const auto& c : cases) {
        rig.ask("menuRequest", c.request, c.control);
        json expected = json::parse(c.answer);
        EXPECT_EQ(rig.answer("menu"), expected) << c.request.dump();
    }
    EXPECT_EQ(rig.menus->reads.size(), 1u) << "only the valid request reached the program";
    EXPECT_EQ(rig.menus->reads[0].first, 70);

    rig.menus->level.reset();
    rig.ask("menuRequest", {{"tile", "w1"}}, true);
    EXPECT_EQ(rig.answer("menu")["error"], "unavailable");
    rig.menus->accessibleNow = false;
    rig.ask("menuRequest", {{"tile", "w1"}}, true);
    EXPECT_EQ(rig.answer("menu")["error"], "accessibility");
}

TEST(WindowWorkspaceEngine, AMenuPressNeedsControlAPathOfAnItemAndItsTitles) {
    MenuRig rig;
    const std::string longTitle(300, 'x');
    struct Case {
        json press;
        bool control;
        std::string answer;
    };
    const std::vector<Case> cases{
        {{{"tile", "w1"}, {"path", {1, 0}}, {"titles", {"File", "Save"}}, {"req", 2}}, false,
         R"({"type":"menuResult","ok":false,"error":"control","req":2})"},
        {{{"tile", "w1"}, {"path", {3}}, {"titles", {"File"}}}, true, R"({"type":"menuResult","ok":false,"error":"notFound"})"},
        {{{"tile", "w1"}, {"path", {3, 2}}, {"titles", {"File"}}}, true, R"({"type":"menuResult","ok":false,"error":"notFound"})"},
        {{{"tile", "w1"}, {"path", {1, 0}}, {"titles", {"File", longTitle}}, {"req", 3}}, true,
         R"({"type":"menuResult","ok":true,"req":3})"},
    };
    for (const auto& c : cases) {
        rig.ask("menuPress", c.press, c.control);
        EXPECT_EQ(rig.answer("menuResult"), json::parse(c.answer)) << c.press.dump().substr(0, 80);
    }
    ASSERT_EQ(rig.menus->presses.size(), 1u);
    EXPECT_EQ(rig.menus->presses[0][1].size(), 120u) << "titles are cut before the press looks for them";
    EXPECT_TRUE(rig.logged("workspace: menu item pressed ok=true depth=2"));
    EXPECT_EQ(rig.windows->activated, (std::vector<uint32_t>{7})) << "the program came forward first";

    // A press whose control ended before it ran presses nothing.
    rig.engine->handleEngineRequest("menuPress", {{"tile", "w1"}, {"path", {1, 0}}, {"titles", {"File", "Save"}}}, true,
                                    [] { return false; });
    rig.queue->drain();
    EXPECT_EQ(rig.menus->presses.size(), 1u);
    EXPECT_EQ(rig.answer("menuResult")["error"], "changed");
}

// The engine with the queues its window requests act on held back: a fill, a menu read or press and a
// backdrop wait there until the test lets them run, so the engine can pause, or stop and go, first.
struct HeldBackRig : EngineRig {
    std::shared_ptr<testing::ManualScheduler> far = std::make_shared<testing::ManualScheduler>();
    std::shared_ptr<ScriptedMenus> menus = std::make_shared<ScriptedMenus>();
    HeldBackRig() {
        Engine::Services services{browser, stage, mission, [this](std::string_view l) { lines.emplace_back(l); }, streams, queue,
                                  {}, windows};
        services.windowFrames = windowFrames;
        services.frameMemory = frameMemory;
        services.frameSettleWait = [](Duration) {};
        services.menus = menus;
        services.closeQueue = far;
        services.frameQueue = far;
        services.menuQueue = far;
        services.backdropQueue = far;
        engine = Engine::create(queue, {"host-1", 1920, 1080, 30, true}, std::move(services));
        Engine::Callbacks callbacks;
        callbacks.sendMessage = [this](const nlohmann::ordered_json& m) { sent.push_back(json(m)); };
        engine->setCallbacks(std::move(callbacks));
        windowFrames->monitors = {{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        windows->windows = {testing::FakeHostWindows::window(7, 70, 100, 50, 800, 600, "Notes")};
        menus->level = AppMenuLevel{"Notes", {AppMenuItem{1, "File", true, false, false, true, std::nullopt}}};
        start();
        showNotesIn("t1");
        streams->made.at(0)->deliver(800, 600, 90);
        queue->drain();
    }
    size_t sentOf(const std::string& type) const {
        return size_t(std::count_if(sent.begin(), sent.end(), [&](const json& m) { return m["type"] == type; }));
    }
    // Lets the held-back work run, and what it posts back to the engine's queue.
    void release() {
        far->drain();
        queue->drain();
    }
};

TEST(WindowWorkspaceEngine, WorkOnAnotherQueueAnswersOnlyWhileTheEngineCanTakeIt) {
    struct Case {
        const char* type;
        json message;
        const char* answer;
        bool answeredWhilePaused;  // a fill's answer still goes to the device; reads and pictures do not
    };
    const Case cases[] = {
        {"windowFrame", {{"op", "fill"}, {"window", 7}, {"gen", 4}}, "windowFrameResult", true},
        {"menuRequest", {{"tile", "t1"}, {"path", json::array()}}, "menu", false},
        {"menuPress", {{"tile", "t1"}, {"path", {1, 0}}, {"titles", {"File", "Save"}}}, "menuResult", false},
        {"workspaceBackdropRequest", {{"tile", "t1"}}, "workspaceBackdrop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        {
            HeldBackRig rig;
            rig.ask(c.type, c.message, true);
            EXPECT_EQ(rig.sentOf(c.answer), 0u) << "the work waits on its own queue";
            rig.release();
            EXPECT_EQ(rig.sentOf(c.answer), 1u) << "nothing came between";
            rig.engine->stop();
            rig.queue->drain();
        }
        {
            HeldBackRig rig;
            rig.ask(c.type, c.message, true);
            rig.engine->setPaused(true);
            rig.queue->drain();
            rig.release();
            EXPECT_EQ(rig.sentOf(c.answer), c.answeredWhilePaused ? 1u : 0u) << "paused before the work ran";
            rig.engine->stop();
            rig.queue->drain();
        }
        {
            // The engine stops and goes before the work runs: what it posts back finds nothing to reach.
            HeldBackRig rig;
            rig.ask(c.type, c.message, true);
            rig.engine->stop();
            rig.queue->drain();
            const std::weak_ptr<Engine> gone = rig.engine;
            rig.engine.reset();
            ASSERT_TRUE(gone.expired());
            rig.lines.clear();
            rig.release();
            EXPECT_EQ(rig.sentOf(c.answer), 0u);
            EXPECT_FALSE(rig.logged("workspace: menu item pressed")) << "nothing runs for an engine that is gone";
        }
    }
}

}  // namespace
}  // namespace velkora
