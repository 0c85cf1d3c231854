// A device session made the way the program makes it: the sender controller connects to a receiver on
// loopback over pinned TLS, the receiver's hello is accepted and its session admitted, the session mirrors
// a private X server (or extends it with a display of its own, or shows it a workspace of composed
// windows), and the receiver decodes the painted picture from the frames it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "LoopbackReceiverPeer.h"
#include "../../settings/PageReading.h"
#include "app/DeviceSessionSender.h"
#include "displays/x11/XrandrTool.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "settings/sender/StreamingSettingsPage.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XRootSize.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
constexpr char kPeer[] = "receiver-1";

// A workspace that composes a grey canvas with a red square at (200, 100), 64 pixels wide, 30 times a
// second until its engine stops.
void composeTestPattern(std::weak_ptr<WindowWorkspaceEngine> weak) {
    auto engine = weak.lock();
    if (!engine || engine->state().stopped) return;
    const int width = int(engine->configuration().canvasWidth), height = int(engine->configuration().canvasHeight);
    uint8_t* pixels = nullptr;
    auto frame = PixelBuffer::allocate(width, height, &pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* bgra = pixels + (size_t(y) * width + x) * 4;
            const bool red = x >= 200 && x < 264 && y >= 100 && y < 164;
            bgra[0] = red ? 0 : 128;
            bgra[1] = red ? 0 : 128;
            bgra[2] = red ? 255 : 128;
            bgra[3] = 255;
        }
    engine->deliverFrame(frame);
    engine->queue().schedule(std::chrono::milliseconds(33), [weak] { composeTestPattern(weak); });
}

class MirrorSession : public ::testing::Test {
protected:
    MirrorSession() : MirrorSession(TestXServer::xvfb(640, 480), 640, 480) {}
    // `desktopScale`: the sender desktop's pixels per point, which the displays it adds take.
    MirrorSession(TestXServer started, int width, int height, double desktopScale = 1.0)
        : server(std::move(started)), painter(server.display(), width, height),
          road(server.display(), kPeer, [this] { return keyOf(receiverIdentity); },
               [display = server.display(), desktopScale](SenderSessionFactory::Dependencies& parts) {
                   parts.makePlatform = [display, desktopScale] {
                       return X11SenderPlatform::open(display, {}, {}, {}, [desktopScale] { return desktopScale; });
                   };
                   parts.installID = [] { return std::optional<std::string>("sender-install"); };
                   // A stand-in compositor feeds each engine the pattern on its own queue.
                   parts.workspace.engineStarted = [](const std::shared_ptr<WindowWorkspaceEngine>& engine) {
                       engine->queue().post([weak = std::weak_ptr<WindowWorkspaceEngine>(engine)] { composeTestPattern(weak); });
                   };
               }) {}

    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
    }
    // The controller starts from the stored settings, so a test stores its own first.
    void build() { road.build(); }

    // Dials the receiver; the device session it made, or nothing.
    std::shared_ptr<DeviceSession> connectTo(const LoopbackReceiverPeer& peer) {
        auto session = road.connect(peer.port());
        EXPECT_TRUE(session);
        return session;
    }
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) { return road.pump(done, limit); }

    static nlohmann::json hello(int pixelsWide = 2048, int pixelsHigh = 1536) {
        return {{"type", "hello"}, {"pixelsWide", pixelsWide}, {"pixelsHigh", pixelsHigh}, {"scale", 2},
                {"id", kPeer},     {"pv", 23},                 {"device", "Test tablet"}};
    }
    // The hello of a device of 640x480 points that shows window workspaces, announced at 2x: on this
    // desktop at scale 1 its canvas is 640x480.
    static nlohmann::json workspaceHello() {
        auto said = hello(1280, 960);
        said["ws"] = 2;
        return said;
    }
    // A Window-mode session to `peer`, once the receiver decodes the engine's square and the start is
    // logged; none when it never is.
    std::shared_ptr<DeviceSession> windowTo(const LoopbackReceiverPeer& peer, const LogWatch& log) {
        road.defaults.setString("mode", "window");
        build();
        auto session = connectTo(peer);
        if (!session) return nullptr;
        expectRedSquareDecoded(peer, log);
        if (HasFatalFailure() || !log.waitFor("workspace: Window mode started canvas=640x480 carrier=")) return nullptr;
        return session;
    }
    // The stages of start trace `id` (empty: the one begun in `out`) logged in `out`, in their order.
    static std::vector<std::string> tracedStages(const std::string& out, const std::string& mode, std::string& id) {
        std::vector<std::string> stages;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("startTrace id=");
            if (at == std::string::npos) continue;
            const std::string traced = line.substr(at + 14, 4);
            const std::string rest = line.substr(at + 18);
            if (id.empty() && rest.find(" stage=admitted ") != std::string::npos) id = traced;
            if (traced != id) continue;
            EXPECT_EQ(rest.rfind(" mode=" + mode + " stage=", 0), 0u) << line;
            const auto stage = rest.find(" stage=") + 7;
            stages.push_back(rest.substr(stage, rest.find(' ', stage) - stage));
        }
        return stages;
    }
    // The session's capture stream ends by itself with `why`, as a capture that lost its display does.
    static void endStreamByItself(const DeviceSession& session, std::string why) {
        auto* device = dynamic_cast<DeviceSessionSender*>(session.sender.get());
        ASSERT_NE(device, nullptr);
        device->session()->postThroughSelfBox([why = std::move(why)](SenderSession& s) {
            auto stream = s.captureStream();
            ASSERT_TRUE(stream);
            stream->stopCapture();
            s.handleCaptureStopped(stream, Error{why, 1});
        });
    }
    static bool anyRedAt(const LoopbackReceiverPeer& peer, int x, int y) { return testing::anyRedAt(peer.pictures(), x, y); }
    // The receiver decodes 640x480 pictures that show the red square at (200, 100) and no red at (400, 300).
    void expectRedSquareDecoded(const LoopbackReceiverPeer& peer, const LogWatch& log) {
        ASSERT_TRUE(pump([&] { return anyRedAt(peer, 232, 132); }))
            << "samples " << peer.samples() << ", pictures decoded " << peer.pictures().size() << ", control "
            << nlohmann::json(peer.controlTypes()).dump() << "\n"
            << log.since();
        EXPECT_EQ(peer.pictures().front()->width, 640);
        EXPECT_EQ(peer.pictures().front()->height, 480);
        EXPECT_FALSE(testing::redAt(*peer.pictures().back(), 400, 300));
    }

    TempHome home;
    TestXServer server;
    XPainter painter;
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road;
};

