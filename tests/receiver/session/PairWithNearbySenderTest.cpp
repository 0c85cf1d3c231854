// The user pairs this receiver with a sender found nearby: the sender's pairing listener is found through
// the resolver, this receiver pairs as the initiator, and both sides pin each other.
#include <gtest/gtest.h>

#include "ReceiverHarness.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/PairingDevice.h"
#include "support/ScriptedServiceResolver.h"

namespace velkora::testing {
namespace {

struct PairingReceiver {
    ReceiverHarness h;
    ManualScheduler promptMain;
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(promptMain);
    ScriptedServiceResolver resolver;
    std::shared_ptr<StreamReceiver> receiver;

    PairingReceiver() {
        prompt->ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        auto services = h.services();
        services.pairingPrompt = prompt;
        services.pairingListenAt = {"127.0.0.1", 0};
        services.resolver = &resolver;
        receiver = StreamReceiver::make(h.settings(), services);
    }
    ~PairingReceiver() {
        bool stopped = false;
        receiver->stop([&] { stopped = true; });
        h.runUntil([&] { return stopped; });
    }
};

BrowsedService nearby(const std::string& id) {
    BrowsedService result;
    result.instance = {"Ada's laptop", "_ferrowinkle-sender-pair._tcp", "local.", std::nullopt};
    result.txt = std::map<std::string, std::string>{{"id", id}};
    return result;
}

TEST(PairWithNearbySender, TheReceiverPairsAsInitiatorAndBothSidesPinEachOther) {
    PairingReceiver r;
    ManualScheduler senderQueue;
    PairingDevice sender(r.h.home / "sender", "Ada's laptop", senderQueue);
    const uint16_t port = sender.listen();

    LogCapture capture;
    r.receiver->pairWithDiscoveredSender(nearby(sender.deviceID));
    EXPECT_TRUE(r.receiver->pairingInProgress()->get()) << "media connections wait";
    ASSERT_EQ(r.resolver.asked(), nearby(sender.deviceID).instance);
    r.resolver.answer(ResolvedAddress{"127.0.0.1", port, std::nullopt});

    pumpPairing(
        [&] {
            r.h.queue->drain();
            r.h.main.drain();
            r.promptMain.drain();
            senderQueue.drain();
        },
        *r.prompt, [&] { return r.h.trust.pin(sender.deviceID).has_value() && !sender.finished.empty(); });
    const std::string out = capture.take();
    EXPECT_TRUE(r.h.trust.pin(sender.deviceID).has_value()) << out;
    EXPECT_EQ(sender.store.pin(r.h.settings().installID), r.h.trust.ownSPKI()) << out;
    EXPECT_EQ(sender.finished, std::vector<bool>{true});
    EXPECT_NE(out.find("pairDebug: pairing finished success=true"), std::string::npos) << out;
    EXPECT_FALSE(r.receiver->pairingInProgress()->get());
    r.h.main.drain();
    EXPECT_EQ(r.receiver->published().pairingSuccessCount, 1);
}

TEST(PairWithNearbySender, ASenderThatCannotBeFoundEndsThePairingAsFailed) {
    PairingReceiver r;
    LogCapture capture;
    r.receiver->pairWithDiscoveredSender(nearby("sender-A"));
    r.resolver.answer(NoAddress{});
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->pairingInProgress()->get(); }));
    EXPECT_NE(capture.take().find("pairDebug: pairing finished success=false"), std::string::npos);
    r.h.main.drain();
    EXPECT_EQ(r.receiver->published().pairingSuccessCount, 0) << "a failed pairing is not counted";
}

}  // namespace
}  // namespace velkora::testing
