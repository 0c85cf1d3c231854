// Ending a session: the stop's release of everything the session holds, in order, once; keys the device
// held go up on a real X server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <future>
#include <thread>

#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/input/XTestEventSink.h"
#include "sender/input/InputFixture.h"
#include "support/FakeCaptureStream.h"
#include "support/InhibitingLogind.h"
#include "support/FakeVirtualMonitors.h"
#include "support/TabletDisplayParameters.h"
#include "support/TempHome.h"
#include "support/RecordingConnectionControl.h"
#include "support/RecordingSessionHelpers.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sent as trackpadStagePeek in the release-order test, where the request opens the second window
// catalog.
constexpr const char* kTearDownPeek = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// A screen that lights when asked, and sleep holds that count what is held; `onAllLetGo` runs when the
// last hold goes.
struct LitScreen final : DisplayPower {
    bool displaysAsleep() override { return false; }
    int32_t promoteInteractiveWake() override { return 0; }
};
struct CountedHolds final : SleepInhibitors {
    // The hold is a null shared_ptr with a deleter, and the deleter still runs when the last copy
    // goes. With two holds taken, letting go of the first brings the count from 2 to 1 and nothing
    // more; the second brings it to 0 and runs the callback. The deleter shares ownership of both
    // the count and the callback, so a hold may outlive this object.
    std::shared_ptr<void> hold(What, const std::string&) override {
        ++*held;
        return std::shared_ptr<void>(nullptr, [held = held, onAllLetGo = onAllLetGo](void*) {
            if (--*held == 0 && *onAllLetGo) (*onAllLetGo)();
        });
    }
    std::shared_ptr<int> held = std::make_shared<int>(0);
    // Kept behind a pointer so that a test can set or clear the callback after holds were taken:
    // each deleter looks at the function stored at the moment it runs.
    std::shared_ptr<std::function<void()>> onAllLetGo = std::make_shared<std::function<void()>>();
};

// Fixture whose session is wired to recording fakes for all that a stop must release. Tests fill
// the session, call stop() on its queue and read the order and the counts from the fakes.
struct TearDown : InputFixture {
    TearDown() {
        statusSink().onCaptureLifecycleChanged = [this](CaptureLifecyclePhase phase) { phases.push_back(phase); };
    }
    SenderStatusSink& statusSink() { return sender->statusSink(); }

    // Admitted (unless `admitted` is false: the caller admits it), input granted, capturing with `stream`;
    // nothing sent yet.
    void streaming(bool admitted = true) {
        onQueue(*sender, [&](SenderSession& s) {
            if (admitted) admit(s);
            grant(s);
            s.installCaptureStream(stream, {}, 1280, 800);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        // The setup reports a phase and may send messages. Both are delivered and then forgotten
        // here, so a test's expectations start from nothing.
        mainActor.drain();
        phases.clear();
        forgetSent();
    }
    void deliver(const json& message) {
        onQueue(*sender, [text = message.dump()](SenderSession& s) { s.handleControlMessage(text); });
    }

    // control, helpers and holds must stay declared above sender: members are initialised in this
    // order, and the sender's initialiser already uses all three.
    std::shared_ptr<RecordingConnectionControl> control = device.control;
    SessionHelperFakes helpers;  // window catalogs, file browser, display watch and USB bridge
    std::shared_ptr<CountedHolds> holds = std::make_shared<CountedHolds>();
    std::shared_ptr<SenderSession> sender = makeSender(CaptureMode::mirror, [this](SenderSessionEnvironment& e) {
        e.connection = control;
        helpers.install(e);
        platform->services.displayPower = std::make_shared<LitScreen>();
        platform->services.sleepInhibitors = holds;
        // Engines share the fixture's queue, so their jobs run when a test drains it.
        e.workspace.makeQueue = [this] { return queue; };
    });
    std::shared_ptr<FakeCaptureStream> stream = std::make_shared<FakeCaptureStream>();
    std::vector<CaptureLifecyclePhase> phases;
};

// Each fake appends its name to `order` when it is let go, and the expectations inside the hooks
// check what must already have happened, or not yet, at that step.
TEST_F(TearDown, StopReleasesEverythingInItsFixedOrderThenTheDisplays) {
    std::vector<std::string> order;
    std::vector<int> helloErrors, admissionErrors;
    onQueue(*sender, [](SenderSession& s) {
        s.transportDidConnect();
        // A default gate admits nobody, so the two waits registered next stay open instead of
        // being answered at once.
        s.sessionAuthorization().with([](SenderSessionAuthorizationState& state) { state.gate = SessionAdmissionGate{}; });
    });
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        order.push_back("hello wait");
        // Success is recorded as 0, so a wait that was answered rather than cancelled would show
        // up as 0 in place of ECANCELED.
        helloErrors.push_back(r ? 0 : r.error().code);
    });
    sender->awaitSessionAdmission([&](Result<uint64_t> r) {
        order.push_back("admission wait");
        admissionErrors.push_back(r ? 0 : r.error().code);
    });
    queue->drain();
    ASSERT_TRUE(helloErrors.empty() && admissionErrors.empty());
    // The session is admitted behind the waits' backs (no hello is accepted, no admission announced), so
    // neither is answered before the stop: a state no device brings about, written here directly.
    onQueue(*sender, [](SenderSession& s) {
        s.sessionAuthorization().with([](SenderSessionAuthorizationState& state) {
            state.gate = SessionAdmissionGate{true, false, true, std::nullopt};
            state.verifiedGeneration = state.transportGeneration;
        });
    });
    streaming(false);