TEST_F(MirrorSession, TheReceiverDecodesThePaintedScreenAfterItsHelloAndAdmission) {
    painter.fill(200, 100, 64, 64, kRed);
    // The privacy shield hears of the welcome: the device, over a dial-back address, a remote session.
    std::vector<std::pair<std::string, bool>> welcomed;
    road.moreServices = [&](SenderController::Services& services) {
        services.deviceWelcomed = [&](const std::string& peer, bool remote) { welcomed.emplace_back(peer, remote); };
    };
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);

    expectRedSquareDecoded(peer, log);
    if (HasFatalFailure()) return;

    // The receiver heard, in order, the welcome, the invitation and the state of the committed capture.
    const std::vector<std::string> expected{"welcome",         "sessionInvite", "displayState",
                                            "displayModeState", "allowInputState", "videoState"};
    auto types = peer.controlTypes();
    auto next = types.begin();
    for (const auto& type : expected) {
        next = std::find(next, types.end(), type);
        ASSERT_NE(next, types.end()) << type << " missing or out of order in " << nlohmann::json(types).dump();
    }

    // The device session learned who it is talking to, that it was admitted and that its capture runs.
    ASSERT_TRUE(pump([&] { return session->status == "Mirroring to Test tablet (640\u00d7480)"; }, 5s)) << session->status;
    EXPECT_TRUE(session->authenticated);
    EXPECT_EQ(session->deviceID, std::optional<std::string>(kPeer));
    EXPECT_TRUE(session->invitationAdmitted);
    EXPECT_EQ(welcomed, (std::vector<std::pair<std::string, bool>>{{kPeer, true}}));
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(log.waitFor("capture started: 640x480 display "));
    EXPECT_TRUE(log.waitFor("startTrace id="));
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(MirrorSession, TheStreamingPageShowsTheStreamsSizeRateAndTheDevicesSyncAsTheSessionReportsThem) {
    build();
    // A hello that reports the device's preferences, with its audio/video offset.
    auto said = hello();
    said["inputMode"] = "direct";
    said["avSyncOffsetMs"] = -40;
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), said);
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->videoWidth > 0 && session->videoFPS > 0; })) << log.since();
    SettingsPage shown = streamingSettingsPage(*road.controller, 0);
    auto value = [&](const std::string& title) {
        const SettingsRow* row = pageRow(shown, title);
        return row ? row->value : "<no row " + title + ">";
    };
    EXPECT_EQ(value("Stream Resolution"), "640 \u00D7 480");
    EXPECT_EQ(value("Frame Rate"), std::to_string(session->videoFPS) + " fps");
    EXPECT_EQ(value("A/V Sync"), "-40 ms");
    EXPECT_EQ(value("Audio"), "Off") << "the device asked for no audio";
    EXPECT_EQ(value("Audio Streaming"), "Off");
}

