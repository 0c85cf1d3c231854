// What a paired device may do here without asking: its files policy from the device page, the files
// grants of its live sessions taken back, and its display arrangements without the owner's confirmation.
#include "ControllerFixture.h"

#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "files/FilesConsentPrompt.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using enum FilesCapability;

// Every device's files policy lies under this one key, as a JSON object with the peer's ID as
// member name. Removing the key therefore drops the entries of all devices at once.
constexpr const char* kPolicyKey = "remoteFilesDevicePolicy.v1";
// The tests remove this key before a case and then check whether it exists, which shows a refusal
// that left even an empty entry behind.
constexpr const char* kArrangementKey = "displayArrangementAlwaysAllow.v1";

// The files questions of the sessions, answered by the owner's prompt as the program does.
struct QuestionHost final : FilesConsentPrompt::Host {
    bool isInputControlActive() const override { return false; }
    void filesRequestChanged() override {}
    void log(std::string_view) override {}
};

// The prompt here is the real one and works on the same `defaults` the controller gets, so a
// policy stored by a test governs both. What a session may do is read off the prompt's behaviour:
// a question that stays shown means no grant.
class DevicePermissionsTest : public ControllerFixture {
protected:
    DevicePermissionsTest() {
        // Assigned in the constructor so that it is in place before a test calls build(). The
        // lambdas capture the fixture and read its members when called, so a test may still change
        // `keys` after the controller exists.
        moreServices = [this](SenderController::Services& s) {
            s.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
                auto key = keys.find(peer);
                if (key == keys.end()) return std::nullopt;
                return key->second;
            };
            // Passes the controller's revocation on to the prompt that holds the session grants.
            // Without it asksOwner() would go on finding the old grant after a revocation.
            s.revokeSessionFilesGrant = [this](const std::string& id) { prompt.revokeSessionGrant(id); };
            s.grantRefused = [this] { ++beeps; };
        };
    }

    // P connected twice (remotely, and on the local link where its hello names it) and Q once.
    void connectPAndQ() {
        build();
        connectPeer("P");
        // The service gives no install ID, so the attempt can only be keyed by the service name.
        // The session belongs to no known device until its hello arrives.
        controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab",
                             controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
        // From here on "wifi:Tab" counts as a session of P, next to "remote:P". Tests that act on
        // P by peer ID rely on both being found.
        reports_.at("wifi:Tab").authenticated("P", "Tablet");
        connectPeer("Q");
    }
    // Q holds the input grant with input allowed: a device controls this computer.
    void qControls() { senders.at("remote:Q")->inputGrant = true; }

    // A plain files question of the session of `sessionID`, whose device is `peer`.
    void ask(const std::string& sessionID, const std::string& peer) {
        // Only identity and name are filled in; the other fields keep their defaults.
        FilesConsentRequest request;
        request.peerID = peer;
        request.sessionID = sessionID;
        request.name = "Tablet";
        prompt.requestFilesConsent(std::move(request));
    }
    // Allows the session's browsing for the session alone, as "Allow This Session" does.
    void allowForSession(const std::string& sessionID, const std::string& peer) {
        ask(sessionID, peer);
        // Guards the dereference below. A failed ASSERT leaves only this helper, not the calling
        // test. It also fails when the session already holds a grant, because then no question is
        // shown.
        ASSERT_TRUE(prompt.shown());
        prompt.decide(prompt.shown()->id, FilesConsentDecision::session);
    }
    // Whether a plain question of the session now waits for the owner; it is withdrawn again.
    bool asksOwner(const std::string& sessionID, const std::string& peer) {
        ask(sessionID, peer);
        // A question covered by a grant is answered inside the request call, so nothing is left to
        // show. One that needs the owner is still there at this point.
        const bool waiting = prompt.shown().has_value();
        // shown() does not tell whose question it is. One left waiting here would make the next
        // asksOwner() call return true for a session that does hold a grant.
        prompt.withdrawSession(sessionID);
        return waiting;
    }

    // Must stay declared before `prompt`, which is constructed with a reference to it; members are
    // initialised in the order of declaration.
    QuestionHost questionHost;
    FilesConsentPrompt prompt{questionHost, defaults};
    std::map<std::string, std::string> keys;  // the trust store's pins
    int beeps = 0;
};

