// The sessions waiting for the owner's approval: one per device, answered once, expired after 60 s, and
// asked for by the hello of the paired device a session was made for.
#include "ControllerFixture.h"

#include "devices/consent/SessionApprovalPrompt.h"
#include "pairing/protocol/LogCapture.h"

namespace velkora::testing {
namespace {

// The tests vary only the id, which names one request, and the peer, which names the device it
// came from. The model's rules rest on these two: a repeated id is refused, while a new id from a
// known peer takes the place of the older one.
PendingSessionApproval approvalOf(const std::string& id, const std::string& peer) {
    PendingSessionApproval approval;
    approval.id = id;
    approval.peerID = peer;
    approval.peerName = "Tablet " + peer;
    approval.localRole = "sender";
    approval.mode = "mirror";
    return approval;
}

// Drives the prompt model alone, without a controller. Time passes only when a test advances the
// scheduler, so an expiry can be placed to the millisecond.
class SessionApprovalPrompt : public ::testing::Test {
protected:
    SessionApprovalPrompt() {
        // The owner's answers and the expiries both come through onDecision, so the list holds
        // both in the order they were delivered.
        model.onDecision = [this](const PendingSessionApproval& a, SenderApprovalDecision d) { answers.emplace_back(a.id, d); };
        model.onPending = [this] { ++pendingCalls; };
    }
    // Declared before the model, which takes it by reference: members are built in this order and
    // destroyed in reverse, so the scheduler outlives the model.
    ManualScheduler main;
    SessionApprovalPromptModel model{main};
    std::vector<std::pair<std::string, SenderApprovalDecision>> answers;
    int pendingCalls = 0;
};

TEST_F(SessionApprovalPrompt, OnePerDeviceAndEachAnsweredOnce) {
    EXPECT_TRUE(model.add(approvalOf("a", "P")));
    EXPECT_FALSE(model.add(approvalOf("a", "P"))) << "the same request twice";
    EXPECT_TRUE(model.add(approvalOf("b", "Q")));
    EXPECT_TRUE(model.add(approvalOf("c", "P"))) << "a newer request of P replaces its first";
    // Four adds, three calls: the repeated "a" was refused and announced nothing, while the
    // replacement "c" was announced like a new request.
    EXPECT_EQ(pendingCalls, 3);
    ASSERT_EQ(model.approvals().size(), 2u);
    // The replacement does not inherit the place of "a". It joins at the end, so the order is b, c
    // and Q's request is now the current one.
    EXPECT_EQ(model.currentApproval()->id, "b");
    EXPECT_EQ(model.approvals()[1].id, "c");
    EXPECT_TRUE(answers.empty()) << "a replaced request gets no answer";

    model.decide(SenderApprovalDecision::allowExtend, "b");
    // By now "c" is current. Passing the id keeps this second answer from landing on it: "b" is no
    // longer waiting, so the call is logged and dropped, and allowExtend stays the only answer.
    const std::string log = loggedDuring([&] { model.decide(SenderApprovalDecision::allowMirror, "b"); });
    EXPECT_NE(log.find("sessionInvite: ignored stale approval id=b"), std::string::npos) << log;
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, SenderApprovalDecision>>{{"b", SenderApprovalDecision::allowExtend}}));
    EXPECT_EQ(model.currentApproval()->id, "c");

    model.removeAll("P");
    EXPECT_FALSE(model.currentApproval());
    // Twice the 60 s limit, so a timer left over from the replaced "a" or the removed "c" would
    // have fired by now. The one answer is still that of "b".
    main.advance(std::chrono::seconds(120));
    EXPECT_EQ(answers.size(), 1u) << "a dropped request neither expires nor is answered";
}

TEST_F(SessionApprovalPrompt, EachRequestExpiresSixtySecondsAfterItWasAsked) {
    model.add(approvalOf("a", "P"));
    main.advance(std::chrono::seconds(30));
    model.add(approvalOf("b", "Q"));
    // The clock stands at 59.999 s, one millisecond before "a" runs out. The next step reaches 60
    // s exactly, when "b", asked at 30 s, still has 30 s left.
    main.advance(std::chrono::milliseconds(29999));
    EXPECT_TRUE(answers.empty());
    main.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, SenderApprovalDecision>>{{"a", SenderApprovalDecision::rejectForSession}}));
    // At 90 s "b" has had its own 60 s. An expiry is reported as rejectForSession, the same value
    // an owner's refusal can carry, and takes the request off the list.
    main.advance(std::chrono::seconds(30));
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.back(), std::make_pair(std::string("b"), SenderApprovalDecision::rejectForSession));
    EXPECT_TRUE(model.approvals().empty());
}

class OwnerApproval : public ControllerFixture {
protected:
    // Builds a controller whose session for the peer waits for the owner. Nothing is asked yet:
    // the prompt stays empty until the device's hello is reported. The result can be null, so
    // callers assert it before use.
    std::shared_ptr<DeviceSession> askedSession(const std::string& peer = "P", SessionRole initiator = SessionRole::sender) {
        moreServices = [this](SenderController::Services& s) {
            // Reads the pinned list when called, not when installed. The names it gives, such as
            // "Tablet P", differ on purpose from the "Tablet" that the hellos carry.
            s.pinnedPeers = [this] {
                std::vector<std::pair<std::string, std::string>> peers;
                for (const auto& peer : pinned) peers.emplace_back(peer, "Tablet " + peer);
                return peers;
            };
            s.showSessionApprovalPanel = [this](const std::shared_ptr<SessionApprovalPromptModel>&) { ++panelsShown; };
        };
        pinned = {peer};
        build();
        const std::string identity = "install:" + peer;
        // The policy knows the device as "install:P" while the session is listed as "remote:P".
        // The attempt made here ties the two: a later replaceAttempt for the identity makes this
        // session outdated.
        SenderController::ConnectAttempt request{RemoteTarget{peer}, identity, controller->autoConnectPolicy().replaceAttempt(identity)};
        request.needsApproval = true;
        request.initiator = initiator;
        EXPECT_TRUE(controller->connect(request));
        return controller->session("remote:" + peer);
    }
    int panelsShown = 0;
};