TEST_F(MirrorSession, AMirrorStartAndItsResumeWriteTheSessionsTraceInOrder) {
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->capturePhase == CaptureLifecyclePhase::running; })) << log.since();
    ASSERT_TRUE(log.waitFor("stage=encoderReady")) << log.since();
    std::string id;
    EXPECT_EQ(tracedStages(log.since(), "mirror", id),
              (std::vector<std::string>{"admitted", "displayListed", "filterReady", "streamStarted", "captureCommitted",
                                        "encoderReady"}))
        << log.since();
    // Without the privacy shield no listing is asked for; the stream's start is timed.
    EXPECT_NE(log.since().find("startupStep: streamStart ms="), std::string::npos) << log.since();
    EXPECT_EQ(log.since().find("startupStep: shieldContent"), std::string::npos) << log.since();

    // A resume reports its steps against the same start.
    session->sender->pause();
    ASSERT_TRUE(pump([&] { return session->capturePhase == CaptureLifecyclePhase::paused; })) << log.since();
    LogWatch resumed;
    session->sender->resume();
    ASSERT_TRUE(pump([&] { return session->capturePhase == CaptureLifecyclePhase::running; })) << resumed.since();
    ASSERT_TRUE(resumed.waitFor("stage=encoderReady")) << resumed.since();
    EXPECT_EQ(tracedStages(resumed.since(), "mirror", id),
              (std::vector<std::string>{"displayListed", "filterReady", "streamStarted", "captureCommitted", "encoderReady"}))
        << resumed.since();
}

TEST_F(MirrorSession, AQualityChangeAndItsReturnRestartTheAdmittedSessionWithoutANewPrompt) {
    painter.fill(200, 100, 64, 64, kRed);
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto first = connectTo(peer);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pump([&] { return first->invitationAdmitted && peer.samples() > 0; })) << first->status;

    SenderController& controller = *road.controller;
    for (StreamQuality quality : {StreamQuality::fast, StreamQuality::best}) {
        const int before = peer.connections();
        auto previous = controller.session(first->id);
        controller.setQuality(quality);
        controller.restartIfStreamingSettingsChanged();
        auto next = controller.session(first->id);
        ASSERT_TRUE(next);
        EXPECT_NE(next, previous) << "the session was restarted";
        EXPECT_EQ(next->invitation.intent, SessionInvitationIntent::automatic);
        EXPECT_FALSE(next->awaitingLocalApproval);
        ASSERT_TRUE(pump([&] { return peer.connections() == before + 1 && next->invitationAdmitted; })) << next->status;
    }
    // Every invitation after the first one carries the automatic intent: the device is not asked again.
    std::vector<std::string> intents;
    for (const auto& message : peer.controlMessages())
        if (message.value("type", "") == "sessionInvite") intents.push_back(message.value("intent", ""));
    ASSERT_EQ(intents.size(), 3u) << nlohmann::json(intents).dump();
    EXPECT_EQ(intents[1], "automatic");
    EXPECT_EQ(intents[2], "automatic");
    EXPECT_EQ(controller.sessions().size(), 1u);
}

