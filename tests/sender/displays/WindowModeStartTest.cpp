// A Window-mode session's start on a manual clock: the carrier display it picks, the wait when nothing is
// listed and the sessions it follows meanwhile, the engine it builds and the layout it serves first, and
// which composed frames reach frame admission.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <nlohmann/json.hpp>

#include "input/DeviceInputInjector.h"
#include "sender/capture/SenderStartErrors.h"
#include "workspace/engine/session/WindowModeErrors.h"
#include "workspace/engine/session/WindowModeStart.h"
#include "sender/media/MediaFixture.h"
#include "support/FakeScreenCaptureService.h"
#include "support/FakePointerScreen.h"
#include "support/FakeShareableContentSource.h"
#include "support/RecordingEventSink.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

MonitorDescription display(uint32_t id, bool primary) { return {id, "monitor", primary, {0, 0, 1920, 1080}, {}}; }

struct WindowModeStartTest : MediaFixture {
    WindowModeStartTest() {
        screenCapture = capture;
        log = [this](std::string_view line) { lines.emplace_back(line); };
        workspace.makeQueue = [this] {
            ++enginesMade;
            return queue;
        };
        workspace.engineStarted = [this](const std::shared_ptr<WindowWorkspaceEngine>& engine) { engines.push_back(engine); };
    }

    // A Window-mode session whose connection is ready and admitted, with a 640x480 hello.
    std::shared_ptr<SenderSession> windowSender(DeviceHello hello = {}) {
        if (hello.pixelsWide == 0) {
            hello.pixelsWide = 640;
            hello.pixelsHigh = 480;
            hello.ws = 2;
        }
        SenderSettings settings;
        settings.mode = CaptureMode::window;
        helloFields["pixelsWide"] = hello.pixelsWide;
        helloFields["pixelsHigh"] = hello.pixelsHigh;
        if (hello.ws) helloFields["ws"] = *hello.ws;
        else helloFields.erase("ws");
        if (hello.inputMode) helloFields["inputMode"] = *hello.inputMode;
        else helloFields.erase("inputMode");
        auto sender = makeStreamingSender(settings);
        supersede(*sender);
        return sender;
    }
    // The device comes back on a new connection, says hello again and is admitted on it; its generation.
    uint64_t supersede(SenderSession& sender) {
        uint64_t g = 0;
        onQueue(sender, [&](SenderSession& s) {
            g = s.facts().connectionGeneration + 1;
            admitDevice(s, g, saidHello, "PEER");
        });
        mainActor.drain();
        transport->sent.clear();
        return g;
    }