TEST_F(OwnerApproval, TheDevicesHelloAsksTheOwnerOnceAndTheAnswerReachesTheSession) {
    auto session = askedSession();
    ASSERT_TRUE(session && session->awaitingLocalApproval);
    auto& prompt = *controller->sessionApprovalPrompt();
    // The report arrives on P's own connection but names Q, so the identity in the hello decides,
    // not the connection it came over.
    reports_.at("remote:P").authenticated("Q", "Tablet");
    EXPECT_FALSE(prompt.currentApproval()) << "another device's hello asks nothing";

    reports_.at("remote:P").authenticated("P", "Tablet");
    reports_.at("remote:P").authenticated("P", "Tablet");
    ASSERT_EQ(prompt.approvals().size(), 1u);
    EXPECT_EQ(panelsShown, 1);
    // Copied, because deciding takes the approval out of the model and the id is needed for that
    // call.
    const PendingSessionApproval asked = *prompt.currentApproval();
    EXPECT_EQ(asked.id, session->invitation.id);
    // The hello said "Tablet", so this name matches the pinned list and not what the device calls
    // itself.
    EXPECT_EQ(asked.peerName, "Tablet P");

    prompt.decide(SenderApprovalDecision::allowMirror, asked.id);
    EXPECT_EQ(callsOf("remote:P").back(), "approve");
    EXPECT_FALSE(session->awaitingLocalApproval);
}

// A hello's mode goes into the waiting approval only. The live assignment stays at mirror until
// the owner decides, and then takes whatever mode the approval holds.
TEST_F(OwnerApproval, AModeTheDeviceAsksForWhileTheOwnerDecidesIsTheOneApproved) {
    struct Row {
        const char* name;
        std::vector<const char*> requested;  // one hello each
        const char* asked;                   // the waiting approval's mode
        CaptureMode shown;                   // once the owner allows it in the approval's mode
    };
    // In the second row the approval goes from mirror to extend and back to mirror, so the last
    // hello wins. In the third "window" is not taken up and the approval keeps mirror.
    const Row rows[] = {
        {"extend named by the hello that asks", {"extend"}, "extend", CaptureMode::extend},
        {"a later hello changes its mind", {"extend", "mirror"}, "mirror", CaptureMode::mirror},
        {"a mode it does not know", {"window"}, "mirror", CaptureMode::mirror},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A peer of its own per row: an approved mode is kept as that device's choice.
        const std::string peer = "P" + std::to_string(index++);
        const std::string key = "remote:" + peer;
        // The session starts in mirror, so an extend seen later can only have come from a hello.
        defaults.setString("mode", "mirror");
        auto session = askedSession(peer, SessionRole::receiver);
        ASSERT_TRUE(session && session->awaitingLocalApproval);
        auto& prompt = *controller->sessionApprovalPrompt();
        const std::string log = loggedDuring([&] {
            for (const char* requested : row.requested) {
                DeviceHello hello;
                hello.id = peer;
                hello.requestedMode = requested;
                reports_.at(key).hello(hello);
            }
        });
        ASSERT_EQ(prompt.approvals().size(), 1u);
        EXPECT_EQ(prompt.currentApproval()->mode, row.asked);
        EXPECT_EQ(controller->displayModes().live().at(key).assignment.mode, CaptureMode::mirror) << "the owner decides first";
        EXPECT_EQ(log.find("sessionInvite: honoring receiver-requested mode"), std::string::npos) << log;

        // This decision names no mode of its own, unlike allowMirror and allowExtend, so the
        // result shows the mode held by the approval.
        prompt.decide(SenderApprovalDecision::allowPermanently, prompt.currentApproval()->id);
        EXPECT_FALSE(session->awaitingLocalApproval);
        EXPECT_EQ(controller->displayModes().live().at(key).assignment.mode, row.shown);
        controller.reset();
    }
}

TEST_F(OwnerApproval, ARequestLeavesWithItsSessionOrItsDevice) {
    struct Case {
        const char* name;
        std::function<void(SenderController&, ManualScheduler&, const std::shared_ptr<DeviceSession>&)> end;
    } cases[] = {
        {"the device is forgotten", [](SenderController& c, ManualScheduler&, const auto&) { c.forgetDevice("P"); }},
        {"the session ends", [](SenderController& c, ManualScheduler& main, const auto& s) {
             // Ending the session leaves work queued on the scheduler, and the session is gone
             // only once that has run. Forgetting the device needs no such drain.
             c.endSessionExplicitly(s);
             main.drain();
         }},
    };
    for (const Case& c : cases) {
        auto session = askedSession();
        reports_.at("remote:P").authenticated("P", "Tablet");
        ASSERT_TRUE(controller->sessionApprovalPrompt()->currentApproval()) << c.name;
        int answered = 0;
        // Takes the place of the handler installed before, so an answer given while the request is
        // being dropped would be counted here.
        controller->sessionApprovalPrompt()->onDecision = [&](const auto&, auto) { ++answered; };
        c.end(*controller, main, session);
        EXPECT_EQ(controller->session("remote:P"), nullptr) << c.name;
        EXPECT_FALSE(controller->sessionApprovalPrompt()->currentApproval()) << c.name;
        EXPECT_EQ(answered, 0) << c.name << ": a request without its session is dropped unanswered";
        controller.reset();
    }
}

}  // namespace
}  // namespace velkora::testing