    // Everything a session can hold: an engine, both window catalogs (the peek while video is off), the
    // file browser, a wake hold, a watch on the displays, a USB bridge and the Extend display.
    FakeDisplayConfiguration displays;
    displays.add(1, {0, 0, 1920, 1080}, true);
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    auto display = VirtualDisplay::create(tabletDisplayParameters(640, 400, 1024), sender.get(),
                                          {&monitors, &displays, &registry, nullptr, {}});
    auto& windowBrowsers = helpers.windowBrowsers;
    auto& fileBrowsers = helpers.fileBrowsers;
    auto& bridges = helpers.bridges;
    auto& ledger = helpers.ledger;
    onQueue(*sender, [&](SenderSession& s) {
        s.workspace().startEngine("host", 60, 640, 400, 1);
        // This catalog has to be made before the peek request below: the hooks rely on it being
        // windowBrowsers[0] and the peek being windowBrowsers[1].
        s.windowBrowsers().ensureWindowBrowser();
        s.setVideoEnabledState(false);
        s.windowBrowsers().handleTrackpadPeekRequest(
            "windowCatalogRequest", {{"type", "windowCatalogRequest"}, {"trackpadStagePeek", kTearDownPeek}});
        s.fileBrowser().ensureFileBrowser();
        s.promoteInteractiveWake();
        s.dialUSB(std::nullopt, TLSSessionConfig{});
        s.setVirtualDisplay(display);
    });
    // Leaves the session as the holder of the display. With this reference kept, the monitor would
    // still be alive after the stop and the check for its removal would fail.
    display.reset();
    // Video was turned off above, so the watch is set to on by hand; the stop then has something
    // to turn off.
    ledger->setWatching(sender->streamingDisplayAwake().id, true);
    ASSERT_EQ(windowBrowsers.size(), 2u);
    ASSERT_EQ(fileBrowsers.size(), 1u);
    ASSERT_EQ(bridges.size(), 1u);
    ASSERT_GT(*holds->held, 0);
    // Messages and input events from the setup are thrown away, so what is found later comes from
    // the stop. The hooks are installed after the setup for the same reason.
    forgetSent();
    injector->sink->take();

