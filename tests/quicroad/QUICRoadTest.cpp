// The program's two roles on loopback over QUIC: a device session made the way the program makes it
// mirrors a private X server and dials the receiver role (as the program builds it) by the device's
// transport preference and what the device said of QUIC; the receiver decodes the painted picture.
#include <gtest/gtest.h>

#include <chrono>

#include "receiver/ReceiverRoleSession.h"
#include "receiversession/ReceiverHarness.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/RecordingVideoOutput.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "transport/TransportProtocolSelector.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
// The receiver role's install identifier: the name it is paired under and the "id" of its hello.
constexpr char kPeer[] = "11111111-2222-3333-4444-555555555555";
constexpr char kSenderPeer[] = "sender-1";

class QUICRoad : public ::testing::Test {
protected:
    QUICRoad()
        : server(TestXServer::xvfb(640, 480)), painter(server.display(), 640, 480),
          sender(server.display(), kPeer, [this] { return keyOf(receiverSide.trust.identity()); }) {}

    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        ASSERT_TRUE(receiverSide.trust.setPin(kSenderPeer, keyOf(sender.identity), "Sender", false));
    }
    void TearDown() override {
        if (!receiverRole) return;
        bool stopped = false;
        receiverRole->stop([&] { stopped = true; });
        sender.pump([&] { return stopped; }, 5s);
        receiverQueue->sync([] {});
    }

    // The receiver role as the program starts it, on queues of its own and the program's main actor.
    void startReceiver() {
        auto services = receiverSide.services();
        services.queue = receiverQueue;
        services.main = &sender.main;
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        receiverRole = ReceiverRoleSession::start(receiverSide.settings(), services, media);
    }
    template <class Read>
    auto onReceiverQueue(Read read) {
        decltype(read()) value{};
        receiverQueue->sync([&] { value = read(); });
        return value;
    }
    // The port the receiver listens on for QUIC (`quic`) or for TLS over TCP, once it does.
    uint16_t receiverPort(bool quic = true) {
        uint16_t port = 0;
        sender.pump([&] {
            port = onReceiverQueue([&] {
                auto& listeners = receiverRole->receiver()->mediaListeners();
                return quic ? listeners.quicPort() : listeners.tlsPort();
            });
            return port != 0;
        });
        return port;
    }
    bool receiverHasSession() {
        return onReceiverQueue([&] { return receiverRole->receiver()->pipeline().connection() != nullptr; });
    }

    // Until the receiver answers invitations itself: the receiver admits the session it is connected to
    // and tells the sender so, as an accepted invitation does.
    void admitOnReceiver() {
        ASSERT_TRUE(sender.pump([&] {
            return onReceiverQueue([&] {
                return receiverRole->receiver()->pipeline().sessionState().phase == ReceiverSessionPhase::connected;
            });
        }));
        receiverQueue->sync([&] {
            auto receiver = receiverRole->receiver();
            receiver->connectionReset().admission.admitted = true;
            receiver->mediaAdmission()->setAdmitted(true);
            receiver->control().send(nlohmann::ordered_json{
                {"type", "sessionInviteResponse"}, {"id", sender.invitationID}, {"result", "accepted"}});
        });
    }
    bool receiverShowsRedAt(int x, int y) const { return anyRedAt(video.sink->pictures(), x, y); }

    TempHome home;
    TestXServer server;
    XPainter painter;
    ReceiverHarness receiverSide;
    ProgramSender sender;
    std::shared_ptr<SerialQueue> receiverQueue = std::make_shared<SerialQueue>("test.receiver.video");
    RecordingVideoOutput video;
    std::shared_ptr<ReceiverRoleSession> receiverRole;
};

TEST_F(QUICRoad, ADeviceThatReportedQUICIsDialledOverQUICAndItsReceiverDecodesThePaintedScreen) {
    painter.fill(200, 100, 64, 64, kRed);
    sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
    startReceiver();
    const uint16_t port = receiverPort();
    ASSERT_NE(port, 0);
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" route=tcp protocol=quic preference=auto"))
        << log.since();
    admitOnReceiver();

    ASSERT_TRUE(sender.pump([&] { return receiverShowsRedAt(232, 132); }))
        << "pictures decoded " << video.sink->pictures().size() << "\n"
        << log.since();
    EXPECT_EQ(video.sink->pictures().front()->width, 640);
    EXPECT_EQ(video.sink->pictures().front()->height, 480);
    EXPECT_TRUE(log.waitFor("connectDebug: protocol=quic peer="));
    EXPECT_TRUE(sender.pump([&] { return session->invitationAdmitted && session->capturePhase == CaptureLifecyclePhase::running; }));
    // The session outlives the QUIC dial's deadline for the application handshake.
    sender.pump([] { return false; }, 10s);
    EXPECT_EQ(log.since().find("quic: failure class"), std::string::npos) << log.since();
    const size_t before = video.sink->pictures().size();
    painter.fill(300, 300, 32, 32, kRed);
    EXPECT_TRUE(sender.pump([&] { return receiverShowsRedAt(316, 316); })) << video.sink->pictures().size() - before;
}

// The device's stored transport preference is read for each session: an explicit preference is kept to
// whatever the device said of QUIC, and one that cannot be met ends the session without a TCP dial.
struct PreferenceCase {
    std::string preference;
    std::optional<int64_t> capability;  // the stored "quicCapability.v1." memo
    std::string logLine;
    bool connects;  // over TLS on TCP; otherwise the session is reported gone
};

class StoredPreference : public QUICRoad, public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(StoredPreference, DecidesTheDial) {
    const PreferenceCase& c = GetParam();
    sender.defaults.setString(kTransportPreferencePrefix + std::string(kPeer), c.preference);
    if (c.capability) sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), *c.capability);
    startReceiver();
    const uint16_t port = receiverPort(/*quic=*/false);
    ASSERT_NE(port, 0);
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(c.logLine)) << log.since();
    if (c.connects) {
        EXPECT_TRUE(sender.pump([&] { return session->authenticated; })) << log.since();
        EXPECT_TRUE(log.waitFor("connectDebug: protocol=tcp peer="));
        EXPECT_TRUE(receiverHasSession());
        return;
    }
    EXPECT_TRUE(sender.pump([&] { return session->failed; })) << session->status;
    sender.pump([] { return false; }, 1s);
    EXPECT_FALSE(receiverHasSession());
    EXPECT_EQ(log.since().find(" route=tcp protocol=tcp"), std::string::npos) << log.since();
}

INSTANTIATE_TEST_SUITE_P(
    QUICRoad, StoredPreference,
    ::testing::Values(
        PreferenceCase{"tcp", 1, " route=tcp protocol=tcp preference=tcp", true},
        PreferenceCase{"quic", std::nullopt,
                       "connectDebug: explicit QUIC unavailable peer=11111111\u2026 reason=this device has not reported QUIC support",
                       false},
        PreferenceCase{"quic", 2,
                       "connectDebug: explicit QUIC unavailable peer=11111111\u2026 reason=this device's QUIC version is not compatible",
                       false}));

}  // namespace
}  // namespace velkora::testing