TEST_F(MirrorSession, WithVideoOffTheSessionRunsWithoutPictures) {
    road.defaults.setBool("videoEnabled", false);
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->status == "Video off \u2014 controls remain connected"; })) << session->status;
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    pump([] { return false; }, 500ms);
    EXPECT_EQ(peer.samples(), 0);
    nlohmann::json videoState;
    for (const auto& message : peer.controlMessages())
        if (message.value("type", "") == "videoState") videoState = message;
    EXPECT_EQ(videoState.value("enabled", true), false);
}

TEST_F(MirrorSession, AnExtendRequestWithVideoOffIsRefusedAndTheDeviceToldItsModeAgain) {
    road.defaults.setBool("videoEnabled", false);
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->invitationAdmitted && session->status == "Video off \u2014 controls remain connected"; }))
        << session->status;
    auto modeStates = [&] {
        size_t count = 0;
        for (const auto& message : peer.controlMessages()) count += message.value("type", "") == "displayModeState";
        return count;
    };
    auto told = [&](const char* type) {
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == type) return true;
        return false;
    };
    // The states a new session sends end with its video state: after it, the first mode state is in.
    ASSERT_TRUE(pump([&] { return told("videoState"); }));
    const size_t before = modeStates();
    ASSERT_GE(before, 1u);
    const int connections = peer.connections();

    road.controller->handleExplicitConnect(*session->target, CaptureMode::extend);
    EXPECT_EQ(session->displayModeNotice, std::optional<std::string>("Extend needs video. Turn video back on to extend onto this device."));
    ASSERT_TRUE(pump([&] { return modeStates() > before; })) << "the device is told its mode again";
    EXPECT_EQ(road.controller->session(session->id), session) << "the session goes on as it was";
    EXPECT_EQ(session->displayAssignment.mode, CaptureMode::mirror);
    EXPECT_EQ(peer.connections(), connections);
}

TEST_F(MirrorSession, TheMirroredPictureStaysWithinTheReceiversDecodeCeiling) {
    build();
    auto limited = hello();
    limited["maxEncodeWide"] = 320;
    limited["maxEncodeHigh"] = 320;
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), limited);
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    EXPECT_TRUE(log.waitFor("mirror stream capped at 320x240 by the receiver's decode ceiling 320x320"));
    ASSERT_TRUE(pump([&] { return !peer.pictures().empty(); })) << log.since();
    EXPECT_EQ(peer.pictures().front()->width, 320);
    EXPECT_EQ(peer.pictures().front()->height, 240);
}

TEST_F(MirrorSession, WindowModeCarriesTheComposedWorkspaceToTheReceiver) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), workspaceHello());
    LogWatch log;
    // The screen itself shows no red: the square the receiver decodes is the engine's.
    auto session = windowTo(peer, log);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session) << log.since();
    ASSERT_TRUE(pump([&] { return session->status == "Showing windows on Test tablet (640\u00d7480)"; }, 5s))
        << session->status;
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
}