    windowBrowsers[0]->onStop = [&] {
        order.push_back("window browser");
        EXPECT_EQ(sender->workspace().engine(), nullptr) << "the engine goes first";
    };
    windowBrowsers[1]->onStop = [&] { order.push_back("trackpad peek"); };
    fileBrowsers[0]->onStop = [&] { order.push_back("file browser"); };
    *holds->onAllLetGo = [&] {
        order.push_back("wake hold");
        EXPECT_FALSE(injector->grant->get()) << "the grant is dropped before";
    };
    // Holds the number of input releases counted when the display watch ends. The stream hook
    // demands a higher number, which places a release of held input between the two steps: with 2
    // at the watch, at least 3 are needed when the stream stops.
    int releasesAtTheDisplayWatch = -1;
    ledger->onSet = [&](bool watching) {
        // Only the end of the watch is a release step; turning it on is not recorded.
        if (watching) return;
        order.push_back("display awake");
        releasesAtTheDisplayWatch = injector->releases;
    };
    stream->onStop = [&] {
        order.push_back("stream");
        EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::stopped);
        EXPECT_GT(injector->releases, releasesAtTheDisplayWatch) << "held input goes up before the capture stops";
        // The connection must still be up while the capture stops.
        EXPECT_EQ(control->stops, 0);
    };
    control->onStop = [&] { order.push_back("transport"); };
    bridges[0]->onStop = [&] {
        order.push_back("usb bridge");
        // The virtual monitor is still there at this step and gone once stop() and the drains are
        // through, so the display is released after the bridge.
        EXPECT_TRUE(monitors.made[0]->alive) << "the displays go after the tear-down";
    };
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    mainActor.drain();
    // The hooks refer to locals of this test, while the fakes belong to the fixture and live
    // longer, so the hooks are removed before those locals go.
    for (auto& browser : windowBrowsers) browser->onStop = nullptr;
    fileBrowsers[0]->onStop = nullptr;
    *holds->onAllLetGo = nullptr;
    ledger->onSet = nullptr;
    stream->onStop = nullptr;
    control->onStop = nullptr;
    bridges[0]->onStop = nullptr;

    // The two waits come last: their callers learn of the cancellation only after the session has
    // let go of its resources.
    EXPECT_EQ(order, (std::vector<std::string>{"window browser", "trackpad peek", "file browser", "wake hold",
                                               "display awake", "stream", "transport", "usb bridge", "hello wait",
                                               "admission wait"}));
    EXPECT_EQ(ledger->calls.back(), std::make_pair(sender->streamingDisplayAwake().id, false));
    EXPECT_FALSE(monitors.made[0]->alive) << "the Extend display left the desktop";
    EXPECT_EQ(helloErrors, std::vector<int>{ECANCELED});
    EXPECT_EQ(admissionErrors, std::vector<int>{ECANCELED});
    EXPECT_EQ(phases, std::vector<CaptureLifecyclePhase>{CaptureLifecyclePhase::stopped});
    EXPECT_TRUE(sender->isStopped());
    EXPECT_FALSE(sender->isSessionAdmitted());
    EXPECT_TRUE(transport->sent.empty()) << "a stop without a lock-screen view sends nothing";

    // A second stop finds everything released: nothing reported, sent or stopped again.
    const size_t steps = order.size();
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    mainActor.drain();
    // With the hooks removed, only the two waits could still add to `order`, so an unchanged size
    // means that neither was answered a second time. The fakes' own counters cover the rest.
    EXPECT_EQ(order.size(), steps);
    EXPECT_EQ(phases.size(), 1u);
    EXPECT_EQ(stream->stops, 1);
    // One stop for each of the two window catalogs, the file browser and the bridge makes 4; a
    // repeated stop of one of them would raise the sum.
    EXPECT_EQ(windowBrowsers[0]->stops + windowBrowsers[1]->stops + fileBrowsers[0]->stops + bridges[0]->stops, 4);
    EXPECT_TRUE(transport->sent.empty());
}

