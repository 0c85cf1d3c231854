// The receiver role as the program builds it (its listeners, media pipeline and session admission)
// against a device session made the way the program makes it: the sender dials over pinned TLS on
// loopback, the receiver admits or refuses its invitation, and an admitted session's capture of a
// private X server reaches the receiver's video output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/SenderSessionFactory.h"
#include "app/StreamReceiverFactory.h"
#include "devices/PeerPolicyStore.h"
#include "devices/SenderController.h"
#include "foundation/KeychainStore.h"
#include "pairing/TrustStore.h"
#include "receiver/ReceiverController.h"
#include "receiver/ReceiverRoleSession.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/FakeReceiverVideoOutput.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/TlsTestIdentities.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
constexpr char kReceiverID[] = "receiver-1";
constexpr char kSenderID[] = "sender-1";

// A red picture in NV12: low luma, high Cr.
bool redAt(const DecodedPicture& picture, int x, int y) {
    const uint8_t luma = picture.lumaRow(y)[x];
    const uint8_t cr = picture.chromaRow(y)[(x / 2) * 2 + 1];
    return luma < 110 && cr > 200;
}

class ProgramSenderAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        MainActor::install(&main);
        ASSERT_TRUE(receiverTrust.setPin(kSenderID, keyOf(senderIdentity), "Ada's laptop", false));
    }
    void TearDown() override {
        if (auto session = controller ? controller->session(key()) : nullptr; session && session->sender) {
            session->sender->stop();
            pump([] { return false; }, 200ms);
        }
        controller.reset();
        if (role) {
            bool stopped = false;
            role->stop([&] { stopped = true; });
            pump([&] { return stopped; }, 10s);
            role.reset();
        }
        pump([] { return false; }, 100ms);
        receiverNetwork.sync([] {});
        MainActor::install(nullptr);
    }

    // The receiver role with the program's policies read from `receiverDefaults`.
    void startReceiver() {
        StreamReceiverSettings settings;
        settings.fallbackServiceName = "host";
        settings.maxEncodeWide = 4096;
        settings.maxEncodeHigh = 2304;
        settings.installID = kReceiverID;
        StreamReceiverServices services;
        services.queue = receiverQueue;
        services.main = &main;
        services.defaults = &receiverDefaults;
        services.trust = &receiverTrust;
        services.interfaces = &interfaces;
        services.metered = &metered;
        services.relays = &relays;
        services.cables = &cables;
        services.network = &receiverNetwork;
        services.mediaListenAt = {"127.0.0.1", 0};
        services.quicPort = 0;
        services.sessionPolicies = receiverSessionPolicies(receiverDefaults, false);
        ReceiverRoleSession::Media media;
        media.video = &video;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        media.audioQueue = std::make_shared<SerialQueue>("test.receiver.audio");
        role = ReceiverRoleSession::start(std::move(settings), std::move(services), std::move(media));
        role->receiver()->updateDisplayGeometry(1280, 800, 2.0);
    }
    uint16_t receiverPort() {
        uint16_t port = 0;
        pump([&] {
            receiverQueue->sync([&] { port = role->receiver()->mediaListeners().tlsPort(); });
            return port != 0;
        }, 10s);
        return port;
    }

    // The program's sender controller, dialling the receiver as an explicit connect.
    std::shared_ptr<DeviceSession> connectSender() {
        SenderSessionFactory::Dependencies parts;
        parts.makeBackends = [display = server.display()] { return SenderBackends::forX11Display(display, {}); };
        parts.defaults = &senderDefaults;
        parts.privacyGate = &privacy;
        const std::string receiverKey = keyOf(receiverTrust.identity());
        parts.tlsFor = [this, receiverKey](const std::string& peer) -> std::optional<TLSSessionConfig> {
            if (peer != kReceiverID) return std::nullopt;
            return TLSSessionConfig{{senderIdentity}, receiverKey, peer};
        };
        parts.pinnedKeyOf = [receiverKey](const std::string& peer) -> std::optional<std::string> {
            if (peer != kReceiverID) return std::nullopt;
            return receiverKey;
        };
        parts.hostUserName = [] { return std::optional<std::string>("Ada Lovelace"); };
        factory = std::make_unique<SenderSessionFactory>(std::move(parts));
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& request, SenderReports reports) {
            return factory->make(request, std::move(reports));
        };
        controller = std::make_unique<SenderController>(senderDefaults, host, receiverRole, main, std::move(services));
        const uint16_t port = receiverPort();
        EXPECT_NE(port, 0);
        const std::string logical = "install:" + std::string(kReceiverID);
        SenderController::ConnectAttempt request{RemoteCallbackTarget{kReceiverID, "127.0.0.1", port}, logical,
                                                 controller->autoConnectPolicy().replaceAttempt(logical)};
        request.explicitConnect = true;
        EXPECT_TRUE(controller->connect(request));
        return controller->session(key());
    }
    std::string key() const { return "remote:" + std::string(kReceiverID); }

    // Runs the main actor (the test's thread) while the sender and the receiver work on their queues.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool receiverShowsRed(int x, int y) const {
        const auto pictures = video.pictures->pictures();
        return std::any_of(pictures.begin(), pictures.end(), [&](const auto& picture) { return redAt(*picture, x, y); });
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ManualScheduler main;
    // The receiver's side: its own defaults, trust store and queues.
    SerialQueue receiverNetwork{"test.receiver.network"};
    MemoryDefaults receiverDefaults;
    FileKeychain keychain{home / "receiver-keychain"};
    TrustStore receiverTrust{TrustStore::Namespace::receiver(), keychain, receiverDefaults};
    FakeInterfaces interfaces;
    FixedMetered metered;
    RelayRoutes relays;
    ThunderboltIPInterfaces cables{interfaces};
    std::shared_ptr<SerialQueue> receiverQueue = std::make_shared<SerialQueue>("test.receiver.video");
    FakeReceiverVideoOutput video;
    std::shared_ptr<ReceiverRoleSession> role;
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
    receiverDefaults.setBool("incomingSessionAutomaticallyAllow", false);
    painter.fill(200, 100, 64, 64, kRed);
    startReceiver();
    LogWatch log;
    auto session = connectSender();
    ASSERT_TRUE(session);

    // No policy, automatic allow off, a person's connect: the receiver asks its user and the sender waits.
    ASSERT_TRUE(pump([&] { return role->receiver()->pendingSessionApproval().has_value(); })) << log.since();
    const auto approval = *role->receiver()->pendingSessionApproval();
    EXPECT_EQ(approval.peerID, kSenderID);
    EXPECT_EQ(approval.peerName, "Ada's laptop");
    EXPECT_EQ(approval.id, session->invitation.id);
    pump([] { return false; }, 300ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(video.pictures->pictures().empty()) << "no media before admission";

    role->receiver()->answerSessionInvite(approval.id, ReceiverApprovalDecision::allowPermanently);
    ASSERT_TRUE(pump([&] { return receiverShowsRed(232, 132); }, 30s))
        << "pictures " << video.pictures->pictures().size() << "\n"
        << log.since();
    EXPECT_TRUE(session->invitationAdmitted);
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_FALSE(role->receiver()->pendingSessionApproval().has_value());
    EXPECT_EQ(peerpolicy::incomingSessionPolicy(receiverDefaults, kSenderID), IncomingSessionPeerPolicy::alwaysAllow);
    EXPECT_TRUE(log.waitFor(" initiator=sender intent=manual decision=askUser"));
}

TEST_F(ProgramSenderAdmission, ABlockedSenderIsRefusedAndNeverCaptures) {
    peerpolicy::storeIncomingSessionPolicy(receiverDefaults, kSenderID, IncomingSessionPeerPolicy::blocked);
    startReceiver();
    LogWatch log;
    auto session = connectSender();
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor(" initiator=sender intent=manual decision=block")) << log.since();
    // The sender hears the answer before its connection closes.
    ASSERT_TRUE(pump([&] { return log.since().find(" result=blocked\n") != std::string::npos; })) << log.since();
    EXPECT_NE(log.since().find("sessionInvite: refused id="), std::string::npos);
    pump([] { return false; }, 500ms);
    EXPECT_FALSE(session->invitationAdmitted);
    EXPECT_NE(session->capturePhase, CaptureLifecyclePhase::running);
    EXPECT_TRUE(video.pictures->pictures().empty());
}

}  // namespace
}  // namespace velkora::testing
