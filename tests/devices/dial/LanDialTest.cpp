// A receiver found on the local link is dialled the way the program dials it: a private avahi-daemon
// carries the receiver's advertisement, the controller's browser finds it, a connect press on it makes a
// device session whose dial resolves the service and reaches the receiver (on loopback) over pinned TLS,
// and the receiver decodes the mirrored screen of a private X server. A paired peer with a saved address is
// reached the same way from afar.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/SenderSessionFactory.h"
#include "discovery/RemoteEndpointStore.h"
#include "devices/controller/SenderController.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "platform/linux/avahi/AvahiResolver.h"
#include "receiver/role/ReceiverController.h"
#include "sender/road/LoopbackReceiverPeer.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PairedSenderParts.h"
#include "support/PrivateAvahi.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRed = 0xff0000;
// One id used in the advertisement's TXT record, the hello message, the paired parts and the saved
// address, so that all of them refer to the same peer.
constexpr char kPeer[] = "receiver-1";

// Joins a real sender side (factory, controller, browser, resolver) to a private X server and a
// private avahi-daemon. Work for the main actor goes to a scheduler that the test thread drains
// through pump, so a test has to pump while it waits for the controller.
class LanDial : public ::testing::Test {
protected:
    // One daemon for the suite: the D-Bus library keeps the first system bus address a process uses.
    static void SetUpTestSuite() {
        suiteHome = new TempHome;
        avahi = new PrivateAvahi(suiteHome->path() / "mdns");
    }
    static void TearDownTestSuite() {
        // The daemon goes first because its directory lies inside suiteHome.
        delete avahi;
        delete suiteHome;
    }

    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks that the controller exists.
        ASSERT_TRUE(avahi->up()) << avahi->error();
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        MainActor::install(&main);
        auto parts = pairedSenderParts(server.display(), defaults, privacy, kPeer, senderIdentity, receiverIdentity);
        // The factory gets a bare pointer to a member; resolver is declared before factory and so
        // outlives it.
        parts.serviceResolver = &resolver;
        // The saved address is looked up at the time of the call, so hints that a test stores in
        // defaults after SetUp are still found.
        parts.remoteEndpointOf = [this](const std::string& peer) {
            return resolveRemoteEndpoint(defaults, peer, std::nullopt, std::chrono::system_clock::now());
        };
        factory = std::make_unique<SenderSessionFactory>(std::move(parts));
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& request, SenderHandlers handlers) {
            return factory->make(request, std::move(handlers));
        };
        services.networkTransport = [this](const ConnectionTarget& target) { return factory->transportFor(target); };
        services.serviceBrowser = std::make_shared<AvahiBrowser>();
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, std::move(services));
    }
    // The order matters: advertisements end first, then the senders stop, and the scheduler is
    // drained so that work left by the stop can run while the controller still exists. The second
    // drain takes what the controller's destruction left behind, and the main actor is uninstalled
    // last because those drains may still need it.
    void TearDown() override {
        for (pid_t pid : published) PrivateAvahi::stopProcess(pid);
        if (controller)
            for (const auto& session : controller->sessions())
                if (session->sender) session->sender->stop();
        // The condition is never true, so this drains for the whole 200 ms instead of ending
        // early.
        pump([] { return false; }, 200ms);
        controller.reset();
        pump([] { return false; }, 100ms);
        MainActor::install(nullptr);
    }

    // Returns whether the condition came true within the limit. The 20 s are an upper bound for
    // slow machines, not a delay, as the wait ends once the condition holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return drainUntil(main, done, limit);
    }

    // Advertises a receiver for this test only.
    void publish(const std::string& name, uint16_t port) {
        // The child's output goes to a log named after the service, such as "Desk Tablet.log",
        // which a test can print when the service is not found.
        published.push_back(avahi->startChild({"avahi-publish", "-s", name, "_brindlemoss._tcp", std::to_string(port),
                                               "id=" + std::string(kPeer)},
                                              name + ".log"));
    }

    // The browse result of the instance `name` once its TXT record was read.
    std::optional<BrowseResult> found(const std::string& name) {
        // Gives nothing if the name does not turn up within pump's limit. A result without its TXT
        // record is passed over, because the receiver's id is carried in that record and the
        // session's logical id is expected to be built from it.
        std::optional<BrowseResult> result;
        pump([&] {
            for (const auto& r : controller->discovered())
                if (r.service && r.service->name == name && r.txt) result = r;
            return result.has_value();
        });
        return result;
    }

    // Tests for red in luma and chroma, with room for coding loss and for different matrices. Pure
    // red in limited range has a luma of about 63 (BT.709) or 81 (BT.601) and a Cr of 240, so it
    // passes; white fails on luma, and black or grey fails on Cr, which is near 128.
    static bool redAt(const DecodedPicture& picture, int x, int y) {
        return picture.lumaAt(x, y) < 110 && picture.crAt(x, y) > 200;
    }
    static bool decodedRed(const LoopbackReceiverPeer& peer) {
        auto pictures = peer.pictures();
        // The point is the middle of the painted square: 200 + 64 / 2 = 232 and 100 + 64 / 2 =
        // 132. That keeps it away from edges, where subsampled chroma mixes with the background.
        return std::any_of(pictures.begin(), pictures.end(), [](const auto& p) { return redAt(*p, 232, 132); });
    }
    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                {"id", kPeer},     {"pv", 23},           {"device", "Test tablet"}};
    }

    // Shared by the tests of the suite and owned by SetUpTestSuite and TearDownTestSuite, not by a
    // fixture object.
    static inline TempHome* suiteHome = nullptr;
    static inline PrivateAvahi* avahi = nullptr;
    TempHome home;
    std::vector<pid_t> published;
    TestXServer server = TestXServer::xvfb(640, 480);
    // Reads server.display() in its initialiser, so server must stay declared above it.
    XPainter painter{server.display(), 640, 480};
    ManualScheduler main;
    MemoryDefaults defaults;
    PrivacyGate privacy{ScreenPrivacy::unlocked};
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    AvahiResolver resolver;
    std::shared_ptr<const TlsIdentity> senderIdentity = newIdentity();
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    std::unique_ptr<SenderSessionFactory> factory;
    // Declared last, so it is destroyed before the scheduler, host, receiver and factory it works
    // with, even where TearDown did not reset it.
    std::unique_ptr<SenderController> controller;
};

