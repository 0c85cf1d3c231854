// The receiver role as the program builds it (its listeners, media pipeline and session admission)
// against a device session made the way the program makes it: the sender dials over pinned TLS on
// loopback, the receiver admits or refuses its invitation, and an admitted session's capture of a
// private X server reaches the receiver's video output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/SenderSessionFactory.h"
#include "ReceiverRoleOnLoopback.h"
#include "devices/PeerPolicyStore.h"
#include "devices/SenderController.h"
#include "receiver/ReceiverController.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TestXServer.h"
#include "support/TlsTestIdentities.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
constexpr const char* kReceiverID = ReceiverRoleOnLoopback::kReceiverID;
constexpr char kSenderID[] = "sender-1";

// A red picture in NV12: low luma, high Cr.
bool redAt(const DecodedPicture& picture, int x, int y) {
    // NV12 keeps Cb and Cr interleaved at half width, so x is rounded down to its pair and the odd
    // byte is Cr: 232 and 233 both read byte 233. Pure red in video range has a luma of about 63
    // to 81 and a Cr of about 240, so the limits leave room for encoding loss.
    const uint8_t luma = picture.lumaRow(y)[x];
    const uint8_t cr = picture.chromaRow(y)[(x / 2) * 2 + 1];
    return luma < 110 && cr > 200;
}

// Both ends live in this process and share one manual scheduler, so the tests wait by pumping the
// receiver until a condition holds or time runs out.
class ProgramSenderAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but still runs TearDown, which therefore has to
        // cope with a controller that was never made.
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        MainActor::install(&main);
        // The name stored with the pin is the one the approval request shows later.
        ASSERT_TRUE(receiver.trust.setPin(kSenderID, keyOf(senderIdentity), "Ada's laptop", false));
    }
    void TearDown() override {
        // The sender is stopped first, and the pump with a condition that never holds gives the
        // work this causes 200 ms to run while both ends still exist. The main actor is
        // uninstalled last, after the controller and the receiver are done.
        if (auto session = controller ? controller->session(key()) : nullptr; session && session->sender) {
            session->sender->stop();
            receiver.pump([] { return false; }, 200ms);
        }
        controller.reset();
        receiver.stop();
        MainActor::install(nullptr);
    }

    // The program's sender controller, dialling the receiver as an explicit connect.
    std::shared_ptr<DeviceSession> connectSender() {
        SenderSessionFactory::Dependencies parts;
        parts.makeBackends = [display = server.display()] { return SenderBackends::forX11Display(display, {}); };
        parts.defaults = &senderDefaults;
        parts.privacyGate = &privacy;
        const std::string receiverKey = receiver.key();
        // Only the receiver's ID gets a configuration, made of the sender's own identity and the
        // key it expects from the receiver; another peer gets none. The key is captured by value
        // because these callbacks outlive this call.
        parts.tlsFor = [this, receiverKey](const std::string& peer) -> std::optional<TLSSessionConfig> {
            if (peer != kReceiverID) return std::nullopt;
            return TLSSessionConfig{{senderIdentity}, receiverKey, peer};
        };
        parts.pinnedKeyOf = [receiverKey](const std::string& peer) -> std::optional<std::string> {
            if (peer != kReceiverID) return std::nullopt;
            return receiverKey;
        };
        parts.hostUserName = [] { return std::optional<std::string>("Ada Lovelace"); };
        // Kept in a member because makeSender reaches it through this after connectSender has
        // returned.
        factory = std::make_unique<SenderSessionFactory>(std::move(parts));
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& request, SenderReports reports) {
            return factory->make(request, std::move(reports));
        };
        controller = std::make_unique<SenderController>(senderDefaults, host, receiverRole, main, std::move(services));
        // The receiver must already be started, since its port is read once, here.
        const uint16_t port = receiver.port();
        EXPECT_NE(port, 0);
        // The attempt is tracked under an "install:" name, while the session it creates is looked
        // up under the "remote:" name that key() builds from the same ID.
        const std::string logical = "install:" + std::string(kReceiverID);
        SenderController::ConnectAttempt request{RemoteCallbackTarget{kReceiverID, "127.0.0.1", port}, logical,
                                                 controller->autoConnectPolicy().replaceAttempt(logical)};
        // This is what makes the receiver log the invitation as intent=manual, which both tests
        // look for.
        request.explicitConnect = true;
        EXPECT_TRUE(controller->connect(request));
        return controller->session(key());
    }
    std::string key() const { return "remote:" + std::string(kReceiverID); }

    bool receiverShowsRed(int x, int y) const {
        // One matching picture among those recorded is enough, so earlier frames without the
        // square do no harm.
        const auto pictures = receiver.video.pictures->pictures();
        return std::any_of(pictures.begin(), pictures.end(), [&](const auto& picture) { return redAt(*picture, x, y); });
    }

    // Declaration order matters from here on: the home directory is made first and removed last,
    // the painter needs the server's display, and the receiver needs the scheduler.
    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ManualScheduler main;
    ReceiverRoleOnLoopback receiver{main};
    // The sender's side.
    MemoryDefaults senderDefaults;
    PrivacyGate privacy{ScreenPrivacy::unlocked};
    QuietHost host;
    ReceiverController receiverRole{main, std::make_unique<ReceiverOwnershipLock>()};
    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::unique_ptr<SenderSessionFactory> factory;
    std::unique_ptr<SenderController> controller;
};

TEST_F(ProgramSenderAdmission, TheLocalUsersAllowAdmitsTheSessionAndItsCaptureReachesTheReceiver) {
    receiver.defaults.setBool("incomingSessionAutomaticallyAllow", false);
    // The square covers x 200 to 263 and y 100 to 163, so the point checked later, 232 and 132, is
    // its centre, well away from edges blurred by encoding.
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
    // The matching ID ties the question on the receiver to the invitation this sender is waiting
    // on.
    EXPECT_EQ(approval.id, session->invitation.id);
    // Pumps for the full 300 ms, so that an admission or a capture started without the user's
    // answer would have time to show up in the checks below.
    receiver.pump([] { return false; }, 300ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(receiver.video.pictures->pictures().empty()) << "no media before admission";

    // This one answer does two things checked below: it admits the waiting session and stores
    // alwaysAllow for the sender.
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
    // Stored before the sender connects, so the decision comes from the policy and no user is
    // asked.
    peerpolicy::storeIncomingSessionPolicy(receiver.defaults, kSenderID, IncomingSessionPeerPolicy::blocked);
    receiver.start();
    LogWatch log;
    auto session = connectSender();
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" initiator=sender intent=manual decision=block")) << log.since();
    // The sender hears the answer before its connection closes.
    ASSERT_TRUE(receiver.pump([&] { return log.since().find(" result=blocked\n") != std::string::npos; })) << log.since();
    EXPECT_NE(log.since().find("sessionInvite: refused id="), std::string::npos);
    // The refusal is already logged; the extra half second would reveal a capture or a picture
    // that started in spite of it.
    receiver.pump([] { return false; }, 500ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(receiver.video.pictures->pictures().empty());
}

}  // namespace
}  // namespace velkora::testing
