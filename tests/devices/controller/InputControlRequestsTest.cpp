// Devices asking for control: the one question to the owner with its 45 s time-out, the answers that
// store a policy, and the cool-downs that keep a flood of requests from showing more than one question.
#include <gtest/gtest.h>

#include "devices/consent/InputControlRequests.h"
#include "devices/consent/PeerPolicyStore.h"
#include "pairing/protocol/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

using Decision = InputControlRequestDecision;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Drives the prompt model alone, without stored policies or cool-downs. Time moves only when a
// test advances the scheduler, so the time-out can be hit to the millisecond.
class InputControlPromptModel : public ::testing::Test {
protected:
    // The callback copies the session name because the answer may come long after this call
    // returns, from a later resolve or from the scheduler.
    void ask(const std::string& session, const std::string& peer) {
        model.request({session, peer, "Tablet", 1}, [this, session](Decision d) { answers.emplace_back(session, d); });
    }
    ManualScheduler main;
    InputControlRequestPromptModel model{main};
    std::vector<std::pair<std::string, Decision>> answers;
};

TEST_F(InputControlPromptModel, OneQuestionAtATimeEndingAfter45Seconds) {
    std::vector<PendingInputControlRequest> shown;
    model.onPending = [&](const PendingInputControlRequest& r) { shown.push_back(r); };
    ask("a", "P");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(model.pending(), shown[0]);

    // Q asks while P's question is open. It gets notNow inside this very call, so "b" comes first
    // in answers although "a" asked first.
    std::string log = loggedDuring([&] { ask("b", "Q"); });
    EXPECT_TRUE(contains(log, "inputConsentDebug: promptRefused reason=anotherPromptPending peerID=Q")) << log;
    EXPECT_EQ(answers, (decltype(answers){{"b", Decision::notNow}})) << "the second device is answered at once";
    EXPECT_EQ(model.pending()->id, "a") << "the first question stays";
    EXPECT_EQ(shown.size(), 1u);

    // Stops one millisecond short: with 45 s that is 44.999 s, and answers still holds b's refusal
    // alone. The next step of 1 ms reaches the limit exactly, and the time-out counts as notNow.
    main.advance(InputControlRequestPromptModel::kTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(answers.size(), 1u);
    log = loggedDuring([&] { main.advance(std::chrono::milliseconds(1)); });
    EXPECT_TRUE(contains(log, "inputConsentDebug: promptResolved value=notNow reason=timeout")) << log;
    EXPECT_EQ(answers.back(), std::make_pair(std::string("a"), Decision::notNow));
    EXPECT_FALSE(model.pending());

    log = loggedDuring([&] { model.resolve(Decision::allowSession, "userDecision"); });
    EXPECT_TRUE(contains(log, "inputConsentDebug: promptResolveIgnored reason=userDecision noPendingDecision=true")) << log;
    EXPECT_EQ(answers.size(), 2u) << "a late answer reaches nobody";
}

TEST_F(InputControlPromptModel, AnAnswerEndsTheTimeOutAndOnlyItsSessionEndsIt) {
    ask("a", "P");
    // Ending is bound to the session that asked; without that, one device leaving would close the
    // question of another.
    model.endForSession("other");
    EXPECT_TRUE(model.pending()) << "another session's end leaves the question";
    std::string log = loggedDuring([&] { model.resolve(Decision::alwaysAllowDevice, "userDecision"); });
    EXPECT_TRUE(contains(log, "inputConsentDebug: promptResolved value=alwaysAllowDevice reason=userDecision")) << log;
    // Runs the full time-out on purpose. A timer left running after the answer would add a second
    // entry for a, or end whichever question is open by then.
    main.advance(InputControlRequestPromptModel::kTimeout);
    EXPECT_EQ(answers, (decltype(answers){{"a", Decision::alwaysAllowDevice}})) << "the time-out went with the answer";

    ask("b", "Q");
    // Ending the session also runs the callback, with notNow, so the asker is left with an answer
    // rather than silence.
    log = loggedDuring([&] { model.endForSession("b"); });
    EXPECT_TRUE(contains(log, "promptResolved value=notNow reason=sessionEnded")) << log;
    EXPECT_EQ(answers.back(), std::make_pair(std::string("b"), Decision::notNow));
}

TEST(InputControlRequestLifecycle, OneWaitingRequestAndNoneDuringTheCooldown) {
    const Instant start{};
    InputControlRequestLifecycle lifecycle;
    // begin hands out a number for each request it accepts. Refused calls use none up: after 1
    // come two refusals, and the next accepted request is 2.
    EXPECT_EQ(lifecycle.begin(start), 1u);
    EXPECT_EQ(lifecycle.begin(start), std::nullopt) << "one is pending";
    lifecycle.isPending = false;
    lifecycle.cooldownUntil = start + std::chrono::seconds(30);
    // The end of the cool-down is no longer part of it: at 29 s begin refuses, at exactly 30 s it
    // accepts.
    EXPECT_EQ(lifecycle.begin(start + std::chrono::seconds(29)), std::nullopt);
    EXPECT_EQ(lifecycle.begin(start + std::chrono::seconds(30)), 2u);

    InputControlRequestCooldowns cooldowns;
    cooldowns.until = {{"P", start + std::chrono::seconds(5)}, {"Q", start + std::chrono::seconds(10)}};
    // Uses the same bound: P ends at 5 s, which is now, and is dropped; Q ends at 10 s and stays.
    cooldowns.prune(start + std::chrono::seconds(5));
    EXPECT_EQ(cooldowns.until.size(), 1u);
    EXPECT_TRUE(cooldowns.until.contains("Q"));
}

// The raw JSON goes straight into the store, past storeInputPolicy, so that malformed entries can
// be tried. The two settings fall back in different directions: what cannot be read as a policy
// becomes ask, while in these cases lock-screen control is refused only by a stored false. With
// {"P": "no"} it stays allowed.
TEST(StoredInputPolicies, OnlyTheExactStringsCountAndAMissingLockScreenEntryAllows) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json authorization, lockScreen;
        PeerInputRequestPolicy policy;
        bool lockScreenControl;
    } cases[] = {
        {"stored as meant", json{{"P", "alwaysAllow"}}, json{{"P", false}}, PeerInputRequestPolicy::alwaysAllow, false},
        {"another letter case asks", json{{"P", "AlwaysAllow"}}, json::object(), PeerInputRequestPolicy::ask, true},
        {"refused", json{{"P", "neverAllow"}}, json{{"P", true}}, PeerInputRequestPolicy::neverAllow, true},
        {"entries of the wrong type", json{{"P", 7}}, json{{"P", "no"}}, PeerInputRequestPolicy::ask, true},
        {"stores of the wrong shape", json::array({"P"}), json("P"), PeerInputRequestPolicy::ask, true},
    };
    for (const Case& c : cases) {
        MemoryDefaults defaults;
        defaults.set("receiverInputAuthorization.v2", c.authorization);
        defaults.set("receiverLockScreenControl.v1", c.lockScreen);
        EXPECT_EQ(peerpolicy::inputPolicy(defaults, "P"), c.policy) << c.name;
        EXPECT_EQ(peerpolicy::lockScreenControlAllowed(defaults, "P"), c.lockScreenControl) << c.name;
    }
}

