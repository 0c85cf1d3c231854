// Two full stacks pair over loopback TCP with scripted owners. The log shortens peer IDs to their first
// eight characters.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <regex>

#include "LogCapture.h"
#include "PairingStacks.h"
#include "pairing/protocol/PairingTransport.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

class PairingEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    ManualScheduler scheduler;
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    // The stacks are declared after the scheduler, slots and throttle, so they are destroyed
    // before them. A stack's destructor still pumps the scheduler, and its running responders were
    // given pointers to the other two.
    PairingStack sender{home / "sender", TrustStore::Namespace::sender(), "Studio", scheduler};
    PairingStack device{home / "device", TrustStore::Namespace::receiver(), "Tablet", scheduler};

    void SetUp() override { device.listen(slots, throttle); }

    // The Mac dials the device; both outcomes once both ended.
    std::pair<std::shared_ptr<FlowOutcome>, std::shared_ptr<FlowOutcome>> pairOnce() {
        // Tells this run's responder from earlier ones. On a second call `before` is 1, so the
        // wait needs a second entry; without the count, `back()` could be the first run's outcome,
        // which is already done.
        size_t before = device.responses.size();
        // Passes the device's real ID as the expected one, so each run through here also takes the
        // path where discovery and handshake agree.
        auto initiator = sender.pairWith(device.listener->port(), device.deviceID);
        pumpUntil(scheduler, [&] {
            return initiator->done() && device.responses.size() > before && device.responses.back()->done();
        });
        return {initiator, device.responses.back()};
    }
};

