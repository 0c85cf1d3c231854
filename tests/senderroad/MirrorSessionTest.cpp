// A device session made the way the program makes it: the sender controller connects to a receiver on
// loopback over pinned TLS, the receiver's hello is accepted and its session admitted, the session mirrors
// a private X server, and the receiver decodes the painted picture from the frames it reads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoopbackReceiverPeer.h"
#include "app/SenderSessionFactory.h"
#include "devices/SenderController.h"
#include "receiver/ReceiverController.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Runs the sender controller, its session factory and a loopback receiver together in one process.
// SetUp prepares the factory, build() makes the controller, connect() starts an attempt, and
// pump() drains the main actor until a condition over the session or the peer holds. Nothing on
// the main actor moves unless pump() runs, so every wait for the session goes through it. TearDown
// takes the pieces apart in the opposite direction while still draining.
constexpr uint32_t kRed = 0xff0000;
constexpr char kPeer[] = "receiver-1";

class MirrorSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        MainActor::install(&main);
        SenderSessionFactory::Dependencies parts;
        // The display name is copied into the closure, so making the backends later does not go
        // back to the fixture's server.
        parts.makeBackends = [display = server.display()] { return SenderBackends::forX11Display(display, {}); };
        parts.defaults = &defaults;
        parts.privacyGate = &privacy;
        parts.tlsFor = [this](const std::string& peer) -> std::optional<TLSSessionConfig> {
            // A peer other than kPeer gets neither a TLS configuration here nor a pinned key
            // below.
            if (peer != kPeer) return std::nullopt;
            return TLSSessionConfig{{senderIdentity}, keyOf(receiverIdentity), peer};
        };
        parts.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
            if (peer != kPeer) return std::nullopt;
            return keyOf(receiverIdentity);
        };
        parts.hostUserName = [] { return std::optional<std::string>("Ada Lovelace"); };
        // The parts are moved into the factory, so each of them has to be set before this line.
        factory = std::make_unique<SenderSessionFactory>(std::move(parts));
    }
    // The controller starts from the stored settings, so a test stores its own first.
    void build() {
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& request, SenderReports reports) {
            return factory->make(request, std::move(reports));
        };
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, std::move(services));
    }
    void TearDown() override {
        // A test that fails before build() leaves no controller, and one that fails before
        // connecting leaves no session; both cases skip the stop.
        if (auto session = controller ? controller->session(key()) : nullptr; session && session->sender) {
            session->sender->stop();
            // A condition that never holds turns pump() into a fixed wait. Here it gives the work
            // that follows stop() 200 ms to run while the controller still exists.
            pump([] { return false; }, 200ms);
        }
        controller.reset();
        pump([] { return false; }, 100ms);
        // Uninstalled last, after the controller is gone and the queue has been drained once more.
        // `main` is a member of this fixture, so leaving it installed would leave a dangling
        // pointer for the next test.
        MainActor::install(nullptr);
    }

    std::string key() const { return "remote:" + std::string(kPeer); }

    bool connect(uint16_t port) {
        // The attempt and the auto-connect policy use the same key, "install:receiver-1", while
        // the session is later found under key(), "remote:receiver-1".
        SenderController::ConnectAttempt request{RemoteCallbackTarget{kPeer, "127.0.0.1", port}, "install:" + std::string(kPeer),
                                                 controller->autoConnectPolicy().replaceAttempt("install:" + std::string(kPeer))};
        request.explicitConnect = true;
        return controller->connect(request);
    }

    // Runs the main actor while the sender, the capture and the receiver work on their own queues.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Draining comes before the check, so the condition sees what the main actor has just
            // done. The sleep leaves the other threads time to produce more.
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                {"id", kPeer},     {"pv", 23},           {"device", "Test tablet"}};
    }

    // A red picture in NV12: low luma, high Cr.
    static bool redAt(const DecodedPicture& picture, int x, int y) {
        const uint8_t luma = picture.lumaRow(y)[x];
        // NV12 keeps one interleaved Cb, Cr pair for two neighbouring columns, with Cr second. For
        // x = 232 this reads byte 233, and x = 233 gives the same byte.
        const uint8_t cr = picture.chromaRow(y)[(x / 2) * 2 + 1];
        // Pure red in limited range has a luma of about 63 or 81, depending on the colour matrix,
        // and a Cr of 240. The bounds leave room for either matrix and for coding loss.
        return luma < 110 && cr > 200;
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ManualScheduler main;
    MemoryDefaults defaults;
    PrivacyGate privacy{ScreenPrivacy::unlocked};
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    std::unique_ptr<SenderSessionFactory> factory;
    // Declared last so that it is destroyed before the factory, the scheduler and the defaults it
    // was given.
    std::unique_ptr<SenderController> controller;
};

