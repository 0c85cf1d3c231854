// Control carried across a device's switch to Mirror while this computer is locked: the device's policy is
// to ask, so behind the locked screen only the ticket its Extend session left can give its new Mirror
// session control, without asking, once, within 10 s and in the same lock episode.
#include <gtest/gtest.h>

#include "devices/controller/ControllerFixture.h"
#include "pairing/protocol/LogCapture.h"
#include "platform/lock/HostLockMonitor.h"

namespace velkora::testing {
namespace {

using A = InputRequestAnswer;
using nlohmann::json;

constexpr const char* kIssued = "lockScreen: control handoff issued for the switch to Mirror";
constexpr const char* kRedeemed = "lockScreen: control handoff redeemed";
constexpr const char* kRefused = "lockScreen: control handoff refused";

bool mentions(const std::string& log, std::string_view line) { return log.find(line) != std::string::npos; }

struct LockReadings final : ScreenPrivacyReader {
    ScreenPrivacy current() override { return value; }
    ScreenPrivacy value = ScreenPrivacy::unlocked;
};

class LockScreenHandoff : public ControllerFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.console = &console;
            s.loginSessionEvents = &events;
            s.makeLockMonitor = [this](std::function<void(ScreenPrivacy)> onChange) {
                return std::make_unique<HostLockMonitor>(HostLockMonitor::Parts{reader, &gate, &events}, main, std::move(onChange));
            };
            s.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
                auto key = keys.find(peer);
                return key == keys.end() ? std::nullopt : std::optional(key->second);
            };
        };
        for (const char* peer : {"P", "Q"}) DeviceDisplayAssignment::save(defaults, peer, CaptureMode::extend, std::nullopt);
        build();
        for (const char* peer : {"P", "Q"}) {
            connectPeer(peer);
            senders.at(std::string("remote:") + peer)->inputGrant = true;
        }
    }

    // The login manager tells the new state, and reads it from then on.
    void deliver(ScreenPrivacy privacy) {
        reader->value = privacy;
        events.deliver(privacy);
        main.drain();
    }
    // The device asks its session to show another mode; its session is rebuilt in that mode, and the new
    // session's hello arrives. The log of it all.
    std::string switchTo(const std::string& peer, const std::string& mode) {
        return loggedDuring([&] {
            const size_t made = sendersMadeFor("remote:" + peer);
            reports_.at("remote:" + peer).handlers.sink.onOwnerRequest({OwnerRequest::Kind::displayMode, mode, std::nullopt});
            main.drain();
            if (sendersMadeFor("remote:" + peer) > made) connectedAgain(peer);
        });
    }
    void connectedAgain(const std::string& peer) {
        reports_.at("remote:" + peer).authenticated(peer, "Tablet " + peer);
        reports_.at("remote:" + peer).admitted();
    }
    // The device's current session asks for control: the log, with the answers in `replies`.
    std::string askForControl(const std::string& peer, std::vector<A>& replies) {
        return loggedDuring([&] { reports_.at("remote:" + peer).asksForInput(true, replies); });
    }

    LoginSessionConsole console{true};
    LoginSessionEvents events;
    std::shared_ptr<LockReadings> reader = std::make_shared<LockReadings>();
    PrivacyGate gate{ScreenPrivacy::unlocked};
    std::map<std::string, std::string> keys{{"P", std::string("\x04\x01\x02", 3)}, {"Q", std::string("\x04\x03\x04", 3)}};
};

TEST_F(LockScreenHandoff, TheMirrorSessionOfAnExtendSessionInControlGetsControlOnceWithoutAsking) {
    deliver(ScreenPrivacy::locked);
    const std::string issue = switchTo("P", "mirror");
    EXPECT_TRUE(mentions(issue, kIssued)) << issue;
    ASSERT_EQ(sendersMadeFor("remote:P"), 2u) << "the switch rebuilds the session";
    EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, CaptureMode::mirror);
    EXPECT_EQ(callsOf("remote:P").at(1), "lockScreenPermit 0 allowed handoff") << "the new session's hello tells its sender";

    std::vector<A> replies;
    std::string log = askForControl("Q", replies);
    EXPECT_EQ(replies, std::vector{A::notAllowed}) << "another device has no use of the ticket";
    EXPECT_FALSE(mentions(log, "lockScreen: control handoff")) << log;

    replies.clear();
    log = askForControl("P", replies);
    EXPECT_TRUE(mentions(log, kRedeemed)) << log;
    EXPECT_EQ(replies, std::vector{A::grant});
    EXPECT_FALSE(controller->inputControlPrompt()->pending()) << "nobody was asked";
    EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 0 allowed") << "the sender no longer counts on the ticket";

    replies.clear();
    log = askForControl("P", replies);
    EXPECT_EQ(replies, std::vector{A::notAllowed}) << "a ticket is used once";
    EXPECT_FALSE(mentions(log, "lockScreen: control handoff")) << log;
}