    WindowModeStart::Services services() {
        return WindowModeStart::Services{content, &defaults, nullptr, [this] { return installID; }};
    }
    void start(const std::shared_ptr<SenderSession>& sender) {
        const uint64_t generation = sender->facts().connectionGeneration;
        WindowModeStart::start(SenderSession::windowStartReach(sender->selfBox()), queue, services(), said(),
                               generation, [this](Status status) { outcome = std::move(status); });
    }
    // Moves the clock on in 100 ms steps, answering listings from `listed`, until the start ended or `limit`.
    void run(Duration limit) {
        for (Duration moved{};; moved += 100ms) {
            queue->drain();
            while (!source->pending.empty()) {
                source->answer(ShareableContentSnapshot{listed, {}});
                queue->drain();
            }
            if (outcome || moved >= limit) return;
            queue->advance(100ms);
        }
    }
    // A Window-mode session started on display 2, its engine made.
    void startOnDisplay2(std::shared_ptr<SenderSession>& sender) {
        listed = {display(2, true)};
        sender = windowSender();
        start(sender);
        run(1s);
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
        ASSERT_TRUE(sender->workspace().engine());
    }
    bool logged(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    }
    // A composed 640x480 frame of grey level `grey` handed back by `engine` and carried to the sender's
    // queue; `unchanged`: the canvas composed again with nothing changed.
    PixelBuffer compose(const std::shared_ptr<WindowWorkspaceEngine>& engine, bool unchanged = false, uint8_t grey = 0) {
        uint8_t* pixels = nullptr;
        auto frame = PixelBuffer::allocate(640, 480, &pixels);
        std::fill(pixels, pixels + size_t(frame.bytesPerRow) * size_t(frame.height), grey);
        engine->deliverFrame(frame, unchanged);
        queue->drain();
        return frame;
    }
    // The video frames sent so far, once the encoder answered everything handed to it.
    size_t videoFramesSent(SenderSession& sender) {
        EXPECT_TRUE(drainUntil([&] {
            std::lock_guard guard(sender.pipelineState().lock);
            return sender.pipelineState().pendingEncodes == 0;
        }));
        queue->drain();
        // Every send so far done, so that the transport has room for the next frame.
        for (auto& completion : transport->completions)
            if (auto done = std::exchange(completion, nullptr)) done(std::nullopt);
        queue->drain();
        const auto sent = sentOn(TransportChannel::video);
        return size_t(std::count_if(sent.begin(), sent.end(), [](const std::string& p) { return p.rfind("{\"cap\":", 0) == 0; }));
    }

    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>();
    std::shared_ptr<FakeShareableContentSource> source = std::make_shared<FakeShareableContentSource>();
    std::shared_ptr<ShareableContent> content = std::make_shared<ShareableContent>(source, *queue, [](std::string_view) {});
    std::vector<MonitorDescription> listed;
    std::optional<std::string> installID = "install-1";
    int enginesMade = 0;
    std::vector<std::weak_ptr<WindowWorkspaceEngine>> engines;  // each one started
    // The engines started that have stopped (or gone).
    int enginesStopped() {
        queue->drain();
        return int(std::count_if(engines.begin(), engines.end(), [](const auto& weak) {
            auto engine = weak.lock();
            return !engine || engine->state().stopped;
        }));
    }
    std::vector<std::string> lines;
    std::optional<Status> outcome;
};

TEST_F(WindowModeStartTest, TheMainDisplayCarriesTheWorkspaceWhereverItIsListed) {
    struct Case {
        const char* name;
        std::vector<MonitorDescription> listed;
        std::optional<std::string> installID;
        uint32_t carrier;
        std::string hostID;
    };
    const Case cases[] = {
        {"primary listed second", {display(3, false), display(7, true)}, "install-1", 7, "install-1"},
        {"no primary, no install ID", {display(4, false), display(5, false)}, std::nullopt, 4, "mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        outcome.reset();
        listed = c.listed;
        source->reconfigure();  // the listing of the case before is out of date
        installID = c.installID;
        auto sender = windowSender();
        start(sender);
        run(1s);
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
        EXPECT_TRUE(logged("startupStep: windowModeContent ms="));
        EXPECT_EQ(lines.back(), "workspace: Window mode started canvas=640x480 carrier=" + std::to_string(c.carrier));
        ASSERT_FALSE(capture->made.empty());
        EXPECT_EQ(capture->made.back().displayID, c.carrier);
        EXPECT_EQ(capture->made.back().configuration.width, 64) << "the carrier carries no pictures";

        const auto engine = sender->workspace().engine();
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->configuration().hostID, c.hostID);
        EXPECT_EQ(engine->configuration().canvasWidth, 640);
        EXPECT_EQ(engine->configuration().canvasHeight, 480);
        EXPECT_EQ(engine->configuration().streamFPS, 60);
        EXPECT_TRUE(engine->state().running);
        EXPECT_FALSE(sender->workspace().startAwaitingDisplay());
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
        EXPECT_TRUE(engine->state().stopped) << "the tear-down stops the engine";
    }
}