TEST_F(MirrorSession, AWindowModeCarrierComesBackAfterVideoOffAndAfterACaptureLoss) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), workspaceHello());
    LogWatch log;
    auto session = windowTo(peer, log);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session) << log.since();
    ASSERT_TRUE(log.waitFor("stage=encoderReady")) << log.since();
    std::string trace;
    const std::vector<std::string> carrierStages{"filterReady", "streamStarted", "captureCommitted", "encoderReady"};
    std::vector<std::string> started{"admitted"};
    started.insert(started.end(), carrierStages.begin(), carrierStages.end());
    EXPECT_EQ(tracedStages(log.since(), "window", trace), started) << log.since();
    auto lastVideoState = [&] {
        nlohmann::json state;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "videoState") state = message;
        return state;
    };
    // Pictures arrive again after `mark`, and the carrier capture was started again to carry them.
    auto picturesFlowAgain = [&](const LogWatch& mark, const char* what) {
        const size_t before = peer.pictures().size();
        EXPECT_TRUE(pump([&] { return peer.pictures().size() > before + 3 && anyRedAt(peer, 232, 132); }, 30s))
            << what << ": samples " << peer.samples() << "\n" << mark.since();
        EXPECT_TRUE(mark.waitFor("capture started: 640x480 display ")) << what << "\n" << mark.since();
        EXPECT_EQ(mark.since().find("no display is available for Window mode"), std::string::npos) << mark.since();
        EXPECT_FALSE(session->failed) << session->status;
        EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    };

    // Video off keeps the session in Window mode; video on restarts its carrier.
    road.controller->setVideoEnabled(false, true);
    ASSERT_TRUE(pump([&] { return lastVideoState().value("enabled", true) == false; }, 10s)) << log.since();
    LogWatch videoOn;
    road.controller->setVideoEnabled(true, true);
    picturesFlowAgain(videoOn, "video on");
    if (HasFailure()) return;
    EXPECT_EQ(lastVideoState().value("enabled", false), true);
    ASSERT_TRUE(videoOn.waitFor("stage=encoderReady")) << videoOn.since();
    EXPECT_EQ(tracedStages(videoOn.since(), "window", trace), carrierStages) << "the restart reports to the start's trace";

    // The carrier stream ends by itself: capture recovery starts it again and the session goes on.
    LogWatch lost;
    endStreamByItself(*session, "the carrier display went away");
    ASSERT_TRUE(lost.waitFor("unexpected capture stream stop mode=window")) << lost.since();
    picturesFlowAgain(lost, "capture loss");
    EXPECT_TRUE(lost.waitFor("capture recovery attempt 1 succeeded mode=window")) << lost.since();
    EXPECT_EQ(road.controller->session(session->id), session);
}

// The same road on a server that can make displays (dummy-driver Xorg with one 1920x1080 monitor).
class DummyXorgSession : public MirrorSession {
protected:
    // A desktop at two pixels per point: the device's display takes two per point as well.
    DummyXorgSession() : MirrorSession(TestXServer::dummyXorg(1920, 1080), 1920, 1080, 2.0) {}

    // The monitors the server shows right of the main one.
    std::vector<MonitorDescription> besideMain() {
        std::vector<MonitorDescription> beside;
        auto listed = RandrMonitorList(server.display()).monitors();
        if (listed.ok())
            for (const auto& monitor : *listed)
                if (monitor.pixels.x >= 1920) beside.push_back(monitor);
        return beside;
    }
    // An Extend session to `peer`, once its display stands beside the main one; none when it never does.
    std::shared_ptr<DeviceSession> extendTo(LoopbackReceiverPeer& peer) {
        road.defaults.setString("mode", "extend");
        build();
        auto session = connectTo(peer);
        if (!session || !pump([&] { return !besideMain().empty(); })) return nullptr;
        return session;
    }
};

TEST_F(DummyXorgSession, TheDeviceGetsItsOwnDisplayWhosePicturesItDecodesUntilTheSessionStops) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello(2732, 2048));
    LogWatch log;
    auto session = extendTo(peer);
    ASSERT_TRUE(session) << log.since();

    // A 2732x2048 tablet at the automatic 16:10 shape: 1366x854 points, two pixels per point.
    const auto made = besideMain();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().pixels, (PixelRect{1920, 0, 2732, 1708}));

    // Drawn inside the new display: the receiver's pictures are the display's size and show it in place.
    XPainter extended(server.display(), 1920 + 2732, 1708, 0x000000);
    ASSERT_TRUE(extended.ok());
    extended.fill(1920 + 1000, 600, 128, 128, kRed);
    ASSERT_TRUE(pump([&] { return anyRedAt(peer, 1064, 664); }, 30s))
        << "samples " << peer.samples() << ", pictures decoded " << peer.pictures().size() << ", control "
        << nlohmann::json(peer.controlTypes()).dump() << "\n"
        << log.since();
    for (const auto& picture : peer.pictures()) {
        EXPECT_EQ(picture->width, 2732);
        EXPECT_EQ(picture->height, 1708);
    }
    EXPECT_FALSE(redAt(*peer.pictures().back(), 200, 200));
    ASSERT_TRUE(pump([&] { return session->status == "Extending to Test tablet (2732\u00d71708)"; }, 5s))
        << session->status;
    std::string trace;
    EXPECT_EQ(tracedStages(log.since(), "extend", trace),
              (std::vector<std::string>{"admitted", "displayCreated", "displayListed", "filterReady", "streamStarted",
                                        "captureCommitted", "encoderReady"}))
        << log.since();

    // The stop takes the display away and gives the framebuffer back.
    session->sender->stop();
    EXPECT_TRUE(pump(
        [&] { return besideMain().empty() && rootWindowSize(server.display()) == std::make_pair(1920, 1080); }, 5s));
}