TEST_F(PairingEndToEnd, BothShowTheSameCodeAndPinEachOtherThenRePair) {
    std::pair<std::shared_ptr<FlowOutcome>, std::shared_ptr<FlowOutcome>> first;
    // The outcomes leave the lambda through `first`, because `loggedDuring` returns only the
    // captured log text.
    std::string logged = loggedDuring([&] { first = pairOnce(); });
    auto [initiator, responder] = first;
    ASSERT_TRUE(initiator->succeeded()) << pairingFailureDescription(initiator->value->error());
    ASSERT_TRUE(responder->succeeded()) << pairingFailureDescription(responder->value->error());

    // These two assertions stop the test on a wrong count, since the lines below index the first
    // code of each side.
    ASSERT_EQ(sender.shownCodes.size(), 1u);
    ASSERT_EQ(device.shownCodes.size(), 1u);
    // Two groups of three digits: "123 456" matches, "123456" does not.
    EXPECT_TRUE(std::regex_match(sender.shownCodes[0], std::regex("[0-9]{3} [0-9]{3}"))) << sender.shownCodes[0];
    EXPECT_EQ(sender.shownCodes[0], device.shownCodes[0]);

    // A key that could not be read would leave `ownKey` empty; checking its length first keeps the
    // pin comparisons below from resting on an empty key.
    EXPECT_EQ(sender.ownKey.size(), 91u);
    EXPECT_EQ(sender.store.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(device.store.pin(sender.deviceID), sender.ownKey);
    // The names cross over: each side's result carries the name the other one was set up with.
    EXPECT_EQ((*initiator->value)->peerName, "Tablet");
    EXPECT_EQ((*responder->value)->peerName, "Studio");
    for (const char* line : {"pairDebug: responder connected", "pairDebug: initiator connected",
                             "pairDebug: classification=newPeer", "pairDebug: SAS ready", "pairDebug: trust persisted"})
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    EXPECT_NE(logged.find("deviceUI: knownPeer added peerID=" + device.deviceID.substr(0, 8)), std::string::npos);
    EXPECT_NE(logged.find("deviceUI: knownPeer added peerID=" + sender.deviceID.substr(0, 8)), std::string::npos);
    EXPECT_EQ(logged.find("pairing timed out"), std::string::npos);

    // The same stacks pair again, with the pins of the first run in both stores and unchanged
    // keys, so both sides must find a known peer with the same key.
    auto [again, againResponder] = pairOnce();
    ASSERT_TRUE(again->succeeded());
    ASSERT_TRUE(againResponder->succeeded());
    EXPECT_EQ((*again->value)->classification, PairingClassification::rePairSameKey);
    EXPECT_EQ((*againResponder->value)->classification, PairingClassification::rePairSameKey);
    EXPECT_EQ(sender.store.pin(device.deviceID), device.ownKey);
}

TEST_F(PairingEndToEnd, AnOwnerWhoDeclinesLeavesBothSidesUnpinned) {
    struct Case {
        const char* name;
        PairingStack::Owner senderOwner, deviceOwner;
    };
    // The rows share one fixture. No row may write a pin, so each starts with two sides that do
    // not know each other.
    for (const Case& c : {Case{"device declines", PairingStack::Owner::accepts, PairingStack::Owner::declines},
                          Case{"sender declines", PairingStack::Owner::declines, PairingStack::Owner::accepts},
                          Case{"both decline", PairingStack::Owner::declines, PairingStack::Owner::declines}}) {
        SCOPED_TRACE(c.name);
        sender.owner = c.senderOwner;
        device.owner = c.deviceOwner;
        auto [initiator, responder] = pairOnce();
        // One refusal ends both sides the same way: in the first row the sender's owner accepted,
        // yet the initiator reports `rejected` as well.
        EXPECT_TRUE(initiator->failedWith(PairingError::rejected));
        EXPECT_TRUE(responder->failedWith(PairingError::rejected));
        EXPECT_FALSE(sender.store.pin(device.deviceID).has_value());
        EXPECT_FALSE(device.store.pin(sender.deviceID).has_value());
    }
}

TEST_F(PairingEndToEnd, AnotherDeviceThanDiscoveryReportedIsRefusedBeforeTheReveal) {
    // A well-formed ID that is not the device's own. The device answers as itself, so the mismatch
    // shows only in its hello.
    auto initiator = sender.pairWith(device.listener->port(), std::string("0C1D2E3F-0000-4000-8000-000000000000"));
    pumpUntil(scheduler, [&] { return initiator->done() && !device.responses.empty() && device.responses[0]->done(); });
    EXPECT_TRUE(initiator->failedWith(PairingError::identityChanged));
    EXPECT_TRUE(sender.shownCodes.empty());
    EXPECT_TRUE(device.shownCodes.empty()) << "the responder never saw a reveal";
    // The initiator closed the connection instead of revealing: the responder's reveal read fails.
    EXPECT_TRUE(device.responses[0]->done() && !device.responses[0]->succeeded());
}

TEST_F(PairingEndToEnd, OwnerCancellingWhileWaitingForThePeerAbortsTheResponder) {
    // With the device's owner silent, the sender's acceptance cannot complete the pairing, which
    // keeps the attempt open long enough to be cancelled.
    device.owner = PairingStack::Owner::waits;
    auto initiator = sender.pairWith(device.listener->port());
    // Both conditions matter: the sender has accepted and is waiting, and the device is already
    // showing its code, so the abort meets a responder whose owner has not decided.
    pumpUntil(scheduler, [&] {
        return sender.prompt->phase() == PairingPromptModel::Phase::waitingForPeer && !device.shownCodes.empty();
    });
    sender.prompt->cancelWaitingForPeer();
    pumpUntil(scheduler, [&] { return initiator->done() && device.responses[0]->done(); });
    EXPECT_TRUE(device.responses[0]->failedWith(PairingError::cancelledByPeer))
        << pairingFailureDescription(device.responses[0]->value->error());
    EXPECT_FALSE(initiator->succeeded());
    EXPECT_FALSE(sender.store.pin(device.deviceID).has_value());
    EXPECT_FALSE(device.store.pin(sender.deviceID).has_value());
}

// Drops the responder's commit acknowledgement: the connection closes instead.
class AckDroppingConnection final : public PairingConnection {
public:
    explicit AckDroppingConnection(std::shared_ptr<PairingConnection> inner) : inner_(std::move(inner)) {}
    void setStateHandler(StateHandler handler) override { inner_->setStateHandler(std::move(handler)); }
    void start() override { inner_->start(); }
    void cancel() override { inner_->cancel(); }
    void send(std::string bytes, SendCompletion completion) override {
        // The frame body is JSON text, so the kind appears in it with its quotes. The length field
        // in front does not disturb the search, and frames of other kinds pass through unchanged.
        if (bytes.find("\"commitAck\"") != std::string::npos) {
            // Closes the real connection first, so the initiator sees it end without an
            // acknowledgement, then tells the responder that its send failed.
            inner_->cancel();
            return completion(Error{"connection reset", ECONNRESET});
        }
        inner_->send(std::move(bytes), std::move(completion));
    }
    void receive(size_t maximum, ReceiveCompletion completion) override { inner_->receive(maximum, std::move(completion)); }

private:
    std::shared_ptr<PairingConnection> inner_;
};

TEST(PairingCommitAck, ALostAcknowledgementLeavesOnlyTheResponderPinned) {
    TempHome home;
    ManualScheduler scheduler;
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    PairingStack sender{home / "sender", TrustStore::Namespace::sender(), "Studio", scheduler};
    PairingStack device{home / "device", TrustStore::Namespace::receiver(), "Tablet", scheduler};

    // Kept apart from `device.responses`, whose first entry has to be the second attempt further
    // down.
    std::vector<std::shared_ptr<FlowOutcome>> responses;
    // A listener of its own instead of `device.listen`, because the accepted connection has to be
    // wrapped before the responder gets it.
    auto listener = TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> c) {
        scheduler.post([&, c] {
            PairingResponderInputs in;
            static_cast<PairingFlowInputs&>(in) = device.inputs(std::make_shared<AckDroppingConnection>(c));
            in.throttle = &throttle;
            in.slots = &slots;
            auto outcome = std::make_shared<FlowOutcome>();
            responses.push_back(outcome);
            pairAsResponder(in, [outcome, c](auto result) {
                outcome->value = std::move(result);
                // `c` is the connection inside the wrapper, so cancelling it closes the same
                // connection the responder was using.
                c->cancel();
            });
        });
    });
    ASSERT_TRUE(listener.ok());
    std::string logged;
    auto initiator = sender.pairWith((*listener)->port());
    logged = loggedDuring([&] { pumpUntil(scheduler, [&] { return initiator->done() && !responses.empty() && responses[0]->done(); }); });

    ASSERT_TRUE(responses[0]->succeeded()) << "the pin stays although the acknowledgement was not sent";
    EXPECT_NE(logged.find("deviceUI: knownPeer added peerID=" + sender.deviceID.substr(0, 8)), std::string::npos);
    EXPECT_FALSE(initiator->succeeded());
    // The responder stores its pin before it sends the acknowledgement, while the initiator stores
    // one only after receiving it. Losing that frame therefore leaves exactly this one-sided
    // state.
    EXPECT_EQ(device.store.pin(sender.deviceID), sender.ownKey);
    EXPECT_FALSE(sender.store.pin(device.deviceID).has_value());
    (*listener)->stop();
    pumpUntil(scheduler, [&] { return initiator->done(); });

    // Pairing again: the responder knows the key already, the initiator does not.
    device.listen(slots, throttle);
    auto again = sender.pairWith(device.listener->port());
    pumpUntil(scheduler, [&] { return again->done() && !device.responses.empty() && device.responses[0]->done(); });
    ASSERT_TRUE(again->succeeded());
    // Each side classifies by its own store: the sender has no pin and sees a new peer, the device
    // still has one and sees the same key. The second run then gives the sender its missing pin.
    EXPECT_EQ((*again->value)->classification, PairingClassification::newPeer);
    EXPECT_EQ((*device.responses[0]->value)->classification, PairingClassification::rePairSameKey);
    EXPECT_EQ(sender.store.pin(device.deviceID), device.ownKey);
}

}  // namespace