// A ticket counts within 10 s of its issue on the program's clock, in the lock episode it was issued in,
// while lock-screen control stays on for the device; a stale ticket is used up all the same.
TEST_F(LockScreenHandoff, AStaleTicketIsRefusedAndUsedUp) {
    deliver(ScreenPrivacy::locked);
    enum class Outcome { redeemed, refused, discarded };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        Outcome outcome;
    } cases[] = {
        {"asked 10 s after the switch", [&] { main.advance(LockScreenGrantHandoffs::kLifetime); }, Outcome::redeemed},
        {"asked just over 10 s after the switch",
         [&] { main.advance(LockScreenGrantHandoffs::kLifetime + std::chrono::milliseconds(1)); }, Outcome::refused},
        {"unlocked and locked again",
         [&] {
             deliver(ScreenPrivacy::unlocked);
             deliver(ScreenPrivacy::locked);
         },
         Outcome::refused},
        {"lock-screen control turned off", [&] { controller->setLockScreenControl(false, "P"); }, Outcome::discarded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mentions(switchTo("P", "mirror"), kIssued));
        c.meanwhile();
        std::vector<A> replies;
        const std::string log = askForControl("P", replies);
        switch (c.outcome) {
            case Outcome::redeemed: EXPECT_TRUE(mentions(log, kRedeemed)) << log; break;
            case Outcome::refused: EXPECT_TRUE(mentions(log, kRefused)) << log; break;
            case Outcome::discarded:
                EXPECT_FALSE(mentions(log, "lockScreen: control handoff")) << log;
                EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 0 refused");
                break;
        }
        EXPECT_EQ(replies, std::vector{c.outcome == Outcome::redeemed ? A::grant : A::notAllowed});
        replies.clear();
        EXPECT_FALSE(mentions(askForControl("P", replies), "lockScreen: control handoff")) << "no ticket is left";

        // Back to Extend, in control, behind a locked screen.
        defaults.remove("receiverLockScreenControl.v1");
        ASSERT_FALSE(mentions(switchTo("P", "extend"), kIssued));
        senders.at("remote:P")->inputGrant = true;
    }
}

// Only a switch that goes ahead leaves a ticket. A refused one (nothing to mirror) keeps the device's
// Extend session as it was and leaves none, not even the one an earlier switch left: else the device's
// next session would get control behind the locked screen without anybody granting it.
TEST_F(LockScreenHandoff, OnlyASwitchThatGoesAheadLeavesATicket) {
    deliver(ScreenPrivacy::locked);
    struct Case {
        const char* name;
        bool physicalDisplay;
        bool goesAhead;
    } cases[] = {
        {"a physical display to mirror", true, true},
        {"no physical display to mirror", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A ticket from an earlier switch, and back to Extend in control.
        ASSERT_TRUE(mentions(switchTo("P", "mirror"), kIssued));
        ASSERT_FALSE(mentions(switchTo("P", "extend"), kIssued));
        senders.at("remote:P")->inputGrant = true;

        physicalDisplay = c.physicalDisplay;
        const size_t made = sendersMadeFor("remote:P");
        const std::string log = switchTo("P", "mirror");
        physicalDisplay = true;
        EXPECT_EQ(mentions(log, kIssued), c.goesAhead) << log;
        EXPECT_EQ(sendersMadeFor("remote:P") > made, c.goesAhead);
        EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, c.goesAhead ? CaptureMode::mirror : CaptureMode::extend);

        std::vector<A> replies;
        const std::string asked = askForControl("P", replies);
        EXPECT_EQ(mentions(asked, kRedeemed), c.goesAhead) << asked;
        EXPECT_EQ(replies, std::vector{c.goesAhead ? A::grant : A::notAllowed});
        EXPECT_FALSE(controller->inputControlPrompt()->pending()) << "nobody is asked behind the locked screen";

        if (c.goesAhead) ASSERT_FALSE(mentions(switchTo("P", "extend"), kIssued));
        senders.at("remote:P")->inputGrant = true;
    }
}

TEST_F(LockScreenHandoff, NoTicketUnlessTheScreenIsLockedAndTheDeviceAsksHoldsControlAndMayWorkTheLockScreen) {
    struct Case {
        const char* name;
        std::function<void()> change, undo;
    } cases[] = {
        {"the screen unlocked", [&] { deliver(ScreenPrivacy::unlocked); }, [] {}},
        {"this login session switched out", [&] { console.set(false); }, [&] { console.set(true); }},
        {"the device always allowed",
         [&] { defaults.set("receiverInputAuthorization.v2", json{{"P", "alwaysAllow"}}); },
         [&] { defaults.remove("receiverInputAuthorization.v2"); }},
        {"lock-screen control off", [&] { defaults.set("receiverLockScreenControl.v1", json{{"P", false}}); },
         [&] { defaults.remove("receiverLockScreenControl.v1"); }},
        {"the session without control", [&] { senders.at("remote:P")->inputGrant = false; }, [] {}},
        {"no pinned key", [&] { keys.erase("P"); }, [&] { keys["P"] = std::string("\x04\x01\x02", 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(ScreenPrivacy::locked);
        c.change();
        const std::string log = switchTo("P", "mirror");
        EXPECT_FALSE(mentions(log, kIssued)) << log;
        EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, CaptureMode::mirror) << "the switch itself goes ahead";
        c.undo();
        deliver(ScreenPrivacy::locked);
        std::vector<A> replies;
        EXPECT_FALSE(mentions(askForControl("P", replies), "lockScreen: control handoff"));
        ASSERT_FALSE(mentions(switchTo("P", "extend"), kIssued));
        senders.at("remote:P")->inputGrant = true;
    }

    // A session already in Mirror switches to nothing: an old ticket stays untouched and none is issued.
    deliver(ScreenPrivacy::locked);
    ASSERT_TRUE(mentions(switchTo("P", "mirror"), kIssued));
    senders.at("remote:P")->inputGrant = true;
    EXPECT_FALSE(mentions(switchTo("P", "mirror"), kIssued));
    std::vector<A> replies;
    EXPECT_TRUE(mentions(askForControl("P", replies), kRedeemed));
}

}  // namespace
}  // namespace velkora::testing
