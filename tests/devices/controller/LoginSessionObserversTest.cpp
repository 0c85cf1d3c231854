// The sender controller on the login manager's notices: a switch out or back reaches the console record,
// the display-awake ledger and every sender's input grant; a lock change reaches every sender's input
// through the lock monitor, which re-reads the lock state only while sessions run.
#include <gtest/gtest.h>

#include "devices/controller/ControllerFixture.h"
#include "platform/power/DisplayAwakeHolds.h"
#include "platform/lock/HostLockMonitor.h"

namespace velkora::testing {
namespace {

struct ScriptedPrivacy final : ScreenPrivacyReader {
    ScreenPrivacy current() override { return value; }
    ScreenPrivacy value = ScreenPrivacy::unlocked;
};

struct TokenInhibitors final : SleepInhibitors {
    std::shared_ptr<void> hold(What, const std::string&) override { return std::make_shared<int>(0); }
};

class LoginSessionObservers : public ControllerFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.console = &console;
            s.loginSessionEvents = &events;
            s.displayAwake = ledger;
            s.makeLockMonitor = [this](std::function<void(ScreenPrivacy)> onChange) {
                return std::make_unique<HostLockMonitor>(HostLockMonitor::Parts{reader, &gate, &events}, main, std::move(onChange));
            };
        };
        build();
    }

    LoginSessionConsole console{true};
    LoginSessionEvents events;
    std::shared_ptr<DisplayAwakeHolds> ledger = std::make_shared<DisplayAwakeHolds>(std::make_shared<TokenInhibitors>(), true);
    std::shared_ptr<ScriptedPrivacy> reader = std::make_shared<ScriptedPrivacy>();
    PrivacyGate gate{ScreenPrivacy::unlocked};
};

TEST_F(LoginSessionObservers, ASwitchOutAndBackReachesConsoleLedgerAndEverySender) {
    connectPeer("P");
    connectPeer("Q");
    ledger->setWatching("streaming", true);
    ASSERT_TRUE(ledger->holding());

    events.deliver(ScreenPrivacy::switchedOut);
    main.drain();
    EXPECT_FALSE(console.isActive());
    EXPECT_FALSE(ledger->holding()) << "no display is kept awake for a session that is not in front";
    EXPECT_EQ(gate.value(), ScreenPrivacy::switchedOut);

    events.deliver(ScreenPrivacy::unknown);  // an unreadable state changes nothing
    main.drain();
    EXPECT_FALSE(console.isActive());

    events.deliver(ScreenPrivacy::unlocked);
    main.drain();
    EXPECT_TRUE(console.isActive());
    EXPECT_TRUE(ledger->holding());
    for (const char* key : {"remote:P", "remote:Q"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(callsOf(key), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed", "inputReset locked", "revokeInputGrant", "inputReset unlocked"}));
    }
}

TEST_F(LoginSessionObservers, ALockReachesEverySenderWithoutTouchingTheConsole) {
    connectPeer("P");
    events.deliver(ScreenPrivacy::locked);
    events.deliver(ScreenPrivacy::locked);  // the same state again
    main.drain();
    EXPECT_TRUE(console.isActive());
    EXPECT_EQ(callsOf("remote:P"), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed", "inputReset locked"}));
}

TEST_F(LoginSessionObservers, LockPollingRunsExactlyWhileThereAreSessions) {
    ASSERT_TRUE(controller->lockMonitor());
    EXPECT_FALSE(controller->lockMonitor()->isPolling());
    auto session = connectPeer("P");
    EXPECT_TRUE(controller->lockMonitor()->isPolling());

    reader->value = ScreenPrivacy::locked;  // a lock that sends no notice is found by the re-read
    main.advance(HostLockMonitor::kPollInterval);
    EXPECT_EQ(callsOf("remote:P"), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed", "inputReset locked"}));

    SenderController::removeSession(controller->weakSelf(), session);
    main.drain();
    EXPECT_TRUE(controller->sessions().empty());
    EXPECT_FALSE(controller->lockMonitor()->isPolling());
}

TEST_F(LoginSessionObservers, NoticesAfterTheControllerIsGoneDoNothing) {
    events.deliver(ScreenPrivacy::switchedOut);  // the console change waits on the main actor
    controller.reset();
    events.deliver(ScreenPrivacy::unlocked);
    main.drain();
    EXPECT_TRUE(console.isActive());
}

}  // namespace
}  // namespace velkora::testing