TEST_F(WindowModeStartTest, NoDisplayAfterTheWaitEndsWithCode21AndNoEngine) {
    std::vector<std::string> statuses;
    auto sender = windowSender();
    sender->statusSink().onStatus = [&](const std::string& text) { statuses.push_back(text); };
    start(sender);
    run(1s);
    EXPECT_TRUE(sender->workspace().startAwaitingDisplay());
    run(10s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), noWindowModeDisplay());
    EXPECT_EQ(outcome->error().code, 21);
    EXPECT_EQ(outcome->error().message, "no display is available for Window mode");
    mainActor.drain();
    EXPECT_EQ(statuses, std::vector<std::string>{"Window mode needs a desktop on this computer. Connect in Extend instead."});
    EXPECT_FALSE(sender->workspace().engine());
    EXPECT_EQ(enginesMade, 0);
    EXPECT_TRUE(capture->made.empty());
    EXPECT_FALSE(sender->workspace().startAwaitingDisplay());
    EXPECT_TRUE(logged("displayDebug: windowReadiness no display after 8s"));
}

TEST_F(WindowModeStartTest, TheWaitFollowsTheSessionTwiceAndGivesUpTheThirdTime) {
    auto sender = windowSender();
    const uint64_t first = sender->facts().connectionGeneration;
    start(sender);
    run(1s);
    const uint64_t second = supersede(*sender);
    run(1s);
    const uint64_t third = supersede(*sender);
    run(1s);
    EXPECT_TRUE(logged("displayDebug: windowReadiness generation=" + std::to_string(first) +
                       " superseded — following the session"));
    EXPECT_TRUE(logged("displayDebug: windowReadiness generation=" + std::to_string(second) +
                       " superseded — following the session"));
    EXPECT_FALSE(outcome);

    // A display now: the start serves the connection it followed last.
    listed = {display(9, true)};
    source->reconfigure();
    run(1s);
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
    ASSERT_FALSE(capture->made.empty());
    EXPECT_EQ(capture->made.back().displayID, 9u);
    EXPECT_FALSE(sender->isStaleStart(third)) << "the start followed the session to its third connection";

    // Three changes are one too many; a stop during the wait is a cancellation instead.
    listed.clear();
    source->reconfigure();
    outcome.reset();
    auto restless = windowSender();
    start(restless);
    for (int change = 0; change < 3 && !outcome; ++change) {
        run(1s);
        supersede(*restless);
    }
    run(1s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().code, 22);
    EXPECT_EQ(outcome->error().message, "the connection kept changing while Window mode waited for a display");

    outcome.reset();
    auto stopped = windowSender();
    start(stopped);
    run(2s);
    onQueue(*stopped, [](SenderSession& s) { s.stop(); });
    run(1s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(isCancellation(outcome->error()));
}

TEST_F(WindowModeStartTest, AReadmissionDuringTheWaitLeavesTheCaptureToTheStart) {
    auto sender = windowSender();
    start(sender);
    run(1s);
    ASSERT_TRUE(sender->workspace().startAwaitingDisplay());
    onQueue(*sender, [](SenderSession& s) { s.deferReadmissionRecovery(); });
    EXPECT_TRUE(logged("displayDebug: windowReadiness readmission recovery left to the waiting start"));

    listed = {display(6, true)};
    source->reconfigure();
    run(1s);
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
    queue->drain();
    EXPECT_EQ(capture->made.size(), 1u) << "the start's carrier serves the re-admitted connection";
    EXPECT_TRUE(sender->captureStream());
}

// The device sends its layout as soon as it hears of Window mode, which may be before the start has made
// the engine: the newest layout of the connection is what the new engine serves, and one of a connection
// that has ended since is not.
TEST_F(WindowModeStartTest, TheLayoutSentBeforeTheEngineWasMadeIsTheOneItServes) {
    const auto layout = [](const char* tile) {
        return std::string(R"({"type":"workspaceRequest","tiles":[{"id":")") + tile +
               R"(","host":"install-1","x":0,"y":0,"w":1,"h":1,"window":42,"gen":1,"follow":"window","rotation":0,"fit":"fit"}]})";
    };
    struct Case {
        const char* name;
        std::vector<const char*> sent;  // the tiles of the layouts sent before the start, in turn
        bool connectionChanged;         // the device came back on a new connection after sending them
        nlohmann::json rejected;        // what the engine's first state refuses
    };
    const Case cases[] = {
        {"one layout", {"w1"}, false, {{"w1", "unavailable"}}},
        {"the newest of two", {"w1", "w2"}, false, {{"w2", "unavailable"}}},
        {"of a connection that ended", {"w1"}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome.reset();
        listed = {display(7, true)};
        source->reconfigure();
        auto sender = windowSender();
        for (const char* tile : c.sent)
            onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(layout(tile)); });
        if (c.connectionChanged) supersede(*sender);
        transport->sent.clear();
        start(sender);
        run(1s);
        ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
        nlohmann::json state;
        for (const auto& payload : sentOn(TransportChannel::control))
            if (auto message = nlohmann::json::parse(payload, nullptr, false); message.value("type", "") == "workspaceState") {
                state = message;
                break;
            }
        if (c.rejected.is_null()) {
            EXPECT_TRUE(state.is_null() || !state.contains("rejected")) << state.dump();
        } else {
            ASSERT_TRUE(state.is_object()) << "the engine answered no layout";
            EXPECT_EQ(state["rejected"], c.rejected) << state.dump();
        }
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(WindowModeStartTest, TheEngineIsBuiltFromTheLastHelloAndTheSetting) {
    struct Case {
        const char* name;
        std::optional<int64_t> ws;
        std::optional<bool> allowWindowStreaming;
        std::optional<std::string> inputMode;
        int frameRate;
        bool allowFloats, pointerDriven;
        int streamFPS;
    };
    const Case cases[] = {
        {"ws 1 with streaming allowed", 1, true, std::nullopt, 0, false, false, 1},
        {"ws 2 with streaming refused", 2, false, "touch", 1, false, false, 1},
        {"ws 2 with the setting unset", 2, std::nullopt, "trackpad", 30, true, true, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove("allowWindowStreaming");
        if (c.allowWindowStreaming) defaults.setBool("allowWindowStreaming", *c.allowWindowStreaming);
        DeviceHello hello;
        hello.pixelsWide = 640;
        hello.pixelsHigh = 480;
        hello.ws = c.ws;
        hello.inputMode = c.inputMode;
        auto sender = windowSender(hello);
        onQueue(*sender, [&c](SenderSession& s) { s.workspace().startEngine("host", c.frameRate, 640, 480, 1); });
        const auto engine = sender->workspace().engine();
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->configuration().allowFloats, c.allowFloats);
        EXPECT_EQ(engine->pointerDriven(), c.pointerDriven);
        EXPECT_EQ(engine->configuration().streamFPS, c.streamFPS);
    }
}