// With a lock-screen view live, the stop does send something, and it must go out while the
// transport can still carry it.
TEST_F(TearDown, ALockScreenSessionToldTheReceiverBeforeTheTransportStops) {
    onQueue(*sender, [&](SenderSession& s) {
        liveView(s);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    });
    forgetSent();
    std::vector<std::string> sentBeforeTransportStop;
    // Takes a snapshot at the moment the transport stops, so a message sent any later would not be
    // counted.
    control->onStop = [&] { sentBeforeTransportStop = types(); };
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    ASSERT_FALSE(sentBeforeTransportStop.empty());
    EXPECT_EQ(sentBeforeTransportStop.front(), "inputReset");
    EXPECT_FALSE(injector->lockScreenGate->live());
}

// Uses a real queue with its own thread, where the other tests use one that runs when drained.
// Nothing is drained after stop(), so the checks hold only if stop() itself waits for the
// tear-down to finish.
TEST_F(TearDown, StopFromAnotherThreadReturnsOnlyAfterTheTearDownRan) {
    SenderSettings settings;
    settings.endpointName = "Tablet";
    SenderSessionEnvironment environment = fixtureEnvironment();
    environment.queue = std::make_shared<SerialQueue>("sender.video");
    environment.connection = control;
    auto real = SenderSession::create(std::move(settings), std::move(environment));
    real->stop();
    EXPECT_TRUE(real->isStopped());
    EXPECT_EQ(real->readCaptureLifecycle().phase, CaptureLifecyclePhase::stopped);
    EXPECT_EQ(control->stops, 1);
    // From the queue itself it runs inline.
    std::promise<bool> inline_;
    real->postThroughSelfBox([&](SenderSession& s) {
        s.stop();
        inline_.set_value(true);
    });
    EXPECT_TRUE(inline_.get_future().get());
    // The connection control is told to stop on each call, so it has to accept being stopped more
    // than once.
    EXPECT_EQ(control->stops, 2);
}

TEST_F(TearDown, StopLetsGoOfTheEngineTheDisplaysTheWakeHoldsAndTheScreenEvents) {
    FakeDisplayConfiguration displays;
    displays.add(1, {0, 0, 1920, 1080}, true);
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    // Weak, so that watching the engine does not keep it alive.
    std::weak_ptr<WindowWorkspaceEngine> engine;
    auto window = makeSender(CaptureMode::window, [&](SenderSessionEnvironment& e) {
        e.connection = control;
        platform->services.displayPower = std::make_shared<LitScreen>();
        platform->services.sleepInhibitors = holds;
        e.workspace.makeQueue = [this] { return queue; };
        e.workspace.engineStarted = [&](const std::shared_ptr<WindowWorkspaceEngine>& made) { engine = made; };
    });
    // The session's address is the owner key of the display; the registry is asked with the same
    // key after the stop.
    auto display = VirtualDisplay::create(tabletDisplayParameters(640, 400, 1024), window.get(),
                                          {&monitors, &displays, &registry, nullptr, {}});
    onQueue(*window, [&](SenderSession& s) {
        admit(s);
        grant(s);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        s.workspace().startEngine("host", 60, 640, 400, 1);
        s.setVirtualDisplay(display);
        s.promoteInteractiveWake();
    });
    ASSERT_GT(*holds->held, 0) << "the device's wake keeps the computer awake";
    // From here the session's own reference has to keep the monitor alive, which the next line
    // confirms before the stop.
    display.reset();
    ASSERT_TRUE(monitors.made[0]->alive);

    onQueue(*window, [](SenderSession& s) { s.stop(); });
    mainActor.drain();
    // The engine runs on this queue as well, so its own stop may still be waiting there when the
    // session's stop returns.
    queue->drain();
    // Either outcome will do: the engine is gone, or something still holds it but it has stopped.
    EXPECT_TRUE(engine.expired() || engine.lock()->state().stopped);
    EXPECT_EQ(window->workspace().engine(), nullptr);
    EXPECT_FALSE(monitors.made[0]->alive) << "the Extend display left the desktop";
    EXPECT_TRUE(registry.displayIDs(window.get()).empty());
    EXPECT_EQ(window->workspaceDisplay().display(), nullptr);
    EXPECT_EQ(*holds->held, 0) << "the wake holds are let go";

    // Screen changes no longer reach the stopped session.
    forgetSent();
    ::testing::internal::CaptureStdout();
    // These are the calls a screen change leads to. After the stop they must neither log nor send,
    // and the second of queue time that follows gives delayed reactions a chance to show.
    onQueue(*window, [](SenderSession& s) {
        s.handleScreenParametersChange();
        s.handleScreensDidSleep();
        s.handleScreensDidWake();
    });
    queue->advance(1s);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(transport->sent.empty());
}

