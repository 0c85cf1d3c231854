// The program's two roles on loopback over QUIC: a device session made the way the program makes it
// mirrors a private X server and dials the receiver role (as the program builds it) by the device's
// transport preference and what the device said of QUIC; the receiver decodes the painted picture.
#include <gtest/gtest.h>

#include <chrono>

#include "QUICRoadFixture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(QUICRoad, ADeviceThatReportedQUICIsDialledOverQUICAndItsReceiverDecodesThePaintedScreen) {
    painter.fill(200, 100, 64, 64, kRed);
    sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
    const uint16_t port = quicPort();
    ASSERT_NE(port, 0);
    sender.build();
    LogWatch log;
    auto session = sender.connect(port);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" route=tcp protocol=quic preference=auto"))
        << log.since();
    // The receiver's automatic allow admits the session's invitation.

    ASSERT_TRUE(sender.pump([&] { return receiverShowsRedAt(232, 132); }))
        << "pictures decoded " << receiver.video.pictures->pictures().size() << "\n"
        << log.since();
    EXPECT_EQ(receiver.video.pictures->pictures().front()->width, 640);
    EXPECT_EQ(receiver.video.pictures->pictures().front()->height, 480);
    EXPECT_TRUE(log.waitFor("connectDebug: protocol=quic peer="));
    EXPECT_TRUE(sender.pump([&] { return session->invitationAdmitted && session->capturePhase == CaptureLifecyclePhase::running; }));
    // The session outlives the QUIC dial's deadline for the application handshake.
    sender.pump([] { return false; }, 10s);
    EXPECT_EQ(log.since().find("quic: failure class"), std::string::npos) << log.since();
    const size_t before = receiver.video.pictures->pictures().size();
    painter.fill(300, 300, 32, 32, kRed);
    EXPECT_TRUE(sender.pump([&] { return receiverShowsRedAt(316, 316); })) << receiver.video.pictures->pictures().size() - before;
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
    const uint16_t port = receiver.port();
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
    // The sender gives the session up: it leaves the controller's list.
    EXPECT_TRUE(sender.pump([&] { return sender.controller->session(sender.key()) == nullptr; })) << session->status;
    sender.pump([] { return false; }, 1s);
    EXPECT_FALSE(receiverHasSession());
    EXPECT_EQ(log.since().find(" route=tcp protocol=tcp"), std::string::npos) << log.since();
}

INSTANTIATE_TEST_SUITE_P(
    QUICRoad, StoredPreference,
    ::testing::Values(
        PreferenceCase{"tcp", 1, " route=tcp protocol=tcp preference=tcp", true},
        PreferenceCase{"quic", std::nullopt,
                       "connectDebug: explicit QUIC unavailable peer=receiver-1 reason=this device has not reported QUIC support",
                       false},
        PreferenceCase{"quic", 2,
                       "connectDebug: explicit QUIC unavailable peer=receiver-1 reason=this device's QUIC version is not compatible",
                       false}));

}  // namespace
}  // namespace velkora::testing