TEST_F(WindowModeStartTest, DeviceInputIsMappedThroughTheCurrentEngineOnly) {
    std::vector<std::shared_ptr<RecordingEventSink>> sinks;  // one per injector the session made
    auto screen = std::make_shared<FakePointerScreen>();
    inputInjectors = [&](InputInjectorBinding binding) {
        sinks.push_back(std::make_shared<RecordingEventSink>());
        return std::make_shared<DeviceInputInjector>(binding, sinks.back(), screen, nullptr);
    };
    auto sender = windowSender();
    const auto injector = [&] { return std::as_const(*sender).inputInjector(); };
    onQueue(*sender, [](SenderSession& s) { s.setInputInjector(s.makeInputInjector(1)); });
    const auto before = injector();

    onQueue(*sender, [](SenderSession& s) { s.workspace().startEngine("host", 60, 640, 480, 3); });
    const auto first = sender->workspace().engine();
    const auto firstInjector = injector();
    ASSERT_TRUE(first && firstInjector);
    EXPECT_NE(firstInjector, before);
    EXPECT_EQ(sinks.at(0)->releases, 1) << "the injector it replaced let go of what it held";
    EXPECT_FALSE(before->targetMapper());
    EXPECT_EQ(firstInjector->targetMapper(), first);

    // A new engine takes over the mapping; the old one maps nothing any more.
    onQueue(*sender, [](SenderSession& s) { s.workspace().startEngine("host", 60, 640, 480, 3); });
    const auto second = sender->workspace().engine();
    const auto secondInjector = injector();
    EXPECT_FALSE(firstInjector->targetMapper());
    EXPECT_EQ(secondInjector->targetMapper(), second);

    // The session's end takes the mapping away.
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_FALSE(secondInjector->targetMapper());
    EXPECT_TRUE(second->state().stopped);
}

