// What the responder checks again after its owner decided: the remote attempt's validity and an
// unchanged pin for a re-pair. Either failing after the commit arrived leaves no pin on either side.
#include <gtest/gtest.h>

#include "PairingStacks.h"

using namespace velkora;
using namespace velkora::testing;

namespace {

class PairingCheckpoints : public ::testing::Test {
protected:
    TempHome home;
    ManualScheduler scheduler;
    PreAuthSlots slots{4};
    PairingCommitThrottleGate throttle;
    PairingStack sender{home / "sender", TrustStore::Namespace::sender(), "Studio", scheduler};
    PairingStack device{home / "device", TrustStore::Namespace::receiver(), "Tablet", scheduler};

    // Pairs with the device's owner holding the code; `whileShown` runs before the owner accepts.
    std::pair<std::shared_ptr<FlowOutcome>, std::shared_ptr<FlowOutcome>> pairHolding(const std::function<void()>& whileShown) {
        device.owner = PairingStack::Owner::waits;
        size_t shown = device.shownCodes.size();
        auto initiator = sender.pairWith(device.listener->port());
        pumpUntil(scheduler, [&] { return device.shownCodes.size() > shown; });
        whileShown();
        scheduler.post([p = device.prompt] { p->answer(true); });
        pumpUntil(scheduler, [&] { return initiator->done() && device.responses.back()->done(); });
        return {initiator, device.responses.back()};
    }
};

TEST_F(PairingCheckpoints, AWithdrawnRemoteAttemptWritesNoPinAfterTheCommit) {
    auto validity = std::make_shared<PairingAttemptValidity>();
    device.listen(slots, throttle, validity);
    auto [initiator, responder] = pairHolding([&] { validity->invalidate(); });
    EXPECT_TRUE(responder->failedWith(PairingError::rejected));
    EXPECT_FALSE(initiator->succeeded());
    EXPECT_FALSE(device.store.pin(sender.deviceID).has_value());
    EXPECT_FALSE(sender.store.pin(device.deviceID).has_value());
}

TEST_F(PairingCheckpoints, APinRemovedWhileTheCodeIsShownFailsTheRePair) {
    device.listen(slots, throttle);
    auto [first, firstResponder] = pairHolding([] {});
    ASSERT_TRUE(first->succeeded() && firstResponder->succeeded());
    sender.store.forget(device.deviceID);  // the sender pairs afresh; the device re-pairs

    auto [initiator, responder] = pairHolding([&] { device.store.forget(sender.deviceID); });
    EXPECT_TRUE(responder->failedWith(PairingError::trustStateChanged));
    EXPECT_FALSE(initiator->succeeded());
    EXPECT_FALSE(device.store.pin(sender.deviceID).has_value());
    EXPECT_FALSE(sender.store.pin(device.deviceID).has_value());
}

}  // namespace
