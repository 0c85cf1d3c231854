#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "pairing/flow/PairingStacks.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

// A receiver that announces itself and pairs on loopback ports of its own; its owner answers on `promptMain`.
struct AnnouncingReceiver {
    ReceiverHarness h;
    ManualScheduler promptMain;
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(promptMain);
    std::shared_ptr<StreamReceiver> receiver;

    explicit AnnouncingReceiver(std::shared_ptr<ServiceAdvertiser> advertiser = nullptr) {
        prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        auto services = h.services();
        services.advertiser = std::move(advertiser);
        services.pairingPrompt = prompt;
        services.pairingListenAt = {"127.0.0.1", 0};
        auto settings = h.settings();
        settings.advertisedName = "Desk Display";
        receiver = StreamReceiver::make(settings, services);
    }
    ~AnnouncingReceiver() {
        bool stopped = false;
        receiver->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
    }
    bool started() {
        receiver->start();
        return h.runUntil([&] {
            return receiver->mediaListeners().tlsListening() && receiver->pairingListener().listening() &&
                   receiver->helloState()->quicAvailable();
        });
    }
    void pump() {
        h.queue->drain();
        h.main.drain();
        promptMain.drain();
    }
};

TEST(ReceiverAnnouncement, ThreeServicesCarryTheRecordsAndARenameChangesThemAll) {
    TempHome outer;
    PrivateAvahi avahi(outer / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    AnnouncingReceiver r(makeAvahiServiceAdvertiser());
    ASSERT_TRUE(r.started());
    const std::string id = "\"id=" + r.h.settings().installID + "\"";

    std::string media = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Desk\\032Display");
    ASSERT_FALSE(media.empty()) << PrivateAvahi::browse("_brindlemoss._tcp");
    EXPECT_NE(media.find(";" + std::to_string(r.receiver->mediaListeners().tlsPort()) + ";"), std::string::npos) << media;
    EXPECT_NE(media.find(id), std::string::npos) << media;
    EXPECT_NE(media.find("\"pv=23\""), std::string::npos) << media;
    EXPECT_EQ(media.find("\"cr="), std::string::npos) << media;

    std::string pairing = PrivateAvahi::resolvedRecord("_ferrowinkle-pair._tcp", "Desk\\032Display");
    ASSERT_FALSE(pairing.empty());
    EXPECT_NE(pairing.find(";" + std::to_string(r.receiver->pairingListener().port()) + ";"), std::string::npos) << pairing;
    EXPECT_NE(pairing.find(id), std::string::npos) << pairing;
    EXPECT_NE(pairing.find("\"pv=23\""), std::string::npos) << pairing;
    EXPECT_NE(pairing.find("\"pp=13\""), std::string::npos) << pairing;

    std::string quic = PrivateAvahi::resolvedRecord("_droxdisp-q._udp", "Desk\\032Display");
    ASSERT_FALSE(quic.empty());
    EXPECT_NE(quic.find("\"qv=1\""), std::string::npos) << quic;

    LogCapture capture;
    r.receiver->setAdvertisedName("  Wall Display \n");
    r.h.runUntil([&] { return r.receiver->advertisedName() == "Wall Display"; });
    for (const char* type : {"_brindlemoss._tcp", "_ferrowinkle-pair._tcp", "_droxdisp-q._udp"})
        EXPECT_FALSE(PrivateAvahi::resolvedRecord(type, "Wall\\032Display").empty()) << type;
    EXPECT_NE(capture.take().find("re-advertising as \"Wall Display\""), std::string::npos);

    // A manual connect request adds a one-time token; revoking the sender takes it back.
    r.receiver->requestManualConnect("sender-P");
    r.pump();
    std::string record;
    for (int i = 0; i < 10 && record.find("\"cr=") == std::string::npos; ++i)
        record = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Wall\\032Display");
    const auto at = record.find("\"cr=");
    ASSERT_NE(at, std::string::npos) << record;
    EXPECT_EQ(record.find('"', at + 1) - at - 4, 36u) << "a UUID: " << record;
    LogCapture withdrawn;
    r.receiver->senderRevoked("sender-P", true);
    r.pump();
    for (int i = 0; i < 10 && record.find("\"cr=") != std::string::npos; ++i)
        record = PrivateAvahi::resolvedRecord("_brindlemoss._tcp", "Wall\\032Display");
    EXPECT_EQ(record.find("\"cr="), std::string::npos) << record;
    EXPECT_NE(withdrawn.take().find("connectDebug: connect request withdrawn peer=sender-P"), std::string::npos);
}

TEST(ReceiverPairing, ASenderPairsOn9002AndItsPinnedConnectionThenGetsTheHello) {
    AnnouncingReceiver r;
    ASSERT_TRUE(r.started());
    ManualScheduler senderQueue;
    PairingStack sender{r.h.home / "sender", TrustStore::Namespace::sender(), "Studio", senderQueue};

    LogCapture capture;
    auto outcome = sender.pairWith(r.receiver->pairingListener().port());
    pumpPairing([&] { r.pump(); senderQueue.drain(); }, *r.prompt,
                [&] { return outcome->done() && r.h.trust.pin(sender.deviceID).has_value(); });
    const std::string out = capture.take();
    ASSERT_TRUE(outcome->succeeded()) << out;
    EXPECT_NE(out.find("pairDebug: onPending peerID="), std::string::npos);
    EXPECT_NE(out.find("pairDebug: pairing finished success=true"), std::string::npos) << out;
    EXPECT_FALSE(r.receiver->pairingInProgress()->get()) << "media connections are welcome again";
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().pairingSuccessCount == 1; }));

    // The sender's pinned TLS connection, with the identity and pin it paired with.
    const auto receiverKey = sender.store.pin(r.h.settings().installID);
    ASSERT_TRUE(receiverKey.has_value());
    SerialQueue dialQueue("test.sender.dial");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->mediaListeners().tlsListening(); }));
    auto connection = pinnedConnectionTo(dialQueue, sender.store.identity(), *receiverKey, r.receiver->mediaListeners().tlsPort());
    ASSERT_TRUE(connection);
    std::promise<std::optional<std::string>> frame;
    connection->setStateHandler([&](TlsConnection::State state, const auto&) {
        if (state != TlsConnection::State::ready) return;
        connection->receive(4, [&](Result<std::string> head) {
            if (!head.ok()) return frame.set_value(std::nullopt);
            connection->receive(readFrameLength(reinterpret_cast<const uint8_t*>(head->data())),
                                [&](Result<std::string> body) { frame.set_value(body.ok() ? std::optional(*body) : std::nullopt); });
        });
    });
    connection->start();
    auto future = frame.get_future();
    ASSERT_TRUE(r.h.runUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto hello = future.get();
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(nlohmann::json::parse(*hello)["type"], "hello");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().authenticatedPeerID.has_value(); }));
    EXPECT_EQ(r.receiver->published().authenticatedPeerID, sender.deviceID);
    connection->cancel();
    dialQueue.sync([] {});
}

}  // namespace
}  // namespace velkora::testing