TEST_F(WindowModeStartTest, ComposedFramesReachAdmissionOnlyWhileTheCarrierRunsAndVideoIsOn) {
    listed = {display(2, true)};
    auto sender = windowSender();
    // An engine without its carrier: its frames are dropped, neither kept nor counted.
    onQueue(*sender, [](SenderSession& s) { s.workspace().startEngine("host", 60, 640, 480, 1); });
    auto early = sender->workspace().engine();
    compose(early);
    EXPECT_FALSE(sender->lastFrame().pixelBuffer);
    EXPECT_EQ(sender->capturedFrameCount(), 0);

    // The carrier starts; with video off its frames are kept and counted, but not offered to admission.
    start(sender);
    run(1s);
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error().message : "still running");
    auto engine = sender->workspace().engine();
    ASSERT_NE(engine, early);
    EXPECT_TRUE(early->state().stopped) << "the new start stopped the engine it replaced";
    onQueue(*sender, [](SenderSession& s) { s.setVideoEnabledState(false); });
    const size_t videoBefore = sentOn(TransportChannel::video).size();
    const PixelBuffer kept = compose(engine);
    ASSERT_TRUE(sender->lastFrame().pixelBuffer);
    EXPECT_EQ(sender->lastFrame().pixelBuffer->base, kept.base);
    EXPECT_EQ(sender->capturedFrameCount(), 1);
    {
        std::lock_guard guard(sender->pipelineState().lock);
        EXPECT_EQ(sender->pipelineState().pendingEncodes, 0) << "the frame went to no encoder";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queue->drain();
    EXPECT_EQ(sentOn(TransportChannel::video).size(), videoBefore) << "nothing reached the receiver";

    // The replaced engine's late frames go nowhere.
    compose(early);
    EXPECT_EQ(sender->lastFrame().pixelBuffer->base, kept.base);
    EXPECT_EQ(sender->capturedFrameCount(), 1);

    // Video on: the frame is offered to admission and encoded for the receiver.
    onQueue(*sender, [](SenderSession& s) { s.setVideoEnabledState(true); });
    compose(engine);
    EXPECT_EQ(sender->capturedFrameCount(), 2);
    EXPECT_TRUE(drainUntil([&] { return !sentOn(TransportChannel::video).empty(); }));
}