TEST_F(LanDial, ConnectingToAReceiverFoundOnTheLinkReachesItAndMirrorsToIt) {
    // Painted before the session starts, so the square is already on the screen when mirroring
    // begins.
    painter.fill(200, 100, 64, 64, kRed);
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(senderIdentity), hello());
    publish("Desk Tablet", peer.port());
    auto result = found("Desk Tablet");
    ASSERT_TRUE(result) << PrivateAvahi::readFile(avahi->dir() / "Desk Tablet.log");
    // Created before the dial, so that since() covers the dialStarted line checked at the end.
    LogWatch log;

    // "started" says only that an attempt is under way; a dial that is later refused gets the same
    // answer, so the decoded picture below is the proof of arrival.
    EXPECT_EQ(controller->startExplicitSession(WifiTarget{*result}, SessionRole::sender, false),
              SenderController::ExplicitStart::started);
    // The session is keyed by the advertised name, while its logical id comes from the peer's id:
    // "wifi:Desk Tablet" against "install:receiver-1".
    auto session = controller->session("wifi:Desk Tablet");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->wifiServiceName, std::optional<std::string>("Desk Tablet"));
    EXPECT_EQ(session->logicalID, "install:" + std::string(kPeer));

    ASSERT_TRUE(pump([&] { return decodedRed(peer); })) << "pictures " << peer.pictures().size() << "\n" << log.since();
    // The picture was observed at the receiver's end, so the sender's own flags get a further
    // short wait.
    EXPECT_TRUE(pump([&] { return session->authenticated && session->invitationAdmitted; }, 5s));
    EXPECT_EQ(session->deviceID, std::optional<std::string>(kPeer));
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_NE(log.since().find("connectDebug: dialStarted peer=Desk Tablet route=tcp protocol=tcp"), std::string::npos)
        << log.since();
}

TEST_F(LanDial, AnAdvertisedPortWhereNobodyListensIsDialledAtItsResolvedAddressAndRefused) {
    // Advertised where nobody listens: the service resolves, the TCP dial to its address is refused, and
    // the session never authenticates.
    publish("Gone Tablet", 1);
    auto result = found("Gone Tablet");
    ASSERT_TRUE(result);
    LogWatch log;
    EXPECT_EQ(controller->startExplicitSession(WifiTarget{*result}, SessionRole::sender, false),
              SenderController::ExplicitStart::started);
    // The system's text for a refused connection tells this case from a failed resolution or a
    // timeout, and so shows that an address was dialled.
    EXPECT_TRUE(log.waitFor("connection failed: Connection refused")) << log.since();
    auto session = controller->session("wifi:Gone Tablet");
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->authenticated);
}

TEST_F(LanDial, APairedPeerIsReachedFromAfarAtItsSavedAddress) {
    painter.fill(200, 100, 64, 64, kRed);
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(senderIdentity), hello());
    // Nothing is advertised in this test, so the saved address is what leads to the peer. It is
    // stored before the session starts because the dial looks it up.
    RemoteEndpointStore::saveHints(defaults, {{kPeer, {1, "127.0.0.1", peer.port()}}}, false);
    EXPECT_EQ(controller->startExplicitSession(RemoteTarget{kPeer}, SessionRole::sender, false),
              SenderController::ExplicitStart::started);
    ASSERT_TRUE(controller->session("remote:" + std::string(kPeer)));
    ASSERT_TRUE(pump([&] { return decodedRed(peer); })) << "pictures " << peer.pictures().size();
    EXPECT_EQ(peer.connections(), 1);
}

}  // namespace
}  // namespace velkora::testing