// Whether a proposal widens is judged against what is in force for P. A missing entry counts as
// the default policy, so the same proposal can be refused or accepted depending on `stored` and on
// whether Q has control.
TEST_F(DevicePermissionsTest, AFilesPolicyThatWidensIsRefusedWhileADeviceControls) {
    const FilesDevicePolicy selected = FilesDevicePolicy::defaultPolicy();
    FilesDevicePolicy everyFolder = selected;
    // Differs from the default in the scope alone, so the first case shows that wider folders are
    // enough for a refusal even though the device would still have to ask.
    everyFolder.scope = FilesScope::allAccessible;
    const FilesDevicePolicy alwaysAll{FilesAccess::always, FilesScope::allAccessible, {browse, download, upload}, true};
    const FilesDevicePolicy alwaysSelected{FilesAccess::always, FilesScope::selectedFolders, {browse, download}, false};
    const FilesDevicePolicy blocked{FilesAccess::block, FilesScope::selectedFolders, {browse, download}, false};
    struct Case {
        const char* name;
        // Empty means P has no entry and the default policy applies.
        std::optional<FilesDevicePolicy> stored;
        FilesDevicePolicy proposed;
        bool controlled;
        bool accepted;
    };
    const Case cases[] = {
        {"every folder under ask while a device controls", std::nullopt, everyFolder, true, false},
        {"every folder under ask with no control", std::nullopt, everyFolder, false, true},
        {"always while a device controls", std::nullopt, alwaysSelected, true, false},
        {"fewer folders, capabilities and no hidden files while a device controls", alwaysAll, alwaysSelected, true, true},
        {"blocking while a device controls", alwaysAll, blocked, true, true},
        {"the default policy while a device controls", alwaysAll, selected, true, true},
    };
    connectPAndQ();
    int changes = 0;
    controller->observeWillChange([&] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears P and Q together, so no case inherits what the one before it stored.
        defaults.remove(kPolicyKey);
        if (c.stored) FilesDevicePolicy::store(defaults, "P", *c.stored);
        // Q's entry serves as the neighbour that must survive. It also keeps the key present when
        // P's entry is removed, which the dereference in the default policy check depends on.
        FilesDevicePolicy::store(defaults, "Q", alwaysSelected);
        senders.at("remote:Q")->inputGrant = c.controlled;
        // Taken after both entries are written, so the comparison after a refusal covers the whole
        // object and not just P's part.
        const std::optional<json> before = defaults.value(kPolicyKey);
        const int changesBefore = changes;

        EXPECT_EQ(controller->setPeerFilesPolicy(c.proposed, "P"), c.accepted);
        EXPECT_EQ(changes, changesBefore + 1) << "the page reads the stored policy again, also after a refusal";
        if (!c.accepted) {
            EXPECT_EQ(defaults.value(kPolicyKey), before) << "nothing is stored";
            continue;
        }
        // In the last case P's entry is gone by now, and load() has to arrive at the default
        // policy without it.
        EXPECT_EQ(FilesDevicePolicy::load(defaults, "P"), c.proposed);
        EXPECT_EQ(FilesDevicePolicy::stored(defaults, "Q"), alwaysSelected) << "another device's entry stays";
        if (c.proposed == FilesDevicePolicy::defaultPolicy())
            EXPECT_FALSE(defaults.value(kPolicyKey)->contains("P")) << "the default policy removes the entry";
    }
    // The full list is compared, not its tail: these two calls come from connecting, and a single
    // further call in any of the six cases would fail the test.
    EXPECT_EQ(callsOf("remote:P"), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed"}))
        << "live sessions are not touched";
}

TEST_F(DevicePermissionsTest, RevokingTakesBackTheFilesGrantsOfTheDevicesLiveSessionsOnly) {
    connectPAndQ();
    // P's own policy still asks the owner, and adds what may be asked for.
    FilesDevicePolicy::store(defaults, "P", {FilesAccess::ask, FilesScope::selectedFolders, {browse, download, upload}, false});
    // Each session is asked and allowed on its own, since a grant for "remote:P" does not cover
    // "wifi:Tab". The first pair fixes the element type for the bare braces after it.
    for (const auto& [session, peer] : {std::pair{"remote:P", "P"}, {"wifi:Tab", "P"}, {"remote:Q", "Q"}})
        allowForSession(session, peer);
    // Proves that the grant works before it is taken back. Otherwise the checks after the
    // revocation would also pass if no grant had ever been made.
    ASSERT_FALSE(asksOwner("remote:P", "P")) << "browsing allowed for the session is granted at once";
    const std::optional<json> policies = defaults.value(kPolicyKey);

    // Takes the peer, not a session. Two effects are checked for each of P's sessions: the prompt
    // asks again, and the sender is told to revoke.
    controller->revokeSessionFilesAccess("P");
    EXPECT_TRUE(asksOwner("remote:P", "P"));
    EXPECT_TRUE(asksOwner("wifi:Tab", "P")) << "every live session of the device";
    EXPECT_FALSE(asksOwner("remote:Q", "Q")) << "another device keeps its grant";
    EXPECT_EQ(callsOf("remote:P").back(), "revokeFilesAccess");
    EXPECT_EQ(callsOf("wifi:Tab").back(), "revokeFilesAccess");
    // Still the last call from connecting, so nothing was sent to Q's session.
    EXPECT_EQ(callsOf("remote:Q").back(), "lockScreenPermit 0 allowed");
    EXPECT_EQ(defaults.value(kPolicyKey), policies) << "the stored policy stays";
}

// The first case meets all conditions, and each of the others breaks exactly one: no device in
// control, a click placed at this computer, and a pinned key for the device.
TEST_F(DevicePermissionsTest, ArrangementsWithoutAskingAreAllowedByThisComputersClickOnly) {
    struct Case {
        const char* name;
        InputOrigin origin;
        bool controlled;
        bool paired;
        bool stored;
        bool refusedAsInjected;
    };
    const Case cases[] = {
        {"a click at this computer", InputOrigin::thisComputer, false, true, true, false},
        {"while a device controls", InputOrigin::thisComputer, true, true, false, false},
        {"a made-up click", InputOrigin::injected, false, true, false, true},
        {"a click nobody can place", InputOrigin::unknown, false, true, false, true},
        {"a device without a pinned key", InputOrigin::thisComputer, false, false, false, false},
    };
    connectPAndQ();
    int changes = 0;
    controller->observeWillChange([&] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(kArrangementKey);
        keys.clear();
        // Looked up through `pinnedKeyOf` during the call below, so changing the map is enough and
        // the controller need not be rebuilt.
        if (c.paired) keys["P"] = "key-P";
        senders.at("remote:Q")->inputGrant = c.controlled;
        const int changesBefore = changes;
        const int beepsBefore = beeps;

        ::testing::internal::CaptureStdout();
        controller->setAlwaysAllowArrangement(true, "P", c.origin);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The key is given explicitly, so the unpaired case also asks about the key P would have
        // had.
        EXPECT_EQ(isArrangementAlwaysAllowed("P", std::string("key-P"), defaults), c.stored);
        EXPECT_EQ(defaults.contains(kArrangementKey), c.stored) << "a refusal stores nothing";
        EXPECT_EQ(changes, changesBefore + (c.stored ? 1 : 0)) << "a refusal is not published";
        // Only the injected and unknown origins beep. Refusals because of control or a missing key
        // are silent.
        EXPECT_EQ(beeps, beepsBefore + (c.refusedAsInjected ? 1 : 0));
        // Compared in both directions: the line must appear for the two misplaced clicks and must
        // be absent in the other three cases.
        EXPECT_EQ(out.find("SECURITY: a grant button was pressed by injected input; ignored") != std::string::npos,
                  c.refusedAsInjected)
            << out;
    }
}

TEST_F(DevicePermissionsTest, TurningArrangementsWithoutAskingOffRechecksTheDevicesLiveSessions) {
    connectPAndQ();
    // Both devices need a pin here, or the two calls that follow would store nothing.
    keys = {{"P", "key-P"}, {"Q", "key-Q"}};
    controller->setAlwaysAllowArrangement(true, "P", InputOrigin::thisComputer);
    controller->setAlwaysAllowArrangement(true, "Q", InputOrigin::thisComputer);
    // Has to come after both permissions are switched on, because switching on is refused while a
    // device controls.
    qControls();
    int changes = 0;
    controller->observeWillChange([&] { ++changes; });

    // Uses the least favourable conditions, an injected click while Q controls. Both would stop
    // the permission from being switched on.
    controller->setAlwaysAllowArrangement(false, "P", InputOrigin::injected);
    EXPECT_FALSE(isArrangementAlwaysAllowed("P", std::string("key-P"), defaults))
        << "turning off narrows: it goes through while a device controls, whatever the click";
    EXPECT_TRUE(isArrangementAlwaysAllowed("Q", std::string("key-Q"), defaults));
    // One notification for the change, although P has two live sessions to recheck.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(callsOf("remote:P").back(), "recheckDisplayArrangement");
    EXPECT_EQ(callsOf("wifi:Tab").back(), "recheckDisplayArrangement");
    EXPECT_EQ(callsOf("remote:Q").back(), "lockScreenPermit 0 allowed");
}

}  // namespace
}  // namespace velkora::testing
