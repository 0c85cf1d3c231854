// The receiver role as the program builds it (its listeners, media pipeline and session admission)
// against a device session made the way the program makes it: the sender dials over pinned TLS on
// loopback, the receiver admits or refuses its invitation, and an admitted session's capture of a
// private X server reaches the receiver's video output.
#include <gtest/gtest.h>

#include <chrono>

#include "ReceiverRoleOnLoopback.h"
#include "devices/consent/PeerPolicyStore.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
constexpr const char* kReceiverID = ReceiverRoleOnLoopback::kReceiverID;
constexpr char kSenderID[] = "sender-1";

class ProgramSenderAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        ASSERT_TRUE(receiver.trust.setPin(kSenderID, keyOf(sender.identity), "Ada's laptop", false));
    }

    // The program's sender controller, dialling the receiver as an explicit connect.
    std::shared_ptr<DeviceSession> connectSender() {
        sender.build();
        const uint16_t port = receiver.port();
        EXPECT_NE(port, 0);
        auto session = sender.connect(port);
        EXPECT_TRUE(session);
        return session;
    }

    bool receiverShowsRed(int x, int y) const { return anyRedAt(receiver.video.pictures->pictures(), x, y); }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ProgramSender sender{server.display(), kReceiverID, [this] { return receiver.key(); }};
    // After the sender: it stops while the main actor it runs on is there.
    ReceiverRoleOnLoopback receiver{sender.main};
};

TEST_F(ProgramSenderAdmission, TheLocalUsersAllowAdmitsTheSessionAndItsCaptureReachesTheReceiver) {
    receiver.defaults.setBool("incomingSessionAutomaticallyAllow", false);
    painter.fill(200, 100, 64, 64, kRed);
    receiver.start();
    LogWatch log;
    auto session = connectSender();
    ASSERT_TRUE(session);

    // No policy, automatic allow off, a person's connect: the receiver asks its user and the sender waits.
    ASSERT_TRUE(receiver.pump([&] { return receiver.receiver().pendingSessionApproval().has_value(); })) << log.since();
    const auto approval = *receiver.receiver().pendingSessionApproval();
    EXPECT_EQ(approval.peerID, kSenderID);
    EXPECT_EQ(approval.peerName, "Ada's laptop");
    EXPECT_EQ(approval.id, session->invitation.id);
    receiver.pump([] { return false; }, 300ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(receiver.video.pictures->pictures().empty()) << "no media before admission";

    receiver.receiver().answerSessionInvite(approval.id, ReceiverApprovalDecision::allowPermanently);
    ASSERT_TRUE(receiver.pump([&] { return receiverShowsRed(232, 132); }, 30s))
        << "pictures " << receiver.video.pictures->pictures().size() << "\n"
        << log.since();
    EXPECT_TRUE(session->invitationAdmitted);
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_FALSE(receiver.receiver().pendingSessionApproval().has_value());
    EXPECT_EQ(peerpolicy::incomingSessionPolicy(receiver.defaults, kSenderID), IncomingSessionPeerPolicy::alwaysAllow);
    EXPECT_TRUE(log.waitFor(" initiator=sender intent=manual decision=askUser"));
}

TEST_F(ProgramSenderAdmission, ABlockedSenderIsRefusedAndNeverCaptures) {
    peerpolicy::storeIncomingSessionPolicy(receiver.defaults, kSenderID, IncomingSessionPeerPolicy::blocked);
    receiver.start();
    LogWatch log;
    auto session = connectSender();
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" initiator=sender intent=manual decision=block")) << log.since();
    // The sender hears the answer before its connection closes (the receiver's own "response" line says
    // "result=blocked" too, a moment earlier).
    const auto refusal = [&] {
        const std::string text = log.since();
        const auto at = text.find("sessionInvite: refused id=");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    ASSERT_TRUE(receiver.pump([&] { return !refusal().empty(); })) << log.since();
    EXPECT_NE(refusal().find(" result=blocked"), std::string::npos) << refusal();
    receiver.pump([] { return false; }, 500ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(receiver.video.pictures->pictures().empty());
}

}  // namespace
}  // namespace velkora::testing