// The fixture is itself the host that the requests consult, so a test changes the computer's state
// by setting a field. As a base it is constructed before the members, so *this may be handed to
// requests.
class InputControlAsking : public ::testing::Test, protected InputControlRequests::Host {
protected:
    InputControlAsking() {
        requests.prompt()->onPending = [this](const PendingInputControlRequest& r) { shown.push_back(r); };
    }
    bool isCurrentSession(const std::string& sessionID) const override { return !gone.contains(sessionID); }
    bool screenUnlocked() const override { return unlocked; }
    bool inputSwitchedOn() const override { return inputOn; }
    bool onConsole() const override { return console; }
    // On false nothing is stored and the policy stays as it was, yet the owner's answer still
    // grants control; the last case of EachAnswerOfTheOwnerReachesTheDevice follows that path.
    bool storeInputPolicy(const std::string& peerID, PeerInputRequestPolicy policy) override {
        // As the controller's store: "always allow" is refused while another session has effective input.
        if (policy == PeerInputRequestPolicy::alwaysAllow && otherHasInput) return false;
        peerpolicy::storeInputPolicy(defaults, peerID, policy);
        return true;
    }
    // The attempt is recorded before its outcome, so a test can tell a hand-off that was not tried
    // from one that failed. erase returns how many entries went: 1 the first time gives true, 0
    // afterwards gives false.
    bool redeemLockScreenHandoff(const std::string& sessionID, const std::string& peerID) override {
        redemptions.push_back(sessionID + " " + peerID);
        return handoffs.erase(peerID) != 0;
    }
    void allowControlForSession(const std::string& sessionID) override { allowedForSession.insert(sessionID); }
    bool controlAllowedForSession(const std::string& sessionID) const override { return allowedForSession.contains(sessionID); }