// Real sleep holds: the ones a device's wake took from a stand-in logind are let go by the stop.
TEST_F(TearDown, TheWakeHoldsTakenFromLogindAreLetGoByTheStop) {
    TempHome home;
    PrivateBus bus(home.path());
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    InhibitingLogind logind(bus);
    // Only the power services and the connection are replaced here; the holds are requested over
    // the private bus, so the system's own logind is not touched.
    auto woken = makeSender(CaptureMode::mirror, [&](SenderSessionEnvironment& e) {
        e.connection = control;
        platform->services.displayPower = std::make_shared<LitScreen>();
        platform->services.sleepInhibitors = std::make_shared<LogindSleepInhibitors>(bus.address());
    });
    onQueue(*woken, [&](SenderSession& s) {
        admit(s);
        s.promoteInteractiveWake();
    });
    {
        std::lock_guard guard(logind.lock);
        ASSERT_EQ(logind.requests, (std::vector<std::string>{"idle/block", "sleep/block"}));
    }
    EXPECT_FALSE(logind.released(0));
    EXPECT_FALSE(logind.released(1));
    onQueue(*woken, [](SenderSession& s) { s.stop(); });
    EXPECT_TRUE(logind.released(0, 5000));
    EXPECT_TRUE(logind.released(1, 5000));
}

// Follows two engines of one session through four stages: one replaced by the other, the admission
// withdrawn, the session gone, and at last the engines' waiting jobs run.
TEST_F(TearDown, AReplacedEngineReachesTheDeviceNoMoreButMayStillLetGoOfHeldInput) {
    // The engines' own queue is never run here: their calls are the late calls of engines whose stop has
    // not run yet.
    auto engineQueue = std::make_shared<ManualScheduler>();
    auto window = makeSender(CaptureMode::window, [&](SenderSessionEnvironment& e) {
        e.workspace.makeQueue = [engineQueue] { return engineQueue; };
    });
    std::shared_ptr<WindowWorkspaceEngine> replaced, current;
    onQueue(*window, [&](SenderSession& s) {
        admit(s);
        s.installCaptureStream(stream, {}, 640, 400);
        s.workspace().startEngine("host", 60, 640, 400, 1);
        EXPECT_TRUE(s.windowAudio().isCurrent(0, stream)) << "no engine to stop: the sound narrowing stays";
        replaced = s.workspace().engine();
        // A second start replaces the running engine and moves the sound narrowing from number 0
        // to 1. A narrowing begun for the first engine still carries 0 and is refused from then
        // on.
        s.workspace().startEngine("host", 60, 640, 400, 1);
        current = s.workspace().engine();
        EXPECT_FALSE(s.windowAudio().isCurrent(0, stream)) << "a narrowing for the replaced engine is stale";
        EXPECT_TRUE(s.windowAudio().isCurrent(1, stream));
    });
    forgetSent();
    // Both engines send the same type of message, and the "from" field tells them apart. Just one
    // payload may arrive, the current engine's.
    replaced->sendMessage({{"type", "windowCatalog"}, {"from", "replaced"}});
    current->sendMessage({{"type", "windowCatalog"}, {"from", "current"}});
    queue->drain();
    EXPECT_EQ(transport->payloads(), std::vector<std::string>{R"({"type":"windowCatalog","from":"current"})"});

    const int releases = injector->releases;
    // Allowed even for a replaced engine: it may be the one that knows of keys still held, and
    // dropping its release would leave them down.
    replaced->releaseHeldInput();
    queue->drain();
    EXPECT_EQ(injector->releases, releases + 1) << "letting go of input needs only the session";

    // Not admitted any more: even the current engine's messages stay here.
    forgetSent();
    // The cancelled answer ends the admission without stopping the session, so this stage tests
    // admission alone.
    onQueue(*window, [](SenderSession& s) { answerDeviceInvitation(s, "cancelled"); });
    current->sendMessage({{"type", "windowCatalog"}});
    queue->drain();
    EXPECT_TRUE(transport->sent.empty());

    // A session that is gone is reached by nobody.
    std::weak_ptr<SenderSession> gone = window;
    // Drops the last reference outside the engines. That the session then expires shows the
    // engines do not keep it alive, and the late calls that follow have to cope with its absence.
    window.reset();
    current->sendMessage({{"type", "windowCatalog"}});
    current->releaseHeldInput();
    queue->drain();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(transport->sent.empty());
    // The engines' jobs that never ran keep them alive (their queue holds the jobs, each engine its
    // queue): once they run, the replaced engine, stopped, goes.
    std::weak_ptr<WindowWorkspaceEngine> replacedGone = replaced;
    // The test's own references go first, so that after the drain nothing but a leftover job or a
    // cycle could keep the replaced engine alive.
    replaced.reset();
    current.reset();
    engineQueue->drain();
    EXPECT_TRUE(replacedGone.expired());
}