namespace {

TEST(PairingAttemptTimer, AResponderThatNeverAnswersEndsTheAttemptAfter65Seconds) {
    TempHome home;
    ManualScheduler scheduler;
    PairingStack sender{home / "sender", TrustStore::Namespace::sender(), "Studio", scheduler};
    // Only blocking calls are made on this context's sockets, so it never has to be run.
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto initiator = sender.pairWith(silent.local_endpoint().port());
    scheduler.drain();  // starts the dial
    asio::ip::tcp::socket accepted(io);
    // `accept` blocks, so the dial has to be under way before it. `accepted` stays open to the end
    // of the test; closing it would end the attempt by a lost connection instead of by the timer.
    silent.accept(accepted);
    std::string logged = loggedDuring([&] {
        scheduler.drain();
        // Checks the limit from both sides: 64 seconds must leave the attempt running, and one
        // more, 65 in all, must end it.
        scheduler.advance(64s);
        EXPECT_FALSE(initiator->done());
        scheduler.advance(1s);
        // Pumped instead of checked at once, because the attempt runs over a real connection.
        pumpUntil(scheduler, [&] { return initiator->done(); });
    });
    EXPECT_FALSE(initiator->succeeded());
    EXPECT_NE(logged.find("pairDebug: pairing timed out"), std::string::npos);
}

}  // namespace