    // Session `session` of device `peer` asks; its answers are kept under the session.
    void ask(const std::string& session, const std::string& peer) {
        // replies gets an entry only when an answer arrives. A request passed over in silence
        // leaves no key, which the check for an empty map in the flood test needs.
        requests.requested({session, peer, "Tablet " + peer},
                           [this, session](InputRequestAnswer a) { replies[session].push_back(a); });
    }
    void answer(Decision decision) { requests.prompt()->resolve(decision, "userDecision"); }

    ManualScheduler main;
    MemoryDefaults defaults;
    // The flags further down get their values after this member is built, so its constructor must
    // not ask the host about them. It must also stay below defaults and main, which it is given.
    InputControlRequests requests{*this, defaults, main};
    std::vector<PendingInputControlRequest> shown;
    std::map<std::string, std::vector<InputRequestAnswer>> replies;
    std::set<std::string> gone;
    std::set<std::string> handoffs;  // devices holding a hand-off a request would redeem
    std::vector<std::string> redemptions;
    std::set<std::string> allowedForSession;  // sessions whose grant for the session holds
    bool unlocked = true;
    bool inputOn = true;
    bool console = true;
    bool otherHasInput = false;
};

TEST_F(InputControlAsking, EachAnswerOfTheOwnerReachesTheDevice) {
    using A = InputRequestAnswer;
    struct Case {
        const char* name;
        Decision decision;
        std::vector<A> replies;
        PeerInputRequestPolicy stored;
        bool otherHasInput = false;
        bool refusalLogged = false;
    } cases[] = {
        {"allow for the session", Decision::allowSession, {A::requesting, A::grant}, PeerInputRequestPolicy::ask},
        {"not now", Decision::notNow, {A::requesting, A::notAllowed}, PeerInputRequestPolicy::ask},
        {"never allow requests", Decision::neverAllowRequests, {A::requesting, A::requestsDisabled},
         PeerInputRequestPolicy::neverAllow},
        {"always allow the device", Decision::alwaysAllowDevice, {A::requesting, A::grant}, PeerInputRequestPolicy::alwaysAllow},
        {"always allow while another session has input", Decision::alwaysAllowDevice, {A::requesting, A::grant},
         PeerInputRequestPolicy::ask, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The initialisers run in order, so the first case is s0 with P0, then s1 with P1. A fresh
        // device each time keeps the previous answer out of play: after notNow, for example, the
        // same device would be cooling down.
        const std::string session = "s" + std::to_string(n), peer = "P" + std::to_string(n++);
        otherHasInput = c.otherHasInput;
        ask(session, peer);
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_EQ(shown.back(), (PendingInputControlRequest{session, peer, "Tablet " + peer, 1})) << c.name;
        const std::string log = loggedDuring([&] { answer(c.decision); });
        EXPECT_EQ(replies[session], c.replies) << c.name;
        EXPECT_EQ(peerpolicy::inputPolicy(defaults, peer), c.stored) << c.name;
        // Compared with a flag, so the line must be present in the last case and absent in the
        // others. In that case the device gets grant while its stored policy remains ask.
        EXPECT_EQ(contains(log, "inputConsent: refused to persist Always Allow for peer " + peer +
                                    " \u2014 another session already has effective input"),
                  c.refusalLogged)
            << c.name << log;
    }
}

TEST_F(InputControlAsking, StoredPoliciesAnswerWithoutAQuestion) {
    peerpolicy::storeInputPolicy(defaults, "A", PeerInputRequestPolicy::alwaysAllow);
    peerpolicy::storeInputPolicy(defaults, "N", PeerInputRequestPolicy::neverAllow);
    ask("a", "A");
    ask("n", "N");
    requests.requested({"x", std::nullopt, "No hello"}, [&](InputRequestAnswer a) { replies["x"].push_back(a); });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(replies["a"], std::vector{InputRequestAnswer::grant});
    EXPECT_EQ(replies["n"], std::vector{InputRequestAnswer::requestsDisabled});
    EXPECT_TRUE(replies["x"].empty()) << "a session whose device did not name itself is not answered";
}

TEST_F(InputControlAsking, NobodyIsAskedInFrontOfALockedScreenAndNothingIsGrantedWithInputSwitchedOffOrOffTheConsole) {
    peerpolicy::storeInputPolicy(defaults, "A", PeerInputRequestPolicy::alwaysAllow);
    peerpolicy::storeInputPolicy(defaults, "N", PeerInputRequestPolicy::neverAllow);
    struct Case {
        const char* name;
        bool unlocked, inputOn, onConsole;
        std::string peer;
    } cases[] = {
        {"a locked screen", false, true, true, "P"},
        {"input switched off", true, false, true, "P"},
        {"input switched off, for a device always allowed", true, false, true, "A"},
        {"switched out of the console", true, true, false, "P"},
        {"switched out of the console, for a device always allowed", true, true, false, "A"},
        {"switched out of the console, for a device never allowed", true, true, false, "N"},
    };
    // The order of the checks shows in the last row: off the console even N, which otherwise gets
    // requestsDisabled, is told notAllowed.
    for (const Case& c : cases) {
        unlocked = c.unlocked;
        inputOn = c.inputOn;
        console = c.onConsole;
        replies.clear();
        ask("a", c.peer);
        EXPECT_TRUE(shown.empty()) << c.name;
        EXPECT_EQ(replies["a"], std::vector{InputRequestAnswer::notAllowed}) << c.name;
    }
    unlocked = inputOn = console = true;
    ask("a", "P");
    EXPECT_EQ(shown.size(), 1u) << "those refusals leave no cool-down";
}

// Behind a locked screen a device that would be asked gets control only through its hand-off, once; the
// hand-off is not even tried for a device its policy answers, or while nothing may be granted.
TEST_F(InputControlAsking, BehindALockedScreenOnlyAHandoffGrantsAndOnlyOnce) {
    peerpolicy::storeInputPolicy(defaults, "A", PeerInputRequestPolicy::alwaysAllow);
    peerpolicy::storeInputPolicy(defaults, "N", PeerInputRequestPolicy::neverAllow);
    unlocked = false;
    // All three devices hold one, so a redemption tried wrongly for A or N would succeed and be
    // recorded.
    handoffs = {"P", "A", "N"};
    // First with input off, then off the console: either must be checked before the hand-off, or
    // P's only one would be gone before it could help.
    inputOn = false;
    ask("a", "P");
    inputOn = true;
    console = false;
    ask("a", "P");
    console = true;
    EXPECT_TRUE(redemptions.empty()) << "nothing may be granted: no hand-off is used up";
    ask("n", "N");
    ask("b", "A");
    EXPECT_TRUE(redemptions.empty()) << "a stored policy answers on its own";
    EXPECT_EQ(replies["b"], std::vector{InputRequestAnswer::grant});
    EXPECT_EQ(replies["n"], std::vector{InputRequestAnswer::requestsDisabled});

    replies.clear();
    // The first call erases P from handoffs and is granted. The second finds nothing to erase and
    // is refused. Both reach the host, so redemptions lists "a P" twice.
    ask("a", "P");
    ask("a", "P");
    EXPECT_EQ(redemptions, (std::vector<std::string>{"a P", "a P"}));
    EXPECT_EQ(replies["a"], (std::vector{InputRequestAnswer::grant, InputRequestAnswer::notAllowed}));
    EXPECT_TRUE(shown.empty()) << "nobody is asked in front of a locked screen";
}

// "Allow for This Session" answers the session's later requests too, and what its device held comes back
// on a new connection, while the grant holds and nothing stands against a grant; a device that is always
// allowed gets it back the same way, and one that must be asked, or may never ask, does not.
TEST_F(InputControlAsking, ControlAllowedForTheSessionIsGrantedAgainWithoutAQuestionWhileTheGrantHolds) {
    ask("a", "P");
    answer(Decision::allowSession);
    EXPECT_EQ(allowedForSession, std::set<std::string>{"a"});
    ask("a", "P");
    EXPECT_EQ(shown.size(), 1u) << "nobody is asked again";
    EXPECT_EQ(replies["a"], (std::vector{InputRequestAnswer::requesting, InputRequestAnswer::grant, InputRequestAnswer::grant}));

    peerpolicy::storeInputPolicy(defaults, "A", PeerInputRequestPolicy::alwaysAllow);
    peerpolicy::storeInputPolicy(defaults, "N", PeerInputRequestPolicy::neverAllow);
    // Gives n a grant for the session that it could use, so the row for N shows that neverAllow
    // outweighs it.
    allowedForSession.insert("n");
    struct Case {
        const char* name;
        std::string session, peer;
        bool unlocked, inputOn, onConsole;
        bool granted;
        // Null where the log must hold no inputRequest line at all: sessions with nothing to carry
        // over, as opposed to control withheld by the computer's state.
        const char* said;
    } cases[] = {
        {"the grant for the session", "a", "P", true, true, true, true, "reason=the owner allowed this device for the session"},
        {"a device always allowed", "b", "A", true, true, true, true, "reason=policy alwaysAllow"},
        {"a session the owner was not asked for", "c", "P", true, true, true, false, nullptr},
        {"a device that may never ask", "n", "N", true, true, true, false, nullptr},
        {"a locked screen", "a", "P", false, true, true, false, "not carried into the new connection reason=screen locked"},
        {"input switched off", "a", "P", true, false, true, false, "reason=input switched off on this computer"},
        {"switched out of the console", "b", "A", true, true, false, false, "reason=this login session is not on the console"},
    };
    for (const Case& c : cases) {
        unlocked = c.unlocked;
        inputOn = c.inputOn;
        console = c.onConsole;
        int grants = 0;
        const std::string log = loggedDuring([&] { requests.carried({c.session, c.peer, "Tablet"}, [&] { ++grants; }); });
        EXPECT_EQ(grants, c.granted ? 1 : 0) << c.name;
        if (c.said) EXPECT_TRUE(contains(log, c.said)) << c.name << "\n" << log;
        else EXPECT_FALSE(contains(log, "inputRequest:")) << c.name << "\n" << log;
    }
    EXPECT_EQ(shown.size(), 1u) << "nobody was asked";

    // Once the grant for the session is over, the session's request is put to the owner again.
    unlocked = inputOn = console = true;
    allowedForSession.clear();
    int grants = 0;
    requests.carried({"a", "P", "Tablet"}, [&] { ++grants; });
    EXPECT_EQ(grants, 0);
    // The clock still stands where it was at the first answer, so allowing a session starts no
    // cool-down; the second question appears at once.
    ask("a", "P");
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(InputControlAsking, AFloodShowsOneQuestionAndNoneDuringTheCooldowns) {
    for (int i = 0; i < 50; ++i) ask("a", "P");
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(replies["a"], std::vector{InputRequestAnswer::requesting});

    // Another device asking meanwhile is told no at once and cools down like one the owner put off.
    ask("b", "Q");
    EXPECT_EQ(replies["b"], (std::vector{InputRequestAnswer::requesting, InputRequestAnswer::notAllowed}));
    // Both cool-downs begin at the same instant, P's here and Q's at its refusal above, since the
    // clock has not moved.
    answer(Decision::notNow);
    replies.clear();
    for (int i = 0; i < 50; ++i) {
        ask("a", "P");
        // The cool-down goes by device, not by session: otherwise reconnecting would be enough to
        // ask again.
        ask("a2", "P");  // the device's next session too
        ask("b", "Q");
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(replies.empty());

    // Exactly the cool-down and not a millisecond more: as in begin, the instant it ends already
    // accepts.
    main.advance(InputControlRequests::kCooldown);
    ask("a2", "P");
    EXPECT_EQ(shown.size(), 2u) << "asked again once 30 s have passed";
}

TEST_F(InputControlAsking, AWithdrawnOrEndedRequestIsNotAnsweredLate) {
    ask("a", "P");
    requests.withdrawn("a");
    EXPECT_FALSE(requests.prompt()->pending()) << "the question went with the request";
    EXPECT_EQ(replies["a"], std::vector{InputRequestAnswer::requesting});
    ask("a", "P");
    EXPECT_EQ(shown.size(), 2u) << "a withdrawn request does not cool down";

    // The second question is still open; removing its session closes it just as a withdrawal does,
    // which frees the prompt for b.
    requests.sessionRemoved("a");
    EXPECT_FALSE(requests.prompt()->pending());
    ask("b", "Q");
    // Put in before the answer, so the session is already over when the decision comes. Even
    // alwaysAllowDevice then stores nothing: Q's policy is still ask.
    gone.insert("b");
    answer(Decision::alwaysAllowDevice);
    EXPECT_EQ(replies["b"], std::vector{InputRequestAnswer::requesting}) << "a session no longer current gets nothing";
    EXPECT_EQ(peerpolicy::inputPolicy(defaults, "Q"), PeerInputRequestPolicy::ask);
}

}  // namespace
}  // namespace velkora::testing
