/*
 * Feeds JSON invitations to ReceiverSessionInvitations and checks what it does in reply, with
 * time, links, policies and pinned senders all played by the test. The fixture turns each effect
 * into a line of one trace, so a test compares both the content and the order of effects.
 * Invitations take one of two paths: handleInvite for the session's sender, and judgeWaitingSender
 * with raw framed bytes for a second sender that waits on its own connection. Both can end in an
 * approval prompt, which applyAnswer, a cancellation, a revocation or the 60 s expiry resolves.
 * Most tests drain the trace between steps, so what is compared belongs to the latest step.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/invitations/ReceiverSessionInvitations.h"
#include "receiver/invitations/SessionInviteMessages.h"
#include "support/FakeReceiverLink.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Policy = ReceiverSessionInvitations::StoredPolicy;

// The defaults make an invitation that parses and, with no stored policy and the setting off,
// leads to a prompt. The awaitingSender key is written even when false, so a test of its absence
// has to erase it.
nlohmann::json invite(const std::string& id, const std::string& intent = "manual",
                      const std::string& initiator = "sender", bool awaitingSender = false) {
    return {{"type", "sessionInvite"}, {"id", id},     {"initiator", initiator},
            {"intent", intent},        {"mode", "extend"}, {"awaitingSender", awaitingSender}};
}

// The framed bytes a waiting sender sent: its welcome, then its invitation.
std::string waitingBuffer(const nlohmann::json& invitation) {
    std::string buffer;
    for (const auto& message : {nlohmann::json{{"type", "welcome"}, {"pv", 23}}, invitation}) {
        const std::string text = message.dump();
        const uint32_t n = uint32_t(text.size());
        // Each message is preceded by its byte length in four bytes, most significant first: a
        // text of 300 bytes gets 00 00 01 2C. The length is that of the dumped text, so the same
        // string has to be measured and appended.
        buffer += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        buffer += text;
    }
    return buffer;
}

// The invitations of a session whose sender is "sender-A", with every effect written to one trace:
// "A <json>" for what the session connection got, "B <json>" for the waiting connection, "adopt B yes|no",
// "close A" once a refusal to the session's sender has left, "shown <id>|none", "awaited <name>".
struct Invitations {
    // Time moves only through advance(), so an expiry fires at an exact, repeatable moment and no
    // test waits for real.
    ManualScheduler queue;
    std::shared_ptr<ReceiverMediaAdmissionGate> gate = std::make_shared<ReceiverMediaAdmissionGate>();
    // A sender with no entry here has no policy, which differs from being blocked: the setting and
    // the invitation's intent then decide.
    std::map<std::string, Policy> policies;
    bool automaticallyAllowed = false;
    // The sender the session has authenticated; nullopt plays a session with no proven sender.
    std::optional<std::string> sessionPeer = "sender-A";
    std::set<std::string> pinned{"sender-A", "sender-B"};
    std::shared_ptr<FakeReceiverLink> session = std::make_shared<FakeReceiverLink>();
    std::shared_ptr<FakeReceiverLink> waiting = std::make_shared<FakeReceiverLink>();
    std::vector<std::string> trace;
    // Declared last so that it is destroyed first: its callbacks hold a pointer to this fixture
    // and use the fields above.
    std::unique_ptr<ReceiverSessionInvitations> invitations;

    // The callbacks capture this and read the fields when called, so a test can change a policy,
    // the setting, the pins or the session's sender after construction. For the same reason a
    // fixture must stay at the address where it was built.
    Invitations() {
        // gateOpen() asks about generation 1, so the gate has to be at that generation before
        // anything is admitted.
        gate->setGeneration(1);
        ReceiverSessionInvitations::Policies rules;
        rules.stored = [this](const std::string& peer) -> std::optional<Policy> {
            if (!policies.count(peer)) return std::nullopt;
            return policies.at(peer);
        };
        rules.store = [this](const std::string& peer, std::optional<Policy> policy) {
            // An empty policy means forget: the entry is erased, so that a later lookup finds none
            // instead of a default value.
            if (policy) policies[peer] = *policy;
            else policies.erase(peer);
        };
        rules.automaticallyAllowed = [this] { return automaticallyAllowed; };
        ReceiverSessionInvitations::Effects effects;
        effects.sessionPeer = [this] { return sessionPeer; };
        effects.isPeerPinned = [this](const std::string& peer) { return pinned.count(peer) > 0; };
        effects.peerName = [](const std::string& peer) { return "Name of " + peer; };
        effects.sessionConnection = [this] { return session; };
        effects.send = [this](const nlohmann::ordered_json& message, const auto& link, std::function<void()> sent) {
            // A null link stands for the session's own connection, so such a message is traced as
            // "A".
            auto to = link ? link : session;
            // Traced before the send, because the link may report completion at once; otherwise
            // the "close A" that follows a refusal could land ahead of the refusal itself.
            trace.push_back(name(to) + " " + message.dump());
            to->send(message.dump(), [sent](auto) {
                if (sent) sent();
            });
        };
        effects.adoptWaitingSender = [this](const auto& link, bool accept) {
            trace.push_back("adopt " + name(link) + (accept ? " yes" : " no"));
        };
        effects.closeSession = [this](const auto& link) { trace.push_back("close " + name(link)); };
        effects.clearRequestedMode = [this] { trace.push_back("clear mode"); };
        // One call can add two lines: the prompt now shown, or "none", and after it the name of a
        // sender whose own approval is still awaited, if there is one.
        effects.publish = [this](std::optional<PendingSessionApproval> shown, std::optional<std::string> awaited) {
            trace.push_back("shown " + (shown ? shown->id : std::string("none")));
            if (awaited) trace.push_back("awaited " + *awaited);
        };
        invitations = std::make_unique<ReceiverSessionInvitations>(queue, gate, std::move(rules),
                                                                   std::move(effects));
    }

    // Returns the trace and leaves it empty, so the next check sees only what happened since. A
    // test also calls it without using the result to drop effects it does not judge.
    std::vector<std::string> take() { return std::exchange(trace, {}); }
    // "?" marks a link that is neither of the fixture's two, such as a fresh one made inside a
    // test.
    std::string name(const std::shared_ptr<ReceiverSessionLink>& link) const {
        return link == session ? "A" : link == waiting ? "B" : "?";
    }
    bool gateOpen() const { return gate->isAdmitted(1); }
};

// ordered_json keeps the keys in the order written, and the comparison is by text, so type, id,
// result must match the order of the real response. answer("X", "pending") gives A
// {"type":"sessionInviteResponse","id":"X","result":"pending"}.
std::string answer(const std::string& id, const std::string& result, const std::string& to = "A") {
    return to + " " + nlohmann::ordered_json{{"type", "sessionInviteResponse"}, {"id", id}, {"result", result}}.dump();
}
const std::string kKeyframe = R"(A {"type":"kf"})";

TEST(SessionInviteMessage, ReadsOnlyAWellFormedInvitation) {
    // The id limit is 64 characters, and it is counted in characters, not bytes: the accented id
    // of 128 bytes passes while 65 plain letters fail.
    const std::string longest(64, 'x');
    const std::string accented = [] {
        std::string text;
        for (int i = 0; i < 64; ++i) text += "\xC3\xA9";  // 64 characters, 128 bytes
        return text;
    }();
    struct Case {
        const char* name;
        nlohmann::json message;
        bool parses;
        bool awaiting = false;
    };
    // Starts from a valid invitation without awaitingSender and changes one key, so a case fails
    // for that key alone. A null value removes the key instead of storing null.
    auto with = [](const char* key, nlohmann::json value) {
        auto message = invite("id-1");
        message.erase("awaitingSender");
        if (value.is_null()) message.erase(key);
        else message[key] = std::move(value);
        return message;
    };
    // The required fields are strict about presence, type and spelling. The awaitingSender flag is
    // lenient: a value of the wrong type such as "yes" leaves the invitation readable and counts
    // as false.
    const std::vector<Case> cases{
        {"64 characters", with("id", longest), true},
        {"64 two-byte characters", with("id", accented), true},
        {"65 characters", with("id", longest + "x"), false},
        {"empty id", with("id", ""), false},
        {"numeric id", with("id", 7), false},
        {"mode window", with("mode", "window"), false},
        {"intent Manual", with("intent", "Manual"), false},
        {"no initiator", with("initiator", nullptr), false},
        {"awaitingSender yes", with("awaitingSender", "yes"), true, false},
        {"awaitingSender true", with("awaitingSender", true), true, true},
        {"the field name is not the wire key", with("awaitingSenderApproval", true), true, false},
        {"another type", with("type", "sessionInviteCancel"), false},
    };
    for (const auto& c : cases) {
        auto parsed = parseSessionInviteMessage(c.message);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed && c.parses) EXPECT_EQ(parsed->awaitingSenderApproval, c.awaiting) << c.name;
    }
    EXPECT_EQ(makeSessionInviteResponseMessage("X", SessionInvitationResult::cancelled).dump(),
              R"({"type":"sessionInviteResponse","id":"X","result":"cancelled"})");
}

// The order of precedence: a stored policy decides first, then the automatic setting, then the
// intent. That is why a block wins over the setting, and why only an invitation made by hand
// brings up a prompt when neither of the first two decides.
TEST(SessionInvitations, PolicySettingAndIntentDecideTheAnswer) {
    struct Case {
        const char* name;
        std::optional<Policy> policy;
        bool automatic;
        const char* intent;
        std::vector<std::string> expected;
        bool admitted;
    };
    // An admission traces key frame, answer, panel; a refusal traces answer, then close. A pending
    // answer keeps both the gate shut and the connection open while the user decides.
    const std::vector<Case> cases{
        {"always allowed", Policy::alwaysAllow, false, "automatic", {kKeyframe, answer("X", "accepted"), "shown none"}, true},
        {"blocked, even with the setting on", Policy::blocked, true, "manual", {answer("X", "blocked"), "close A"}, false},
        {"no policy, setting on", std::nullopt, true, "automatic", {kKeyframe, answer("X", "accepted"), "shown none"}, true},
        {"no policy, setting off, by hand", std::nullopt, false, "manual", {answer("X", "pending"), "shown X"}, false},
        {"no policy, setting off, unasked", std::nullopt, false, "automatic", {answer("X", "declined"), "close A"}, false},
    };
    for (const auto& c : cases) {
        Invitations t;
        if (c.policy) t.policies["sender-A"] = *c.policy;
        t.automaticallyAllowed = c.automatic;
        t.invitations->handleInvite(invite("X", c.intent));
        EXPECT_EQ(t.take(), c.expected) << c.name;
        EXPECT_EQ(t.invitations->admitted(), c.admitted) << c.name;
        // admitted() and the gate have to agree in every case, as they are two views of the same
        // decision.
        EXPECT_EQ(t.gateOpen(), c.admitted) << c.name;
    }
}

// The automatic setting is on here, which would admit a known sender; without a proven identity
// there is nobody to apply it to, so the answer is still a refusal.
TEST(SessionInvitations, WithoutAnAuthenticatedSenderTheInvitationIsDeclined) {
    Invitations t;
    t.sessionPeer.reset();
    t.automaticallyAllowed = true;
    LogCapture capture;
    t.invitations->handleInvite(invite("X"));
    // Lacks initiator, intent and mode, so it fails to parse. It carries an id, yet no response is
    // sent for it.
    t.invitations->handleInvite({{"type", "sessionInvite"}, {"id", "Y"}});
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", "declined"), "close A"}))
        << "an invitation that does not parse gets nothing";
    EXPECT_NE(capture.take().find("sessionInvite: id=X declined reason=noPinnedPeer"), std::string::npos);
    EXPECT_FALSE(t.gateOpen());
}

TEST(SessionInvitations, AnUnansweredApprovalIsDeclinedOnceAfterSixtySecondsAndALateClickDoesNothing) {
    Invitations t;
    LogCapture capture;
    t.invitations->handleInvite(invite("X"));
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", "pending"), "shown X"}));
    EXPECT_NE(capture.take().find("sessionInvite: id=X initiator=sender intent=manual decision=askUser"), std::string::npos);

    // One second short of the 60 s limit nothing may happen; the next second brings the refusal,
    // the close and the emptied panel.
    t.queue.advance(59s);
    EXPECT_TRUE(t.take().empty());
    t.queue.advance(1s);
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", "declined"), "close A", "shown none"}));
    // The expiry has already removed the approval, so the click finds no entry with this id. The
    // further 120 s show that the refusal is not sent a second time.
    t.invitations->applyAnswer("X", ReceiverApprovalDecision::allow);
    t.queue.advance(120s);
    EXPECT_TRUE(t.take().empty());
    EXPECT_FALSE(t.gateOpen());
}

TEST(SessionInvitations, RepeatsAndNewerInvitationsOfOneSenderKeepOneApprovalAndOneExpiry) {
    Invitations t;
    t.invitations->handleInvite(invite("X"));
    t.queue.advance(10s);
    // A repeat with the same id is answered "pending" again, so the sender gets a reply, but it
    // does not add a second entry.
    t.invitations->handleInvite(invite("X"));
    EXPECT_EQ(t.invitations->approvals().entries().size(), 1u);
    t.queue.advance(10s);
    // A different id from the same sender replaces the prompt. The clock stands at 20 s, so Y is
    // due at 80 s.
    t.invitations->handleInvite(invite("Y"));
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", "pending"), "shown X", answer("X", "pending"), "shown X",
                                                  answer("Y", "pending"), "shown Y"}))
        << "the first approval leaves the panel without an answer";

    // From 20 s to 60 s, the moment X would have expired. X is gone, so neither a refusal nor a
    // close may come from it, as that close would hit the connection Y is waiting on.
    t.queue.advance(40s);  // X's expiry finds nothing
    EXPECT_TRUE(t.take().empty());
    t.queue.advance(20s);  // Y's own 60 s
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("Y", "declined"), "close A", "shown none"}));
}

// The key frame is requested once for each connection, not for each invitation: Z, accepted on the
// same connection as X, brings an answer but no second request. Z also sets the awaiting flag,
// hence the extra "awaited" line.
TEST(SessionInvitations, TheFirstAdmissionOfAConnectionAsksForAKeyFrameBeforeTheAnswer) {
    Invitations t;
    t.policies["sender-A"] = Policy::alwaysAllow;
    t.invitations->handleInvite(invite("X"));
    t.invitations->handleInvite(invite("Z", "manual", "sender", true));
    EXPECT_EQ(t.take(), (std::vector<std::string>{kKeyframe, answer("X", "accepted"), "shown none", answer("Z", "accepted"),
                                                  "shown none", "awaited Name of sender-A"}));

    // A new connection of the same sender repeats the accepted invitation: admitted again, new key frame.
    t.gate->setAdmitted(false);
    t.invitations->resetForNewConnection(std::make_shared<FakeReceiverLink>());
    // With the policy gone, a manual invitation would normally be answered "pending". Acceptance
    // below can therefore come only from Z being remembered as accepted.
    t.policies.erase("sender-A");
    // Drops what the reset itself published.
    t.take();
    t.invitations->handleInvite(invite("Z"));
    EXPECT_EQ(t.take(), (std::vector<std::string>{kKeyframe, answer("Z", "accepted"), "shown none"}));

    // Blocked meanwhile: no repeat turns a block into an admission.
    t.policies["sender-A"] = Policy::blocked;
    // The stored block is judged ahead of the memory of accepted invitations, so the same id that
    // was just admitted is now refused.
    t.invitations->handleInvite(invite("Z"));
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("Z", "blocked"), "close A"}));
}

TEST(SessionInvitations, ThisReceiversOwnRequestAcceptsItsManualInvitationWhileItStands) {
    struct Case {
        const char* name;
        std::optional<std::string> requested;
        Duration after;
        bool accepted;
    };
    // A request stands for about 30 s: 29 s is inside, 31 s is outside. A request that names no
    // sender fits whichever sender the session has, but one that names another sender does not.
    const std::vector<Case> cases{
        {"named, 29 s later", std::string("sender-A"), 29s, true},
        {"named, 31 s later", std::string("sender-A"), 31s, false},
        {"no sender named", std::nullopt, 5s, true},
        {"another sender named", std::string("sender-B"), 5s, false},
    };
    for (const auto& c : cases) {
        Invitations t;
        t.invitations->noteOutgoingRequest(c.requested);
        t.queue.advance(c.after);
        t.invitations->handleInvite(invite("X", "manual", "receiver"));
        auto trace = t.take();
        // Acceptance first clears the requested display mode, which makes "clear mode" the first
        // effect; otherwise the first effect is the pending answer of a normal prompt.
        EXPECT_EQ(trace.front(), c.accepted ? "clear mode" : answer("X", "pending")) << c.name;
        EXPECT_EQ(t.invitations->admitted(), c.accepted) << c.name;
    }
    Invitations t;
    t.invitations->noteOutgoingRequest(std::nullopt);
    // The request still stands, but the invitation says the sender started it, so it is judged
    // like an unrelated one.
    t.invitations->handleInvite(invite("X", "manual", "sender"));
    EXPECT_EQ(t.take().front(), answer("X", "pending")) << "only an invitation made for this receiver's request counts";
}

TEST(SessionInvitations, TheLocalUsersAnswersAdmitRefuseAndRemember) {
    struct Case {
        ReceiverApprovalDecision decision;
        std::string result;
        std::optional<Policy> stored;
    };
    // Only the two permanent answers write a policy; the other two apply to this invitation and
    // leave the store empty. A permanent rejection is also told to the sender as "blocked" rather
    // than "declined".
    const std::vector<Case> cases{
        {ReceiverApprovalDecision::allow, "accepted", std::nullopt},
        {ReceiverApprovalDecision::allowPermanently, "accepted", Policy::alwaysAllow},
        {ReceiverApprovalDecision::rejectForSession, "declined", std::nullopt},
        {ReceiverApprovalDecision::rejectPermanently, "blocked", Policy::blocked},
    };
    for (const auto& c : cases) {
        Invitations t;
        t.invitations->handleInvite(invite("X"));
        t.take();
        t.invitations->applyAnswer("X", c.decision);
        const bool admitted = c.result == "accepted";
        std::vector<std::string> expected;
        if (admitted) expected.push_back(kKeyframe);
        expected.push_back(answer("X", c.result));
        // The close comes after the answer, because it waits until the refusal has left; closing
        // first would cost the sender its reply.
        if (!admitted) expected.push_back("close A");
        expected.push_back("shown none");
        EXPECT_EQ(t.take(), expected) << c.result;
        EXPECT_EQ(t.gateOpen(), admitted) << c.result;
        EXPECT_EQ(t.policies.count("sender-A") ? std::optional(t.policies.at("sender-A")) : std::nullopt, c.stored);
    }

    Invitations t;  // unpaired while the panel showed its invitation
    t.invitations->handleInvite(invite("X"));
    // The pin is checked again when the user answers, not only when the invitation arrives. An
    // "allow" for a sender unpaired in between thus turns into a refusal.
    t.pinned.clear();
    t.take();
    LogCapture capture;
    t.invitations->applyAnswer("X", ReceiverApprovalDecision::allow);
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", "declined"), "close A", "shown none"}));
    EXPECT_NE(capture.take().find("sessionInvite: id=X answer ignored reason=revoked"), std::string::npos);
    EXPECT_FALSE(t.gateOpen());
}

TEST(SessionInvitations, ForgettingOrBlockingASenderAnswersOnlyTheSessionSendersApprovals) {
    // Pairs each result with the word it has on the wire, so one body covers both forgetting and
    // blocking.
    for (auto [result, name] : {std::pair{SessionInvitationResult::declined, "declined"},
                                std::pair{SessionInvitationResult::blocked, "blocked"}}) {
        Invitations t;
        t.invitations->handleInvite(invite("X"));
        t.take();
        LogCapture capture;
        t.invitations->revokePeer("sender-A", result);
        // Revoking answers the prompt but traces no "close A", unlike a refusal by the user or by
        // expiry. In the log, prompts=1 is the removed prompt and admission=false says there was
        // no admission to withdraw.
        EXPECT_EQ(t.take(), (std::vector<std::string>{answer("X", name), "shown none"}));
        EXPECT_NE(capture.take().find("sessionInvite: revoked peer=sender-A prompts=1 admission=false"), std::string::npos);
    }

    Invitations t;  // another sender's approval goes silently; the admitted session stays
    t.policies["sender-A"] = Policy::alwaysAllow;
    t.invitations->handleInvite(invite("X"));
    t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("W")));
    t.take();
    // Sender-B only has a prompt on the waiting connection, so revoking it must not touch the gate
    // that sender-A opened.
    t.invitations->revokePeer("sender-B", SessionInvitationResult::blocked);
    EXPECT_EQ(t.take(), std::vector<std::string>{"shown none"});
    EXPECT_TRUE(t.gateOpen());

    // Forgetting the admitted session's sender withdraws its admission.
    t.invitations->revokePeer("sender-A", SessionInvitationResult::declined);
    EXPECT_FALSE(t.gateOpen());
    // Nor is its accepted invitation remembered: repeated without a policy, it is declined.
    t.policies.erase("sender-A");
    // An automatic invitation with no policy is normally declined, so an open gate here would mean
    // that X was still remembered as accepted.
    t.invitations->handleInvite(invite("X", "automatic"));
    EXPECT_FALSE(t.gateOpen());
}

TEST(SessionInvitations, CancellingOrWithdrawingTheCurrentInvitationClosesTheGate) {
    Invitations t;
    t.invitations->cancelAwaitingSenderApproval();
    EXPECT_EQ(t.take(), (std::vector<std::string>{"clear mode", "shown none"})) << "no invitation yet: nothing is sent";
    EXPECT_FALSE(t.gateOpen());

    t.policies["sender-A"] = Policy::alwaysAllow;
    t.invitations->handleInvite(invite("X", "manual", "sender", true));
    t.take();
    t.invitations->cancelAwaitingSenderApproval();
    // With a current invitation the cancellation is told to the sender under that invitation's id;
    // without one, as above, there is no id to answer and only the local state is cleared.
    EXPECT_EQ(t.take(), (std::vector<std::string>{"clear mode", answer("X", "cancelled"), "shown none"}));
    EXPECT_FALSE(t.gateOpen());
    t.policies.erase("sender-A");
    t.invitations->handleInvite(invite("X", "automatic"));
    EXPECT_FALSE(t.gateOpen()) << "a cancelled invitation is not accepted again by its repeat";
    t.policies["sender-A"] = Policy::alwaysAllow;

    t.invitations->handleInvite(invite("Y"));
    ASSERT_TRUE(t.gateOpen());
    LogCapture capture;
    // An id that is not the current one is ignored. The count of exactly one log line below proves
    // that only Y was withdrawn.
    t.invitations->handleInviteCancel("unknown");
    t.invitations->handleInviteCancel("Y");
    EXPECT_FALSE(t.gateOpen());
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "sessionInvite: withdrawn by the sender id="), 1u) << out;
    EXPECT_NE(out.find("sessionInvite: withdrawn by the sender id=Y"), std::string::npos);
}

// Such a sender has no invitation id, so no response is sent: it gets the key frame request or the
// close. Without an allowing policy it is closed at once, with no prompt.
TEST(SessionInvitations, ASenderTooOldForInvitationsIsAdmittedOrClosedByPolicyAlone) {
    Invitations allowed;
    allowed.policies["sender-A"] = Policy::alwaysAllow;
    allowed.invitations->admitLegacySender();
    EXPECT_EQ(allowed.take(), std::vector<std::string>{kKeyframe});
    EXPECT_TRUE(allowed.gateOpen());

    // A known sender without a policy and a session without a proven sender end the same way; the
    // second is logged as "unknown".
    for (auto peer : {std::optional<std::string>("sender-A"), std::optional<std::string>()}) {
        Invitations t;
        t.sessionPeer = peer;
        LogCapture capture;
        t.invitations->admitLegacySender();
        EXPECT_EQ(t.take(), std::vector<std::string>{"close A"});
        EXPECT_NE(capture.take().find("sessionInvite: closing legacy sender peer=" + peer.value_or("unknown") +
                                      " reason=policy"),
                  std::string::npos);
    }
}

TEST(SessionInvitations, AWaitingSenderWithoutAPinOrAReadableInvitationIsClosedUnanswered) {
    // The first buffer is well formed and fails only because its sender's pin is removed below;
    // the second comes from a pinned sender but lacks the fields an invitation needs.
    for (const auto& buffer : {waitingBuffer(invite("W")), waitingBuffer({{"type", "sessionInvite"}, {"id", "W"}})}) {
        Invitations t;
        if (buffer == waitingBuffer(invite("W"))) t.pinned.erase("sender-B");
        t.invitations->judgeWaitingSender(t.waiting, "sender-B", buffer);
        EXPECT_EQ(t.take(), std::vector<std::string>{"adopt B no"});
        EXPECT_TRUE(t.waiting->frames().empty());
    }
}

// Approval and admission are two steps here. The click only has the waiting connection adopted;
// the answer is sent when the same invitation arrives again on the session path, provided that
// happens within ten seconds.
TEST(SessionInvitations, AnAllowedWaitingSenderIsAdoptedAndItsReplayedInvitationAcceptedWithinTenSeconds) {
    for (auto delay : {9s, 11s}) {
        Invitations t;
        LogCapture capture;
        t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("W")));
        EXPECT_EQ(t.take(), (std::vector<std::string>{answer("W", "pending", "B"), "shown W"}));
        EXPECT_NE(capture.take().find("sessionInvite: waiting computer id=W peer=sender-B decision=askUser"), std::string::npos);

        t.invitations->applyAnswer("W", ReceiverApprovalDecision::allow);
        EXPECT_EQ(t.take(), (std::vector<std::string>{"adopt B yes", "shown none"})) << "nothing is sent at once";

        // The pipeline adopts the waiting connection; its invitation reaches the session path.
        t.queue.advance(delay);
        t.sessionPeer = "sender-B";
        // The test plays the pipeline's part: sender-B becomes the session's sender and its link
        // the session's connection. The fixture's own session link is not swapped, so the answers
        // below are still traced as "A".
        t.invitations->resetForNewConnection(t.waiting);
        t.take();
        // After 9 s the earlier approval still counts and the invitation is accepted. After 11 s
        // it has lapsed, and a manual invitation without a policy leads to a prompt again.
        t.invitations->handleInvite(invite("W"));
        if (delay == 9s)
            EXPECT_EQ(t.take(), (std::vector<std::string>{kKeyframe, answer("W", "accepted"), "shown none"}));
        else
            EXPECT_EQ(t.take(), (std::vector<std::string>{answer("W", "pending"), "shown W"})) << "asked a second time";
    }
}

TEST(SessionInvitations, ARefusedWaitingSenderIsClosedOnlyOnceItsAnswerWasSent) {
    Invitations t;
    // Keeps the link from reporting its sends as done, which separates writing the refusal from
    // closing the connection. Closing straight after the write would show up as "adopt B no" in
    // the first check.
    t.waiting->holdSends = true;
    t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("W", "automatic")));
    EXPECT_EQ(t.take(), std::vector<std::string>{answer("W", "declined", "B")});
    t.waiting->completeHeldSends();
    EXPECT_EQ(t.take(), std::vector<std::string>{"adopt B no"});

    t.waiting->holdSends = false;
    t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("V")));
    t.take();
    t.queue.advance(60s);
    // A prompt for the waiting sender keeps its link, so the refusal after 60 s goes to "B" and
    // the session's connection gets nothing.
    EXPECT_EQ(t.take(), (std::vector<std::string>{answer("V", "declined", "B"), "adopt B no", "shown none"}))
        << "the expiry answers the waiting sender on its own connection";
    EXPECT_FALSE(t.gateOpen());
}

TEST(SessionInvitations, TheWaitingSendersPromptFollowsItsConnection) {
    Invitations t;
    t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("W")));
    t.take();
    // The session's sender reconnects: the prompt stays.
    t.invitations->resetForNewConnection(std::make_shared<FakeReceiverLink>());
    // The reset publishes the panel again, and W is still on it because it belongs to the other
    // connection.
    EXPECT_EQ(t.take(), std::vector<std::string>{"shown W"});
    // The waiting sender goes away: the prompt goes, nothing is sent.
    t.invitations->waitingSenderEnded(t.waiting);
    EXPECT_EQ(t.take(), std::vector<std::string>{"shown none"});
    t.invitations->applyAnswer("W", ReceiverApprovalDecision::allow);
    EXPECT_TRUE(t.take().empty());
    // The one frame is the "pending" answer from the start: neither the end of the connection nor
    // the late click sent another.
    EXPECT_EQ(t.waiting->frames().size(), 1u);
}

// Stricter than for the session's own sender, where a request without a name is enough. A waiting
// sender is a second computer, so an unnamed request does not single it out and the user is asked.
TEST(SessionInvitations, OnlyARequestNamingTheWaitingSenderAdmitsItUnasked) {
    for (auto named : {true, false}) {
        Invitations t;
        t.invitations->noteOutgoingRequest(named ? std::optional<std::string>("sender-B") : std::nullopt);
        t.invitations->judgeWaitingSender(t.waiting, "sender-B", waitingBuffer(invite("W", "manual", "receiver")));
        EXPECT_EQ(t.take().front(), named ? "adopt B yes" : answer("W", "pending", "B"));
    }
}

}  // namespace
}  // namespace velkora::testing
