// A Mirror session whose device needs this computer's owner to approve it: the receiver says hello and
// accepts the invitation, nothing is captured while the owner has not answered, and after the approval the
// receiver decodes the screen's picture and is offered the screen to mirror by its UUID.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "LoopbackReceiverPeer.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kApprovalRed = 0xff0000;
constexpr char kApprovalPeer[] = "receiver-1";

struct OwnerApproval : ::testing::Test {
    OwnerApproval()
        : server(TestXServer::xvfb(640, 480)), painter(server.display(), 640, 480),
          road(server.display(), kApprovalPeer, [this] { return keyOf(receiverIdentity); }, [](SenderSessionFactory::Dependencies& parts) {
              parts.installID = [] { return std::optional<std::string>("sender-install"); };
          }) {}
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
    }
    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                {"id", kApprovalPeer},     {"pv", 23},           {"device", "Test tablet"}};
    }
    static std::vector<nlohmann::json> ofType(const LoopbackReceiverPeer& peer, const std::string& type) {
        std::vector<nlohmann::json> out;
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == type) out.push_back(message);
        return out;
    }

    TempHome home;
    TestXServer server;
    XPainter painter;
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road;
};

TEST_F(OwnerApproval, TheApprovedDeviceDecodesTheScreenAndIsOfferedItByUUID) {
    painter.fill(200, 100, 64, 64, kApprovalRed);
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    LogWatch log;
    auto session = road.connect(peer.port(), /*needsApproval=*/true);
    ASSERT_TRUE(session);

    // The device is invited and accepts; the session still waits for the owner.
    ASSERT_TRUE(road.pump([&] { return !ofType(peer, "sessionInvite").empty(); })) << log.since();
    EXPECT_EQ(ofType(peer, "sessionInvite").front()["awaitingSender"], true);
    road.pump([] { return false; }, 1500ms);
    EXPECT_TRUE(peer.pictures().empty()) << "nothing is captured before the owner approves";
    EXPECT_TRUE(ofType(peer, "mirrorDisplayState").empty());
    EXPECT_FALSE(session->invitationAdmitted);

    session->sender->resolveSenderApproval(true);
    ASSERT_TRUE(road.pump([&] { return anyRedAt(peer.pictures(), 232, 132); }))
        << "pictures decoded " << peer.pictures().size() << ", control " << nlohmann::json(peer.controlTypes()).dump()
        << "\n" << log.since();
    EXPECT_FALSE(redAt(*peer.pictures().back(), 400, 300));
    EXPECT_TRUE(session->invitationAdmitted);
    const auto invites = ofType(peer, "sessionInvite");
    ASSERT_GE(invites.size(), 2u);
    EXPECT_EQ(invites.back()["awaitingSender"], false);

    // The screen to mirror, named by its UUID; nothing is chosen yet.
    ASSERT_TRUE(road.pump([&] { return !ofType(peer, "mirrorDisplayState").empty(); }, 5s));
    const auto state = ofType(peer, "mirrorDisplayState").front();
    EXPECT_FALSE(state.contains("selectedUUID"));
    ASSERT_EQ(state["displays"].size(), 1u);
    const auto& display = state["displays"][0];
    EXPECT_EQ(display["uuid"].get<std::string>().size(), 36u);
    EXPECT_EQ(display["isMain"], true);
    EXPECT_EQ(display["pixelWidth"], 640);
    EXPECT_EQ(display["pixelHeight"], 480);
    EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace velkora::testing
