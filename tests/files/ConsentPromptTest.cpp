/*
 * Drives the prompt that puts consent questions to the owner, with the owner's clicks replaced by
 * calls to decide(). A question first meets the stored policies and the grant its session already
 * has. What neither settles is shown, one question at a time, and the others wait behind it. An
 * answer is tied to the id of the question shown, so an id read earlier may no longer count. The
 * callbacks are recorded per session, which lets the tests tell a refusal from no answer at all.
 */
#include <gtest/gtest.h>

#include "files/FilesConsentPrompt.h"
#include "support/MemoryDefaults.h"

namespace velkora {
// Named apart: the files tests are built as one unit.
namespace consent_prompt_test {

using enum FilesCapability;
using Decisions = std::vector<std::optional<FilesGrant>>;
using Answers = std::vector<std::optional<FilesCapabilities>>;

// What a browsing question yields when it is allowed for the session only, whether the owner chose
// that or an "always" answer could not be stored.
const FilesGrant kSessionBrowsing{FilesGrant::Duration::session, FilesScope::selectedFolders, {browse, download}, false};

// Stands in for the application around the prompt: a test sets `controlling`, and counts the
// changes and log lines the prompt reports back.
struct PromptHost final : FilesConsentPrompt::Host {
    bool isInputControlActive() const override { return controlling; }
    void filesRequestChanged() override { ++changes; }
    void log(std::string_view line) override { lines.emplace_back(line); }
    bool controlling = false;
    int changes = 0;
    std::vector<std::string> lines;
};

class FilesConsentPromptTest : public ::testing::Test {
protected:
    // One session's question; what reaches the device is kept in `decisions` and `answers`.
    void ask(const std::string& session, std::optional<FilesCapabilities> capabilities, const std::string& peer = "peer") {
        FilesConsentRequest request;
        request.peerID = peer;
        request.sessionID = session;
        request.name = "Tablet";
        request.capabilities = std::move(capabilities);
        // The session name is captured by value because the owner may answer long after ask() has
        // returned.
        request.decide = [this, session](std::optional<FilesGrant> grant) { decisions[session].push_back(grant); };
        request.answer = [this, session](std::optional<FilesCapabilities> c) { answers[session].push_back(c); };
        prompt.requestFilesConsent(std::move(request));
    }
    // value() throws when nothing is shown, so a missing question fails the test at this point.
    uint64_t shownID() { return prompt.shown().value().id; }

