// "Allow for This Session" over the device's session as a whole: control the device held comes back by
// itself on the session's new connections and in its rebuilds for another mode, without the owner being
// asked again, until the owner ends it, the device gives it back, this computer locks or its login session
// leaves the console, or the session ends for good.
#include "ControllerFixture.h"

#include <algorithm>

namespace velkora::testing {
namespace {

using A = InputRequestAnswer;
using Decision = InputControlRequestDecision;

class SessionControlGrant : public ControllerFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.showControlRequestPanel = [this](const std::shared_ptr<InputControlRequestPromptModel>&) { ++panels; };
        };
        DeviceDisplayAssignment::save(defaults, "P", CaptureMode::mirror, std::nullopt);
        build();
        connectPeer("P");
    }
    SenderReportsOf& reports() { return reports_.at("remote:P"); }
    // P's session asks for control; the owner, asked, answers `decision` when given one. The answers the
    // device heard since the last ask.
    std::vector<A> asks(std::optional<Decision> decision = std::nullopt) {
        replies.clear();
        reports().asksForInput(true, replies);
        if (decision && controller->inputControlPrompt()->pending())
            controller->inputControlPrompt()->resolve(*decision, "userDecision");
        // The sender took a grant as the one it holds.
        if (!replies.empty() && replies.back() == A::grant) reports().handlers.sink.onSessionInputGrantChanged(true);
        return replies;
    }
    // The session's connection is made again (another route, the same sender) and let in: whether its
    // sender was told to give control back.
    bool carriedOnNewConnection() {
        const size_t before = callsOf("remote:P").size();
        reports().handlers.sink.onSessionInputGrantChanged(false);  // the old connection's end took it
        reports().handlers.sink.onConnectionAdmitted();
        const auto& calls = callsOf("remote:P");
        return std::find(calls.begin() + std::ptrdiff_t(before), calls.end(), "grantCarriedControl") != calls.end();
    }
    // P's device asks for another mode; its session is rebuilt in it and the new one is let in: whether
    // the new sender was told to give control back.
    bool carriedIntoMode(OwnerRequest request) {
        const size_t made = sendersMadeFor("remote:P");
        reports().handlers.sink.onOwnerRequest(request);
        main.drain();
        EXPECT_EQ(sendersMadeFor("remote:P"), made + 1) << "the switch rebuilds the session";
        reports().handlers.sink.onSessionInputGrantChanged(false);
        reports().authenticated("P", "Tablet P");
        reports().admitted();
        reports().handlers.sink.onConnectionAdmitted();
        const auto& calls = callsOf("remote:P");
        return std::find(calls.begin(), calls.end(), "grantCarriedControl") != calls.end();
    }

    int panels = 0;
    std::vector<A> replies;  // what P's device heard, kept while a question may still answer
};

TEST_F(SessionControlGrant, ControlAllowedForTheSessionComesBackAcrossRoutesAndModesWithoutAsking) {
    ASSERT_EQ(asks(Decision::allowSession), (std::vector{A::requesting, A::grant}));
    ASSERT_EQ(panels, 1);
    EXPECT_TRUE(carriedIntoMode({OwnerRequest::Kind::windowMode, "", std::nullopt}));
    EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, CaptureMode::window);
    EXPECT_TRUE(carriedIntoMode({OwnerRequest::Kind::displayMode, "mirror", std::nullopt}));
    EXPECT_TRUE(carriedIntoMode({OwnerRequest::Kind::windowMode, "", std::nullopt}));
    EXPECT_TRUE(carriedOnNewConnection()) << "Auto to TCP";
    EXPECT_TRUE(carriedOnNewConnection()) << "TCP to QUIC";
    // A request of the session, after all that, is granted as well.
    EXPECT_EQ(asks(), std::vector{A::grant});
    EXPECT_EQ(panels, 1) << "the owner was asked once";
    EXPECT_FALSE(controller->inputControlPrompt()->pending());
}

// Each way the grant for the session ends: the owner's Revoke Control, input turned off, the device set to
// never ask, this computer locking, its login session leaving the console. Control is no longer carried
// and the session's next request is put to the owner (or refused). The device giving control back keeps
// the grant: nothing is carried, and its next request is granted without asking.
TEST_F(SessionControlGrant, TheGrantEndsOnlyWhenTheOwnerOrThisComputerEndsIt) {
    struct Case {
        const char* name;
        std::function<void(SenderController&, SenderReportsOf&)> end;
        bool carried;  // into the session's next connection
        std::vector<A> next;  // the answers to its next request
    };
    const Case cases[] = {
        {"the owner revokes control", [](SenderController& c, SenderReportsOf&) { c.revokeSessionControl("P"); }, false,
         {A::requesting}},
        {"input turned off and on again",
         [](SenderController& c, SenderReportsOf&) {
             c.setAllowInput(false);
             c.setAllowInput(true);
         },
         false, {A::requesting}},
        {"the device may never ask",
         [](SenderController& c, SenderReportsOf&) { c.setPeerInputPolicy(PeerInputRequestPolicy::neverAllow, "P"); }, false,
         {A::requestsDisabled}},
        {"this computer locks and unlocks",
         [](SenderController& c, SenderReportsOf&) {
             c.hostLockStateChanged(ScreenPrivacy::locked);
             c.hostLockStateChanged(ScreenPrivacy::unlocked);
         },
         false, {A::requesting}},
        {"a lock state that cannot be read", [](SenderController& c, SenderReportsOf&) { c.hostLockStateChanged(ScreenPrivacy::unknown); },
         true, {A::grant}},
        {"the device gives control back",
         [](SenderController&, SenderReportsOf& reports) {
             std::vector<A> none;
             reports.asksForInput(false, none);
         },
         false, {A::grant}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peerpolicy::storeInputPolicy(defaults, "P", PeerInputRequestPolicy::ask);
        ASSERT_EQ(asks(Decision::allowSession), (std::vector{A::requesting, A::grant}));
        c.end(*controller, reports());
        EXPECT_EQ(carriedOnNewConnection(), c.carried);
        EXPECT_EQ(asks(), c.next);
        if (controller->inputControlPrompt()->pending()) controller->inputControlPrompt()->resolve(Decision::notNow, "userDecision");
        main.advance(InputControlRequests::kCooldown);
        // The next case starts from a session the owner has not answered for.
        controller->revokeSessionControl("P");
    }
}

TEST_F(SessionControlGrant, ASessionThatEndsForGoodTakesItsGrantWithIt) {
    ASSERT_EQ(asks(Decision::allowSession), (std::vector{A::requesting, A::grant}));
    controller->endSessionExplicitly(controller->session("remote:P"));
    main.drain();
    ASSERT_EQ(controller->session("remote:P"), nullptr);
    connectPeer("P");
    EXPECT_EQ(asks(), std::vector{A::requesting}) << "a new session of the device asks the owner again";
    EXPECT_EQ(panels, 2);
}

}  // namespace
}  // namespace velkora::testing