// Real input: keys the device holds through XTEST are up on the X server after the stop.
struct TearDownOnX : TearDown {
    static void SetUpTestSuite() { server = new TestXServer(TestXServer::xvfb(1280, 800)); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    bool keyDown(xcb_connection_t* client, uint8_t keycode) {
        auto* reply = xcb_query_keymap_reply(client, xcb_query_keymap(client), nullptr);
        // The keymap has one bit for each keycode, eight to a byte. Keycode 50 is bit 2 of byte 6,
        // and keycode 38 is bit 6 of byte 4. A missing reply reads as "up".
        bool down = reply && (reply->keys[keycode / 8] & (1 << (keycode % 8)));
        free(reply);
        return down;
    }

    static TestXServer* server;
};
TestXServer* TearDownOnX::server = nullptr;

TEST_F(TearDownOnX, KeysTheDeviceHeldAreUpAfterTheStop) {
    ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    auto connection = XServerConnection::open(server->display());
    ASSERT_TRUE(connection) << connection.error().message;
    auto sink = XTestEventSink::open(*connection);
    ASSERT_TRUE(sink) << sink.error().message;
    auto screen = RandrPointerScreen::open(*connection);
    ASSERT_TRUE(screen) << screen.error().message;
    // Replaces the fixture's session with one whose injector posts real XTEST events, on the same
    // connection that is queried below.
    sender = makeSender(CaptureMode::mirror, [&](SenderSessionEnvironment& e) {
        e.connection = control;
        platform->services.pointerScreen = *screen;
        platform->services.inputInjectors = [&](InputInjectorBinding binding) {
            return std::make_shared<DeviceInputInjector>(binding, *sink, *screen, nullptr);
        };
    });
    streaming();
    // Shift and A are pressed and no release follows, so only the stop can bring them up.
    deliver({{"type", "keyboard"}, {"action", "modifierDown"}, {"modifier", "shift"}});
    deliver({{"type", "keyboard"}, {"action", "down"}, {"usage", 4}});  // A

    // Asked on the injector's own connection, so the answer comes after every event it posted.
    xcb_connection_t* client = (*connection)->get();
    // X keycodes lie 8 above the evdev codes: shift is 42 + 8 = 50 and A is 30 + 8 = 38.
    constexpr uint8_t kShift = 42 + 8, kA = 30 + 8;  // evdev codes on the X server
    // Seeing both keys down first gives the checks after the stop their meaning, because a failed
    // query would also read as "up".
    EXPECT_TRUE(keyDown(client, kShift));
    EXPECT_TRUE(keyDown(client, kA));

    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_FALSE(keyDown(client, kShift));
    EXPECT_FALSE(keyDown(client, kA));
}

}  // namespace
}  // namespace velkora::testing