    testing::MemoryDefaults defaults;
    PromptHost host;
    // Declared after the host and the defaults it is built from, so that both exist before it and
    // are destroyed after it.
    FilesConsentPrompt prompt{host, defaults};
    std::map<std::string, Decisions> decisions;
    std::map<std::string, Answers> answers;
};

TEST(FilesConsentHeadline, NamesWhatIsAskedInCapabilityOrder) {
    struct Case {
        std::optional<FilesCapabilities> capabilities;
        const char* headline;
    } cases[] = {
        {std::nullopt, "Tablet wants to browse your files"},
        {FilesCapabilities{remove, download}, "Tablet wants to save copies of files, move files to the Trash"},
        {FilesCapabilities{modify, upload}, "Tablet wants to add files and folders, rename, move and copy files"},
        {FilesCapabilities{browse}, "Tablet wants to browse files"},
    };
    // The words follow the order of the capabilities, not the order in which a case lists them:
    // {remove, download} names downloading first. A question without capabilities is about
    // browsing as a whole and reads "your files".
    for (const Case& c : cases) EXPECT_EQ(filesConsentHeadline("Tablet", c.capabilities), c.headline);
}

TEST_F(FilesConsentPromptTest, AQuestionNoPolicyAnswersWaitsForTheOwner) {
    ask("s1", std::nullopt);
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(prompt.shown()->name, "Tablet");
    EXPECT_FALSE(prompt.shown()->capabilities);
    EXPECT_TRUE(prompt.shown()->alwaysAllowed);
    // The map is tested before any decisions["s1"], because operator[] would add the key and the
    // map would no longer be empty.
    EXPECT_TRUE(decisions.empty());

    prompt.decide(shownID(), FilesConsentDecision::deny);
    EXPECT_EQ(decisions["s1"], Decisions{std::nullopt});
    EXPECT_FALSE(prompt.shown());
    // One change for showing the question and one for taking it away.
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(defaults.value("remoteFilesDevicePolicy.v1"), std::nullopt) << "a refusal stores nothing";
}

TEST_F(FilesConsentPromptTest, StoredPoliciesAnswerAtOnce) {
    FilesDevicePolicy::store(defaults, "always", {FilesAccess::always, FilesScope::allAccessible, {browse, download}, true});
    FilesDevicePolicy::store(defaults, "block", {FilesAccess::block, FilesScope::selectedFolders, {browse}, false});
    ask("a", std::nullopt, "always");
    ask("a", FilesCapabilities{download}, "always");
    ask("b", std::nullopt, "block");
    ask("b", FilesCapabilities{upload}, "block");
    // The grant copies the scope, the capabilities and the hidden flag of the policy. The
    // capability question that follows is answered with what was asked, {download}, not with all
    // the policy holds.
    EXPECT_EQ(decisions["a"], (Decisions{FilesGrant{FilesGrant::Duration::always, FilesScope::allAccessible, {browse, download}, true}}));
    EXPECT_EQ(answers["a"], (Answers{FilesCapabilities{download}}));
    EXPECT_EQ(decisions["b"], Decisions{std::nullopt});
    EXPECT_EQ(answers["b"], Answers{std::nullopt});
    EXPECT_FALSE(prompt.shown());

    // More than an Always policy holds goes to the owner.
    ask("a", FilesCapabilities{upload}, "always");
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.shown()->capabilities, FilesCapabilities{upload});
}

TEST_F(FilesConsentPromptTest, ASessionsSecondQuestionReplacesItsFirst) {
    ask("s1", FilesCapabilities{upload});
    const uint64_t first = shownID();
    ask("s1", FilesCapabilities{upload});
    // The id is kept for an equal question, so an answer already on its way to the first still
    // counts.
    EXPECT_EQ(shownID(), first) << "the same question stays on show, not armed again";
    EXPECT_EQ(host.changes, 1);

    ask("s1", FilesCapabilities{upload, remove});
    EXPECT_NE(shownID(), first) << "another question is shown afresh";
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(filesConsentHeadline(prompt.shown()->name, prompt.shown()->capabilities),
              "Tablet wants to add files and folders, move files to the Trash");
    // The old id matches no question now. Were it accepted, the owner's yes to upload alone would
    // also allow remove.
    prompt.decide(first, FilesConsentDecision::session);
    EXPECT_TRUE(answers.empty()) << "an answer to a replaced question reaches nobody";

    prompt.decide(shownID(), FilesConsentDecision::session);
    EXPECT_EQ(answers["s1"], (Answers{FilesCapabilities{upload, remove}}));
    EXPECT_FALSE(prompt.shown());
}

TEST_F(FilesConsentPromptTest, TheSameQuestionAgainIsAnsweredOnlyToTheNewerAsker) {
    int older = 0, newer = 0;
    FilesConsentRequest request;
    request.peerID = "peer";
    request.sessionID = "s1";
    request.capabilities = FilesCapabilities{upload};
    request.answer = [&](std::optional<FilesCapabilities>) { ++older; };
    // The request is passed as a copy, then its callback is swapped and the same question is asked
    // again. The question on show stays, but the answer must go to the callback of the later
    // request, and to that one alone.
    prompt.requestFilesConsent(request);
    request.answer = [&](std::optional<FilesCapabilities>) { ++newer; };
    prompt.requestFilesConsent(request);
    prompt.decide(shownID(), FilesConsentDecision::session);
    EXPECT_EQ(older, 0);
    EXPECT_EQ(newer, 1);
}

TEST_F(FilesConsentPromptTest, QuestionsOfSessionsAreShownOneAtATime) {
    ask("s1", std::nullopt);
    ask("s2", FilesCapabilities{modify});
    // The second session's question waits unseen, so the host hears of no change until the first
    // is decided.
    EXPECT_EQ(host.changes, 1);
    EXPECT_FALSE(prompt.shown()->capabilities);
    prompt.decide(shownID(), FilesConsentDecision::session);
    EXPECT_EQ(prompt.shown()->capabilities, FilesCapabilities{modify});

    ask("s3", std::nullopt);
    prompt.withdrawSession("s2");
    // s3 was queued behind s2 and moves up when s2 is withdrawn. Its question has no capabilities
    // because it is about browsing.
    EXPECT_FALSE(prompt.shown()->capabilities) << "the next session's question is shown";
    EXPECT_TRUE(answers.empty()) << "a withdrawn question gets no answer";
    const int changes = host.changes;
    prompt.withdrawSession("nobody");
    // Withdrawing a session that has no question must not make the host redraw.
    EXPECT_EQ(host.changes, changes);
}

TEST_F(FilesConsentPromptTest, AlwaysAnswersAreStoredUnlessTheyWidenWhileADeviceControls) {
    const FilesDevicePolicy askHidden{FilesAccess::ask, FilesScope::selectedFolders, {browse, download}, true};
    const FilesDevicePolicy alwaysSelected{FilesAccess::always, FilesScope::selectedFolders, {browse, download}, false};
    // Each case stores `before`, asks, decides and compares the policy afterwards. An "always"
    // answer to a capability question adds to the stored set and keeps scope and hidden flag:
    // {browse, download} plus upload gives all three, still for selectedFolders although all files
    // was chosen. Under control, or without a peer id, the stored policy stays as it was.
    struct Case {
        const char* name;
        bool controlling;
        std::string peer;
        std::optional<FilesDevicePolicy> before;
        std::optional<FilesCapabilities> capabilities;
        FilesConsentDecision decision;
        std::optional<FilesDevicePolicy> stored;  // afterwards
        bool sessionOnly;                         // the line and a grant for the session only
    } cases[] = {
        {"approved folders", false, "peer", std::nullopt, std::nullopt, FilesConsentDecision::alwaysSelectedFolders,
         alwaysSelected, false},
        {"all files keeps hidden items", false, "peer", askHidden, std::nullopt, FilesConsentDecision::alwaysAllAccessible,
         FilesDevicePolicy{FilesAccess::always, FilesScope::allAccessible, {browse, download}, true}, false},
        {"while a device controls", true, "peer", std::nullopt, std::nullopt, FilesConsentDecision::alwaysSelectedFolders,
         std::nullopt, true},
        {"no identity", false, "", std::nullopt, std::nullopt, FilesConsentDecision::alwaysSelectedFolders, std::nullopt,
         true},
        {"capabilities keep the stored scope", false, "peer", askHidden, FilesCapabilities{upload},
         FilesConsentDecision::alwaysAllAccessible,
         FilesDevicePolicy{FilesAccess::always, FilesScope::selectedFolders, {browse, download, upload}, true}, false},
        {"capabilities while a device controls", true, "peer", alwaysSelected, FilesCapabilities{upload},
         FilesConsentDecision::alwaysSelectedFolders, alwaysSelected, true},
        {"capabilities already held under control", true, "peer", askHidden, FilesCapabilities{download},
         FilesConsentDecision::alwaysSelectedFolders, askHidden, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults and the prompt live through all cases, so what the last case stored or
        // recorded is cleared first.
        defaults.remove("remoteFilesDevicePolicy.v1");
        if (c.before) FilesDevicePolicy::store(defaults, "peer", *c.before);
        host.controlling = c.controlling;
        host.lines.clear();
        decisions.clear();
        answers.clear();
        ask(c.name, c.capabilities, c.peer);  // a session each: no case sees another's grant
        ASSERT_TRUE(prompt.shown());
        // alwaysAllowed tells whether an "always" answer can be stored. The cases where it is
        // false still send such an answer, which must then count for the session only.
        EXPECT_EQ(prompt.shown()->alwaysAllowed, !c.controlling && !c.peer.empty());
        prompt.decide(shownID(), c.decision);
        // Read under "peer" even in the case without an identity, where it shows that nothing was
        // stored for this device.
        EXPECT_EQ(FilesDevicePolicy::stored(defaults, "peer"), c.stored);
        EXPECT_EQ(host.lines.size(), c.sessionOnly ? 1u : 0u);
        if (c.capabilities) {
            EXPECT_EQ(answers[c.name], Answers{c.capabilities}) << "the session is answered in every case";
        } else if (c.sessionOnly) {
            EXPECT_EQ(decisions[c.name], Decisions{kSessionBrowsing});
            EXPECT_EQ(host.lines, std::vector<std::string>{
                "files: Always Allow not stored (a device controls this computer or no identity); allowed for this session"});
        } else {
            // A stored "always" answer to a browsing question gives a grant of lasting duration,
            // with the scope that went into the policy.
            ASSERT_EQ(decisions[c.name].size(), 1u);
            EXPECT_EQ(decisions[c.name][0]->duration, FilesGrant::Duration::always);
            EXPECT_EQ(decisions[c.name][0]->scope, c.stored->scope);
        }
    }
}

TEST_F(FilesConsentPromptTest, BrowsingAllowedForTheSessionHoldsUntilTheEpochIsRaised) {
    ask("s1", std::nullopt);
    prompt.decide(shownID(), FilesConsentDecision::session);
    // The browsing grant covers browse and download, so upload is a new question. Allowing it
    // widens what the session holds, which the repeated browsing question below must return.
    ask("s1", FilesCapabilities{upload});
    prompt.decide(shownID(), FilesConsentDecision::session);
    ASSERT_EQ(decisions["s1"], Decisions{kSessionBrowsing});

    ask("s1", std::nullopt);
    EXPECT_FALSE(prompt.shown()) << "granted without asking";
    ASSERT_EQ(decisions["s1"].size(), 2u);
    EXPECT_EQ(decisions["s1"][1]->capabilities, (FilesCapabilities{browse, download, upload}))
        << "with what the session was given since";

    ask("s2", std::nullopt);
    EXPECT_TRUE(prompt.shown()) << "another session of the device is asked";
    // Clears the other session's question away. Otherwise shown() further down would be true
    // whatever s1 did.
    prompt.withdrawSession("s2");

    // Raising the number in the defaults ends the grants given for a session before it, so s1 is
    // asked again and its count of decisions stays at two.
    defaults.setInteger("remoteFilesEpoch", 1);
    ask("s1", std::nullopt);
    EXPECT_TRUE(prompt.shown()) << "a raised epoch asks again";
    EXPECT_EQ(decisions["s1"].size(), 2u);
}

TEST_F(FilesConsentPromptTest, AGoneSessionTakesItsQuestionAndItsGrantWithIt) {
    ask("s1", std::nullopt);
    prompt.decide(shownID(), FilesConsentDecision::session);
    ask("s2", std::nullopt);
    // This question waits behind the one of s2. Keeping only s1 then drops the question on show
    // and brings this one up.
    ask("s1", FilesCapabilities{upload});
    prompt.keepSessions({"s1"});
    ASSERT_TRUE(prompt.shown());
    EXPECT_EQ(prompt.shown()->capabilities, FilesCapabilities{upload}) << "the kept session's question shows";
    EXPECT_TRUE(decisions["s2"].empty());

    // An empty list keeps no session: the waiting question goes without an answer, and the grant
    // that s1 had goes with it.
    prompt.keepSessions({});
    EXPECT_FALSE(prompt.shown());
    EXPECT_TRUE(answers.empty());
    ask("s1", std::nullopt);
    EXPECT_TRUE(prompt.shown()) << "a session of the same name later starts without the old grant";
}

}  // namespace consent_prompt_test
}  // namespace velkora