TEST_F(DummyXorgSession, AReceiverThatResetsItsConnectionGetsTheSameDisplayBackOnTheNextOne) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello(2732, 2048));
    LogWatch log;
    auto session = extendTo(peer);
    ASSERT_TRUE(session) << log.since();
    const auto made = besideMain();
    XPainter extended(server.display(), 1920 + 2732, 1708, 0x000000);
    ASSERT_TRUE(extended.ok());
    extended.fill(1920 + 1000, 600, 128, 128, kRed);
    ASSERT_TRUE(pump([&] { return anyRedAt(peer, 1064, 664); }, 30s)) << log.since();

    peer.resetConnection();
    ASSERT_TRUE(log.waitFor(" reason=transportDropped")) << log.since();
    const size_t at = log.since().find(" reason=transportDropped");
    ASSERT_TRUE(pump([&] { return peer.connections() == 2; }, 10s)) << log.since();
    // Pictures of the same display arrive on the new connection.
    extended.fill(1920 + 200, 200, 128, 128, kRed);
    EXPECT_TRUE(pump([&] { return anyRedAt(peer, 264, 264); }, 30s)) << log.since();
    EXPECT_EQ(besideMain(), made) << "the same monitor";
    EXPECT_FALSE(session->failed) << session->status;
    const std::string after = log.since().substr(at);
    EXPECT_EQ(after.find("capture started:"), std::string::npos) << "the capture is kept\n" << after;
    EXPECT_EQ(after.find("virtual display created"), std::string::npos) << after;
}

TEST_F(DummyXorgSession, VideoOffMovesAnExtendingDeviceToMirrorWithoutItsDisplayAndVideoOnMirrors) {
    road.defaults.setString("mode", "extend");
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello(2732, 2048));
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->status == "Extending to Test tablet (2732\u00d71708)"; }, 30s))
        << session->status << "\n"
        << log.since();
    ASSERT_EQ(besideMain().size(), 1u);

    // Video off without keeping the mode: the device's own display goes before its video does.
    road.controller->setVideoEnabled(false, false);
    ASSERT_TRUE(pump([&] { return session->status == "Video off \u2014 controls remain connected"; }, 20s))
        << session->status << "\n"
        << log.since();
    EXPECT_TRUE(besideMain().empty());
    EXPECT_EQ(rootWindowSize(server.display()), std::make_pair(1920, 1080));
    EXPECT_TRUE(log.waitFor("capture started: 1920x1080 display "));
    // The setting turns once the session's answer reaches the main actor, which can be after its status.
    EXPECT_TRUE(pump([&] { return !road.controller->settings().videoEnabled; }, 5s));
    auto lastVideoState = [&] {
        nlohmann::json state;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == "videoState") state = message;
        return state;
    };
    ASSERT_TRUE(pump([&] { return lastVideoState().value("enabled", true) == false; }, 5s));
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);

    // Video on: the session mirrors the main display, whose painted square the receiver decodes.
    painter.fill(200, 100, 64, 64, kRed);
    const size_t before = peer.pictures().size();
    road.controller->setVideoEnabled(true, false);
    ASSERT_TRUE(pump([&] {
        const auto pictures = peer.pictures();
        return pictures.size() > before && pictures.back()->width == 1920 && redAt(*pictures.back(), 232, 132);
    }, 30s)) << "samples " << peer.samples() << "\n"
             << log.since();
    EXPECT_TRUE(besideMain().empty());
    EXPECT_EQ(lastVideoState().value("enabled", false), true);
}

