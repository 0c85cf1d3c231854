// Closed-lid changes through the sender controller: one at a time behind the gate, run on the closed-lid
// queue, published on the main actor with their log line; a quit that waited for the change goes on once.
#include <unistd.h>

#include "devices/controller/ControllerFixture.h"
#include "support/LogWatch.h"
#include "support/ScriptedSleepSetting.h"

namespace velkora::testing {
namespace {

class ClosedLidActions : public ControllerFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.closedLidQueue = &closedLidQueue;
            s.closedLid = closedLid.parts();
        };
        build();
    }
    ManualExecutor closedLidQueue;
    ClosedLidStandIn closedLid;
};

TEST_F(ClosedLidActions, OneChangeAtATimePublishedWhenItIsDone) {
    closedLid.ownSleepOff();
    controller->refreshClosedLidState();
    ASSERT_EQ(controller->closedLidState(), ClosedLidState::onByDROX);
    int ran = 0;
    int quits = 0;
    controller->runClosedLidAction("restore", [&ran](ClosedLidAvailabilityModel& model) {
        ++ran;
        model.restoreSleep(false);
    });
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::authorizing);
    EXPECT_TRUE(controller->closedLidPreventedSleepBeforeAction());
    EXPECT_TRUE(controller->closedLidActionGate().pending());
    controller->closedLidActionGate().setDeferredQuit([&quits] { ++quits; });

    controller->runClosedLidAction("enable", [&ran](ClosedLidAvailabilityModel&) { ran += 10; });  // ignored
    controller->refreshClosedLidState();  // ignored while the change is under way
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::authorizing);
    main.drain();
    EXPECT_EQ(ran, 0) << "the change runs on the closed-lid queue, not on the main actor";

    LogWatch log;
    closedLidQueue.drain();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::authorizing) << "published on the main actor";
    main.drain();
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::off);
    EXPECT_FALSE(controller->closedLidActionGate().pending());
    EXPECT_EQ(quits, 1);
    EXPECT_NE(log.since().find("closedLid: restore \u2192 off"), std::string::npos);
}

TEST_F(ClosedLidActions, TheExternalRestoreQuestionComesOnlyForSleepTurnedOffElsewhereAndNotDuringAChange) {
    ClosedLidAvailabilityRow::Host& row = controller->closedLidRowHost();
    row.askExternalRestore();
    EXPECT_EQ(controller->closedLidNotice(), std::nullopt) << "sleep is on: nothing to ask";

    closedLid.setting->disabled = true;  // turned off by someone else
    row.askExternalRestore();
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::onExternally);
    EXPECT_EQ(controller->closedLidNotice(), ClosedLidNotice::of(ClosedLidNotice::Kind::confirmExternalRestore));

    controller->runClosedLidAction("external restore", [](ClosedLidAvailabilityModel& model) { model.restoreExternal(); });
    row.dismissClosedLidNotice();  // ignored while the change runs
    row.askExternalRestore();
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::authorizing);
    closedLidQueue.drain();
    main.drain();
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::off);
    EXPECT_EQ(closedLid.setting->prompts, std::vector<bool>{false});

    closedLid.setting->disabled = true;
    row.askExternalRestore();
    row.dismissClosedLidNotice();
    EXPECT_EQ(controller->closedLidNotice(), std::nullopt);
}

TEST_F(ClosedLidActions, AChangeFinishingAfterTheControllerIsGoneDoesNothing) {
    bool ran = false;
    controller->runClosedLidAction("restore", [&ran](ClosedLidAvailabilityModel&) { ran = true; });
    closedLidQueue.drain();
    controller.reset();
    main.drain();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velkora::testing