TEST_F(MirrorSession, TheReceiverDecodesThePaintedScreenAfterItsHelloAndAdmission) {
    // The square covers x 200 to 263 and y 100 to 163, so (232, 132) lies at its centre and (400,
    // 300) well outside it.
    painter.fill(200, 100, 64, 64, kRed);
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(senderIdentity), hello());
    LogWatch log;
    ASSERT_TRUE(connect(peer.port()));
    auto session = controller->session(key());
    ASSERT_TRUE(session);

    ASSERT_TRUE(pump([&] {
        for (const auto& picture : peer.pictures())
            if (redAt(*picture, 232, 132)) return true;
        return false;
    })) << "samples " << peer.samples() << ", pictures decoded " << peer.pictures().size() << ", control "
         << nlohmann::json(peer.controlTypes()).dump() << "\n"
         << log.since();
    EXPECT_EQ(peer.pictures().front()->width, 640);
    EXPECT_EQ(peer.pictures().front()->height, 480);
    EXPECT_FALSE(redAt(*peer.pictures().back(), 400, 300));

    // The receiver heard, in order, the welcome, the invitation and the state of the committed capture.
    const std::vector<std::string> expected{"welcome",         "sessionInvite", "displayState",
                                            "displayModeState", "allowInputState", "videoState"};
    // A copy, so the iterators below stay valid while the peer goes on receiving.
    auto types = peer.controlTypes();
    auto next = types.begin();
    for (const auto& type : expected) {
        // The search resumes at the previous match, so other messages may lie between two expected
        // ones but their order must hold. Starting on the match itself is harmless because the
        // expected names all differ.
        next = std::find(next, types.end(), type);
        ASSERT_NE(next, types.end()) << type << " missing or out of order in " << nlohmann::json(types).dump();
    }

    // The device session learned who it is talking to, that it was admitted and that its capture runs.
    ASSERT_TRUE(pump([&] { return session->status == "Mirroring to Test tablet (640\u00d7480)"; }, 5s)) << session->status;
    EXPECT_TRUE(session->authenticated);
    EXPECT_EQ(session->deviceID, std::optional<std::string>(kPeer));
    EXPECT_TRUE(session->invitationAdmitted);
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(log.waitFor("capture started: 640x480 display "));
    EXPECT_TRUE(log.waitFor("startTrace id="));
    // A single connection shows that the session did not get here through a reconnect.
    EXPECT_EQ(peer.connections(), 1);
}

TEST_F(MirrorSession, WithVideoOffTheSessionRunsWithoutPictures) {
    defaults.setBool("videoEnabled", false);
    build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(senderIdentity), hello());
    ASSERT_TRUE(connect(peer.port()));
    auto session = controller->session(key());
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return session->status == "Video off \u2014 controls remain connected"; })) << session->status;
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    // Waits the full half second, so that a stray sample would have time to arrive before the
    // count is checked.
    pump([] { return false; }, 500ms);
    EXPECT_EQ(peer.samples(), 0);
    nlohmann::json videoState;
    // Keeps the last videoState the peer received, which is the one that counts if several came.
    for (const auto& message : peer.controlMessages())
        if (message.value("type", "") == "videoState") videoState = message;
    // The default is true, so a message that lacks "enabled" fails the check too.
    EXPECT_EQ(videoState.value("enabled", true), false);
}

}  // namespace
}  // namespace velkora::testing