TEST_F(DummyXorgSession, WithoutAPhysicalDisplayMirrorIsRefusedAndVideoOffKeepsTheDeviceExtended) {
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello(2732, 2048));
    LogWatch log;
    auto session = extendTo(peer);
    ASSERT_TRUE(session) << log.since();
    ASSERT_TRUE(pump([&] { return session->status == "Extending to Test tablet (2732\u00d71708)"; }, 30s))
        << session->status << "\n" << log.since();
    // The computer's own screen goes dark; the framebuffer keeps its size, so the device's display stays.
    const auto [wide, high] = rootWindowSize(server.display());
    xrandr(server.display(), {"--fb", std::to_string(wide) + "x" + std::to_string(high), "--output", "DUMMY0", "--off"});
    const int connections = peer.connections();
    const nlohmann::json unavailable = {{"type", "mirrorUnavailable"}, {"reason", "noUsablePhysicalDisplay"}};
    auto offers = [&] {
        const auto messages = peer.controlMessages();
        return std::count(messages.begin(), messages.end(), unavailable);
    };

    // Nothing could be mirrored: the device's Mirror request is refused and it hears why.
    road.controller->handleExplicitConnect(*session->target, CaptureMode::mirror);
    EXPECT_EQ(session->displayModeNotice,
              std::optional<std::string>("Mirror needs an active physical display. This device keeps its current mode."));
    EXPECT_TRUE(log.waitFor("routeDebug: rejected " + session->id + " mode request \u2014 noPhysicalDisplay"));
    ASSERT_TRUE(pump([&] { return offers() == 1; }, 10s)) << nlohmann::json(peer.controlTypes()).dump();
    EXPECT_EQ(road.controller->session(session->id), session) << "the session goes on as it was";
    EXPECT_EQ(session->displayAssignment.mode, CaptureMode::extend);

    // Video off moves nobody to a Mirror with nothing to show: the Extend session turns its video off.
    LogWatch off;
    road.controller->setVideoEnabled(false, false);
    ASSERT_TRUE(pump([&] { return session->status == "Video off \u2014 controls remain connected"; }, 20s))
        << session->status << "\n" << off.since();
    EXPECT_TRUE(pump([&] { return !road.controller->settings().videoEnabled; }, 5s));
    EXPECT_EQ(road.controller->session(session->id), session);
    EXPECT_EQ(session->displayAssignment.mode, CaptureMode::extend);
    EXPECT_EQ(off.since().find("capture started:"), std::string::npos) << off.since();
    EXPECT_EQ(peer.connections(), connections);
}

TEST_F(DummyXorgSession, AMirrorRecoveryKeepsTheDisplayItShowedWhenItStopsBeingMain) {
    // Monitor B stands right of the dummy output's monitor A, which is main and shows the red square.
    xrandr(server.display(), {"--fb", "3840x1080"});
    xrandr(server.display(), {"--setmonitor", "B", "1920/508x1080/286+1920+0", "none"});
    painter.fill(200, 100, 64, 64, kRed);
    LogWatch log;
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return anyRedAt(peer, 232, 132); }, 30s)) << log.since();
    ASSERT_TRUE(log.waitFor("displayDebug: mirrorSelection name=")) << log.since();
    const auto afterStart = log.since();
    const std::string resolvedLine = "displayDebug: resolvedDisplayID=";
    const auto resolved = afterStart.find(resolvedLine);
    ASSERT_NE(resolved, std::string::npos) << afterStart;
    const size_t from = resolved + resolvedLine.size();
    const std::string shown = afterStart.substr(from, afterStart.find('\n', from) - from);

    // A stops being the main display (the desktop now lists B first), then the stream of A ends by itself.
    xrandr(server.display(), {"--output", "DUMMY0", "--noprimary"});
    LogWatch lost;
    endStreamByItself(*session, "the stream ended");
    ASSERT_TRUE(lost.waitFor("capture recovery attempt 1 succeeded mode=mirror")) << lost.since();

    // The recovery captured A again and logged its selection, line by line in order.
    const std::string out = lost.since();
    size_t at = 0;
    for (const std::string& line : {std::string("displayDebug: mirrorSelection name="), std::string("displayDebug: persistentID="),
                                    "displayDebug: resolvedDisplayID=" + shown + "\n",
                                    std::string("displayDebug: logicalSize=1920x1080\n"),
                                    std::string("displayDebug: pixelSize=1920x1080\n"), std::string("displayDebug: main=false\n"),
                                    std::string("displayDebug: captureSize=1920x1080\n"), "capture started: 1920x1080 display " + shown}) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << out;
    }
    EXPECT_EQ(out.find(" is gone"), std::string::npos) << out;
    // What is painted on A now reaches the receiver.
    const size_t before = peer.pictures().size();
    painter.fill(600, 400, 64, 64, kRed);
    EXPECT_TRUE(pump([&] {
        const auto pictures = peer.pictures();
        return std::any_of(pictures.begin() + std::min(before, pictures.size()), pictures.end(),
                           [](const auto& picture) { return redAt(*picture, 632, 432); });
    }, 30s)) << "the receiver sees A again: " << peer.pictures().size() << " pictures, " << before << " before";
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
}