// The engine captures and composes only while the session streams: video off, the screen locked or the
// capture paused each pause it (and a pause tells the device), and it resumes once all of them are back.
// An engine started while the screen is locked starts paused.
TEST_F(WindowModeStartTest, TheEngineRunsOnlyWhileVideoIsOnTheScreenUnlockedAndTheCaptureRunning) {
    std::shared_ptr<SenderSession> sender;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay2(sender));
    auto engine = sender->workspace().engine();
    ASSERT_TRUE(engine->state().running);
    const auto lock = [this](SenderSession& s, bool locked) {
        gate.set(locked ? ScreenPrivacy::locked : ScreenPrivacy::unlocked);
        s.resetInputState(locked);
    };
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> off, on;
    };
    const Case cases[] = {
        {"video", [](SenderSession& s) { s.requestVideo(false); }, [](SenderSession& s) { s.requestVideo(true); }},
        {"lock", [&](SenderSession& s) { lock(s, true); }, [&](SenderSession& s) { lock(s, false); }},
        {"capture", [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); },
         [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        onQueue(*sender, c.off);
        queue->drain();
        EXPECT_FALSE(engine->state().running);
        EXPECT_FALSE(engine->state().composeTimer) << "nothing is composed while paused";
        EXPECT_TRUE(logged("workspace: engine paused"));
        onQueue(*sender, c.on);
        queue->drain();
        ASSERT_EQ(sender->workspace().engine(), engine) << "the same engine goes on";
        EXPECT_TRUE(engine->state().running);
        EXPECT_TRUE(logged("workspace: engine resumed"));
    }

    // Both off at once: one of them back is not enough.
    onQueue(*sender, [&](SenderSession& s) {
        s.requestVideo(false);
        lock(s, true);
    });
    onQueue(*sender, [](SenderSession& s) { s.requestVideo(true); });
    queue->drain();
    EXPECT_FALSE(engine->state().running) << "the screen is still locked";

    // A new engine made while the screen is locked starts paused.
    onQueue(*sender, [](SenderSession& s) { s.workspace().startEngine("host", 60, 640, 480, 2); });
    queue->drain();
    auto next = sender->workspace().engine();
    ASSERT_NE(next, engine);
    EXPECT_FALSE(next->state().running);
    onQueue(*sender, [&](SenderSession& s) { lock(s, false); });
    queue->drain();
    EXPECT_TRUE(next->state().running);
}

// A still workspace: the engine composes its unchanged canvas again every second so that a lost frame
// heals; the picture goes out refined a second after it last changed, however many resends came between,
// and after that the resends are not encoded (they would put a lossy picture over the exact one).
TEST_F(WindowModeStartTest, AStillWorkspaceIsRefinedOnceASecondAfterItChangedAndItsResendsStopThere) {
    std::shared_ptr<SenderSession> sender;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay2(sender));
    auto engine = sender->workspace().engine();
    // The frames come from here alone: the engine's own passes are held.
    engine->setPaused(true);
    queue->drain();
    videoFramesSent(*sender);
    transport->sent.clear();
    compose(engine);
    ASSERT_EQ(videoFramesSent(*sender), 1u);
    queue->advance(500ms);
    compose(engine, true);
    EXPECT_EQ(videoFramesSent(*sender), 2u) << "a resend before the refinement goes out";
    queue->advance(500ms);
    EXPECT_EQ(videoFramesSent(*sender), 3u) << "the resend put the refinement off";
    for (int second = 0; second < 4; ++second) {
        compose(engine, true);
        queue->advance(1s);
    }
    EXPECT_EQ(videoFramesSent(*sender), 3u) << "an unchanged canvas was encoded again after its refinement";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("sending the last frame refined") != std::string::npos; }),
              1);
    // A change of the whole picture goes out, and is refined in its turn.
    compose(engine, false, 0x80);
    EXPECT_EQ(videoFramesSent(*sender), 4u);
    queue->advance(1s);
    EXPECT_EQ(videoFramesSent(*sender), 5u);
}

TEST_F(WindowModeStartTest, ACarrierThatFailsToStartTakesItsNewEngineWithIt) {
    listed = {display(2, true)};
    capture->failStarts = Error{"the display server refused the capture", 11};
    auto sender = windowSender();
    start(sender);
    run(1s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().message, "the display server refused the capture");
    EXPECT_FALSE(sender->workspace().engine());
    EXPECT_EQ(enginesMade, 1);
    EXPECT_EQ(enginesStopped(), 1);
}

}  // namespace
}  // namespace velkora::testing