TEST_F(DummyXorgSession, MirrorWithoutAUsableDisplayTellsTheDeviceAndResumesWhenOneReturns) {
    xrandr(server.display(), {"--output", "DUMMY0", "--off"});
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);

    const nlohmann::json unavailable = {{"type", "mirrorUnavailable"}, {"reason", "noUsablePhysicalDisplay"}};
    auto offers = [&] {
        const auto messages = peer.controlMessages();
        return std::count(messages.begin(), messages.end(), unavailable);
    };
    // Nothing can be mirrored: after the readiness wait the device hears so, and no picture is sent.
    ASSERT_TRUE(pump([&] { return offers() > 0; }, 20s)) << nlohmann::json(peer.controlTypes()).dump() << "\n"
                                                         << log.since();
    EXPECT_EQ(peer.samples(), 0);

    // The display comes back within the offer's time: Mirror starts and its pictures arrive.
    xrandr(server.display(), {"--output", "DUMMY0", "--auto"});
    painter.fill(200, 100, 64, 64, kRed);
    ASSERT_TRUE(pump([&] { return anyRedAt(peer, 232, 132); }, 30s))
        << "samples " << peer.samples() << "\n"
        << log.since();
    EXPECT_EQ(offers(), 1);
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
}

// A desktop whose one mode refreshes at `desktopHz`, and what the receiver states it shows (none: it
// says nothing of its refresh). Under adaptive streaming the mirrored display's refresh is the
// source's: a 50 Hz desktop streams at 50 instead of an assumed 60, and a 120 Hz desktop to a receiver
// stating 120 goes past 60.
struct DesktopRefresh {
    const char* name;
    int desktopHz;
    std::optional<int> receiverHz;
    int lowestFPS, highestFPS;
};
void PrintTo(const DesktopRefresh& c, std::ostream* out) { *out << c.name; }

class DesktopAtRefresh : public MirrorSession, public ::testing::WithParamInterface<DesktopRefresh> {
protected:
    DesktopAtRefresh() : MirrorSession(TestXServer::dummyXorgAt(960, 540, GetParam().desktopHz), 960, 540) {}
};

TEST_P(DesktopAtRefresh, AdaptiveStreamingStreamsAtTheMirroredDisplaysRefresh) {
    road.defaults.setBool("adaptiveAutomaticBeta", true);
    road.defaults.setString("mode", "mirror");
    build();
    auto said = hello();
    if (GetParam().receiverHz) {
        said["effHz"] = *GetParam().receiverHz;
        said["maxFPS"] = *GetParam().receiverHz;
        said["adaptiveTelemetry"] = 1;
    }
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), said);
    LogWatch log;
    auto session = connectTo(peer);
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->videoFPS > 0 && peer.samples() > 0; })) << log.since();
    EXPECT_GE(session->videoFPS, GetParam().lowestFPS) << log.since();
    EXPECT_LE(session->videoFPS, GetParam().highestFPS) << log.since();
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopAtRefresh,
                         ::testing::Values(DesktopRefresh{"FiftyHertz", 50, std::nullopt, 50, 50},
                                           DesktopRefresh{"HundredTwentyHertzToA120HzReceiver", 120, 120, 61, 120}),
                         [](const ::testing::TestParamInfo<DesktopRefresh>& info) { return info.param.name; });

}  // namespace
}  // namespace velkora::testing
