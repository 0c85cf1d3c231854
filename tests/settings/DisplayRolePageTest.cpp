// This Computer as a Display over a sender controller, a receiver controller and a trust store on disk:
// the role section by role and receiver state, the name field, and the stored paired computers with their
// incoming-session pop-ups, the confirmed forget and everything it removes.
#include <gtest/gtest.h>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/Paths.h"
#include "pairing/trust/TrustStore.h"
#include "settings/receiver/DisplayRolePage.h"

namespace velkora::testing {
namespace {

using Json = nlohmann::json;

// Makes a 65-byte key in which only the second byte depends on `i`, so 1 and 2 give two different
// keys for two paired computers. The cast keeps the low byte alone: 1 and 257 would give the same
// key.
std::string displayRoleKey(int i) {
    std::string key(65, '\x04');
    key[1] = static_cast<char>(i);
    return key;
}

// The fixture puts the page on a real trust store and real defaults, and the receiver it talks to
// is the fixture's as well. Tests change stored data or receiver state and build the sections
// again to see the effect. `changes` counts the page's requests to be drawn again, and `logged`
// keeps what it reports.
class DisplayRolePageTest : public ControllerFixture {
protected:
    // Builds the controller and the page at first use and returns the same page after that.
    // `separate` counts only when the page is made: after a plain `page()`, `page(true)` still
    // returns the shared-role page. A test that changes the role resets `page_` first.
    DisplayRolePage& page(bool separate = false) {
        if (!controller) build();
        if (!page_)
            page_ = std::make_unique<DisplayRolePage>(DisplayRolePage::Parts{
                *controller, receiver, defaults, trust, separate, std::string("den-box"), [this] { ++changes; },
                [this](std::string_view line) { logged.emplace_back(line); }});
        receiver.useDefaults(defaults);
        return *page_;
    }
    // Calls `page()` without the role, which is harmless once a page exists. A test of the
    // separate role therefore calls `page(true)` before its first `shown()`.
    SettingsPage shown() { return SettingsPage{"This Computer as a Display", page().sections()}; }
    // A missing section and one without rows both give an empty list here.
    std::vector<std::string> titlesOf(const std::string& header) {
        std::vector<std::string> titles;
        SettingsPage built = shown();
        if (const SettingsSection* section = pageSection(built, header))
            for (const auto& row : section->rows) titles.push_back(row.title);
        return titles;
    }
    // Everything this computer keeps of peer `peer` under the unprefixed or "receiver." keys.
    void storeTraces(const std::string& peer, bool separate) {
        // The entry for "other" is there to survive: a forget that cleared the whole store would
        // be noticed by its absence.
        RemoteEndpointStore::saveHints(defaults, {{peer, {1, "host-" + peer, 9001}}, {"other", {1, "h", 9001}}}, separate);
        WakeMetadata wake;
        wake.macAddress = "00:11:22:33:44:55";
        wake.interfaceName = "eth0";
        WakeMetadata::saveHints(defaults, {{peer, wake}, {"other", wake}}, separate);
        AutomaticRemoteEndpointStore automatic(defaults, separate);
        automatic.save({{peer, {1, "ab", {"n"}, {"192.0.2.1"}, {}, std::nullopt}}});
        // The names are stored out of order with the peer in the middle. After a forget, "alpha",
        // "zeta" shows both that the peer is gone and that the list was sorted when written back.
        defaults.set(separate ? "receiver.inputAutoRequestPeers.v1" : "inputAutoRequestPeers.v1", Json{"zeta", peer, "alpha"});
    }

    // The order of these members matters. `trust` takes the keychain in its initializer, so the
    // keychain has to be declared before it. `page_` comes later and is destroyed before the store
    // it was given.
    FileKeychain keychain{home.path() / "keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
    std::unique_ptr<DisplayRolePage> page_;
    int changes = 0;
    std::vector<std::string> logged;
};

TEST_F(DisplayRolePageTest, TheRoleSectionFollowsTheRoleAndTheReceiversState) {
    // `off` is kept because its switch is pressed further down, after other pages have been built.
    // A row's callback goes on working as long as its page is alive.
    SettingsPage off = shown();
    ASSERT_EQ(off.sections.size(), 3u);
    EXPECT_EQ(titlesOf("This Computer as a Display"), std::vector<std::string>{kDisplayRoleToggleTitle});
    EXPECT_EQ(off.sections[0].footer, "Let another computer use this computer as a display. Sharing this computer to your "
                                      "devices pauses while it's on.");
    EXPECT_EQ(displayRoleMenuToggle(*controller, receiver).status, std::nullopt);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> rows;
    };
    // Each step works on what the one before left behind, so the order is part of the test: the
    // notice set in the third case is taken away in the fourth. The functions run only in the loop
    // below, once the receiver has started.
    const Case cases[] = {
        {"running", [&] { receiver.setSessionStatus({"Waiting for a connection"}, false); },
         {kDisplayRoleToggleTitle, "Status"}},
        {"ports taken, lock held",
         [&] { receiver.setSessionStatus({"Port 9001 is in use", ReceiverStatusTitle::Tint::orange}, true); },
         {kDisplayRoleToggleTitle, "Port 9001 is in use"}},
        {"with a notice", [&] {
             receiver.setSessionStatus({"Waiting for a connection"}, false);
             receiver.coexistenceNotice = "Another receiver runs";
         },
         {kDisplayRoleToggleTitle, "Status", "Another receiver runs"}},
        {"streaming", [&] {
             receiver.coexistenceNotice.reset();
             receiver.setStreaming(true);
         },
         {kDisplayRoleToggleTitle, "Status", "Show Window"}},
    };
    // The receiver cannot take its lock while the data folder is missing: the problem in its colour, and
    // Try Again, which starts it once the folder is there.
    const std::filesystem::path data = paths::dataHome();
    // The folder has to be gone before the switch is turned on, because turning it on starts the
    // receiver at once.
    std::filesystem::remove_all(data);
    off.sections[0].rows[0].toggled(true);
    // The person's choice is stored even though the start fails, so the role stays on and the page
    // can offer to try again.
    EXPECT_EQ(defaults.value("receiverModeEnabled"), Json(true));
    ASSERT_TRUE(receiver.lockProblem());
    SettingsPage problem = shown();
    // Three rows are required before the second and third are used by index: the switch, the
    // problem and "Try Again".
    ASSERT_EQ(problem.sections[0].rows.size(), 3u);
    EXPECT_EQ(problem.sections[0].rows[1].kind, SettingsRow::Kind::caption);
    EXPECT_EQ(problem.sections[0].rows[1].title, receiver.statusTitle()->text);
    EXPECT_TRUE(problem.sections[0].rows[1].warning);
    ASSERT_EQ(problem.sections[0].rows[2].title, "Try Again");
    std::filesystem::create_directories(data);
    // `create_directories` leaves the mode to the process's umask. `permissions` replaces it with
    // access for the owner alone, whatever the umask was.
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    problem.sections[0].rows[2].press();
    // If the start problem remained, every case below would show its rows instead of the expected
    // ones, so the test stops here.
    ASSERT_FALSE(receiver.hasStartProblem());
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(titlesOf("This Computer as a Display"), c.rows) << c.name;
    }
    SettingsPage on = shown();
    EXPECT_TRUE(on.sections[0].footer.starts_with("Another computer can connect")) << on.sections[0].footer;
    // The plain status is a row titled "Status" with the text as its value. In the "ports taken"
    // case the text itself was the title. The menu's switch gives the same text, and none at all
    // while the role was off.
    EXPECT_EQ(pageRow(on, "Status")->value, "Waiting for a connection");
    EXPECT_EQ(displayRoleMenuToggle(*controller, receiver).status, "Waiting for a connection");

    // The Overview's section opens this page.
    bool opened = false;
    SettingsSection overview = page().overviewSection([&] { opened = true; });
    ASSERT_EQ(overview.rows.back().title, "Display Settings\u2026");
    overview.rows.back().press();
    EXPECT_TRUE(opened);
}

TEST_F(DisplayRolePageTest, TheNameFieldShowsTheHostNameUntilANameIsStored) {
    EXPECT_EQ(pageRow(shown(), "Receiver Name")->value, "den-box");
    // The page made by `shown()` lives until the end of the statement, which is just long enough
    // to call its row. A pointer kept for a later statement would lead nowhere.
    pageRow(shown(), "Receiver Name")->edited("  Den ");
    EXPECT_EQ(defaults.value("receiverName"), Json("  Den "));
    // The spaces around the name are kept, in the store and in the field. Trimming here would
    // change the text under the person's hands while typing.
    EXPECT_EQ(pageRow(shown(), "Receiver Name")->value, "  Den ") << "shown as typed";
}

TEST_F(DisplayRolePageTest, ForgettingAPairedComputerAsksFirstAndRemovesEveryTrace) {
    EXPECT_EQ(titlesOf("Paired Computers"), std::vector<std::string>{"No paired computers"}) << "no automatic-allow switch";

    ASSERT_TRUE(trust.setPin("peer-a", displayRoleKey(1), "Studio", false));
    storeTraces("peer-a", false);
    // Two policies are stored so that the forget has one to take out and one to leave.
    defaults.set("incomingSessionPeerPolicy.v1", Json{{"peer-a", "alwaysAllow"}, {"other", "blocked"}});
    EXPECT_EQ(titlesOf("Paired Computers"), (std::vector<std::string>{"Automatically Allow Connections",
                                                                   "When a paired computer starts sharing with this computer, "
                                                                   "connect without asking. Blocked computers are never connected.",
                                                                   "Studio", "Forget\u2026"}));
    EXPECT_TRUE(pageRow(shown(), "Automatically Allow Connections")->on) << "on while nothing is stored";

    // The press only opens the question. It is held by the page object and not by the sections
    // just built, so `page().alert()` finds it after those are gone.
    pageRow(shown(), "Forget\u2026")->press();
    auto alert = page().alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Forget \u201CStudio\u201D?");
    ASSERT_EQ(alert->buttons.size(), 2u);
    alert->buttons[1].press();  // Cancel
    EXPECT_FALSE(page().alert());
    // The pin is the thing to check after Cancel: without it the computer would have to pair
    // again.
    EXPECT_TRUE(trust.hasPin("peer-a")) << "cancel changes nothing but the question";

    pageRow(shown(), "Forget\u2026")->press();
    page().alert()->buttons[0].press();  // Forget
    EXPECT_FALSE(page().alert());
    EXPECT_FALSE(trust.hasPin("peer-a"));
    // The dictionary is compared as a whole, so the peer's key has to be removed and not merely
    // emptied, and the other computer's block has to stay as it was.
    EXPECT_EQ(defaults.value("incomingSessionPeerPolicy.v1"), (Json{{"other", "blocked"}}));
    EXPECT_EQ(defaults.value("inputAutoRequestPeers.v1"), (Json{"alpha", "zeta"}));
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, false).count("peer-a"), 0u);
    EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, false).count("other"), 1u);
    EXPECT_EQ(WakeMetadata::loadHints(defaults, false).count("peer-a"), 0u);
    EXPECT_EQ(WakeMetadata::loadHints(defaults, false).count("other"), 1u);
    EXPECT_EQ(AutomaticRemoteEndpointStore(defaults, false).load().count("peer-a"), 0u);
    EXPECT_EQ(titlesOf("Paired Computers"), std::vector<std::string>{"No paired computers"});
    // A forget in which everything could be read logs nothing. The next test has the cases that
    // do.
    EXPECT_TRUE(logged.empty());
}

TEST_F(DisplayRolePageTest, ForgetWritesThePoliciesBackAndLeavesAnUnreadableOneAlone) {
    // The connection policies: an unreadable dictionary stays as it is, with an error. The list of senders
    // asked for control on their own is read as the receiver reads it: what is no list reads as empty and
    // entries that are no names are dropped, so it is always written back as a sorted list of names.
    struct Case {
        const char* name;
        bool separate;
        std::optional<Json> stored;
        std::optional<Json> after;
        bool error;
        std::optional<Json> autoRequestStored;  // what storeTraces leaves unless given
        Json autoRequestAfter;
    };
    // With nlohmann's brace rules a list of plain values such as this one becomes an array, while
    // a list of pairs that begin with a string, such as `{{"other", 1}}`, becomes an object. The
    // table relies on this: `{{"peer-a", true}}` is an object and so counts as no list.
    const Json kept{"alpha", "zeta"};
    // Where no policy was stored, an empty dictionary is expected afterwards, not an absent one:
    // the readable cases are written back even when there was nothing to remove. The two
    // unreadable ones, a bare string and a dictionary of numbers, have to come out unchanged.
    const Case cases[] = {
        {"no policies stored", false, std::nullopt, Json::object(), false, std::nullopt, kept},
        {"none for this peer", false, Json{{"other", "blocked"}}, Json{{"other", "blocked"}}, false, std::nullopt, kept},
        {"a string", false, Json("blocked"), Json("blocked"), true, std::nullopt, kept},
        {"a dictionary of numbers", false, Json{{"other", 1}}, Json{{"other", 1}}, true, std::nullopt, kept},
        {"separate role", true, Json{{"peer-a", "alwaysAllow"}}, Json::object(), false, std::nullopt, kept},
        {"request list not a list", false, std::nullopt, Json::object(), false, Json("peer-a"), Json::array()},
        {"request list with a number", false, std::nullopt, Json::object(), false, Json{"zeta", 3, "peer-a", "beta"},
         Json{"beta", "zeta"}},
        {"request list of the separate role", true, std::nullopt, Json::object(), false, Json{{"peer-a", true}},
         Json::array()},
    };
    for (const Case& c : cases) {
        // All keys go, not just those of one role. A list left by an earlier case under the other
        // role's key would otherwise fail the last check of this loop.
        for (const std::string& key : defaults.keys()) defaults.remove(key);
        logged.clear();
        // Without the reset the page of the first case would be used again, and the cases of the
        // separate role would run on the shared keys.
        page_.reset();
        const std::string key = c.separate ? "receiver.incomingSessionPeerPolicy.v1" : "incomingSessionPeerPolicy.v1";
        const std::string autoRequestKey = c.separate ? "receiver.inputAutoRequestPeers.v1" : "inputAutoRequestPeers.v1";
        if (c.stored) defaults.set(key, *c.stored);
        storeTraces("peer-a", c.separate);
        // Comes after `storeTraces`, which writes the same key and would overwrite the case's own
        // list.
        if (c.autoRequestStored) defaults.set(autoRequestKey, *c.autoRequestStored);
        // Calls the removal directly, without the question. No pin was set for the peer either, so
        // the stored traces are cleared even for a computer the trust store does not hold.
        page(c.separate).forget("peer-a");
        EXPECT_EQ(defaults.value(key), c.after) << c.name;
        // An error case logs exactly one line, and that line begins with the error mark. The
        // policies are then left alone, but the steps for addresses and the request list go on.
        EXPECT_EQ(logged.size() == 1 && logged[0].starts_with("ERROR: "), c.error) << c.name;
        EXPECT_EQ(RemoteEndpointStore::loadHints(defaults, c.separate).count("peer-a"), 0u) << c.name << ": the other steps still run";
        EXPECT_EQ(defaults.value(autoRequestKey), c.autoRequestAfter) << c.name;
        EXPECT_FALSE(defaults.value(c.separate ? "inputAutoRequestPeers.v1" : "receiver.inputAutoRequestPeers.v1"))
            << c.name << ": the other role's list is not written";
    }
}

TEST_F(DisplayRolePageTest, EachPairedComputersPickerShowsItsStoredPolicyAndStoresTheChoice) {
    struct Step {
        size_t chosen;
        Json stored;
    };
    for (bool separate : {false, true}) {
        for (const std::string& key : defaults.keys()) defaults.remove(key);
        page_.reset();
        const std::string key = separate ? "receiver.incomingSessionPeerPolicy.v1" : "incomingSessionPeerPolicy.v1";
        const std::string otherKey = separate ? "incomingSessionPeerPolicy.v1" : "receiver.incomingSessionPeerPolicy.v1";
        // The pins are set after the defaults were emptied, because the trust store was given
        // those same defaults.
        ASSERT_TRUE(trust.setPin("peer-a", displayRoleKey(1), "Studio", false));
        ASSERT_TRUE(trust.setPin("peer-b", displayRoleKey(2), "Loft", false));
        defaults.set(key, Json{{"peer-b", "alwaysAllow"}});
        // The other role blocks the same computer. If the page read the wrong key, the picker
        // would show 2 ("Block") instead of 0.
        defaults.set(otherKey, Json{{"peer-a", "blocked"}});
        page(separate);
        const std::string role = separate ? "separate role" : "shared role";

        SettingsPage built = shown();
        const SettingsRow* studio = pageRow(built, "Studio");
        ASSERT_TRUE(studio) << role;
        EXPECT_EQ(studio->kind, SettingsRow::Kind::choice) << role;
        EXPECT_EQ(choiceTitles(*studio), (std::vector<std::string>{"Default", "Always Allow", "Block"})) << role;
        // The index stands for the stored word: no entry is 0, "alwaysAllow" is 1 and "blocked" is
        // 2.
        EXPECT_EQ(studio->chosen, 0u) << role << ": the other role's block is not this one's";
        EXPECT_EQ(pageRow(built, "Loft")->chosen, 1u) << role;

        // Block, then Always Allow, then Default again: each choice is stored at once and shown.
        const Step steps[] = {
            {2, Json{{"peer-a", "blocked"}, {"peer-b", "alwaysAllow"}}},
            {1, Json{{"peer-a", "alwaysAllow"}, {"peer-b", "alwaysAllow"}}},
            {0, Json{{"peer-b", "alwaysAllow"}}},
        };
        for (const Step& step : steps) {
            const int before = changes;
            // Each choice is made on a new page and read back from another, so it has to pass
            // through the store and can't be remembered by a row.
            pageRow(shown(), "Studio")->chose(step.chosen);
            EXPECT_EQ(defaults.value(key), step.stored) << role << ", choice " << step.chosen;
            EXPECT_EQ(pageRow(shown(), "Studio")->chosen, step.chosen) << role;
            // Any rise will do. The test asks that the page is drawn again, not how many times.
            EXPECT_GT(changes, before) << role << ": the page is drawn again";
        }
        EXPECT_EQ(defaults.value(otherKey), (Json{{"peer-a", "blocked"}})) << role;
        EXPECT_TRUE(logged.empty()) << role;
        // Both pins go so that the second round begins with an empty trust store, as the first
        // did.
        trust.forget("peer-a");
        trust.forget("peer-b");
    }
}

TEST_F(DisplayRolePageTest, TheSeparateRolesAutomaticAllowIsItsOwnAndOffUntilStored) {
    ASSERT_TRUE(trust.setPin("peer-a", displayRoleKey(1), "Studio", false));
    // Comes before `shown()`, which would otherwise make a page of the shared role. The defaults
    // differ by role: with nothing stored, the shared role allows by itself and the separate one
    // does not.
    page(true);
    SettingsPage built = shown();
    const SettingsRow* allow = pageRow(built, "Automatically Allow Connections");
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->on);
    allow->toggled(true);
    EXPECT_EQ(defaults.value("receiver.incomingSessionAutomaticallyAllow"), Json(true));
    EXPECT_FALSE(defaults.value("incomingSessionAutomaticallyAllow")) << "the sender's setting stays";
}

// A paired computer's wake-and-connect rows follow the flow's attempt and the stored wake data.
TEST_F(DisplayRolePageTest, APairedComputersRowOffersWakeAndConnectWhileTheReceiverRunsAndIsNotConnected) {
    // Reports its end from within `stop`, so stopping the receiver has no session left to wait
    // for.
    struct IdleSession final : ReceiverSession {
        void stop(std::function<void()> finished) override { finished(); }
    };
    // Stands in for the wake flow. The test writes `shown`, `peer` and `status` directly, and the
    // getters hand them out as they are, so the next page built shows them. `begin` and `cancel`
    // only record and start nothing.
    struct RecordedWake final : WakeConnecting {
        void begin(const std::string& peer, std::optional<ReceiverDisplayMode> mode) override {
            begun.emplace_back(peer, mode);
        }
        void cancel() override { ++cancels; }
        const WakeConnectAttempt& attempt() const override { return shown; }
        const std::optional<std::string>& activePeerID() const override { return peer; }
        std::string statusText() const override { return status; }
        WakeConnectAttempt shown;
        std::optional<std::string> peer;
        std::string status;
        std::vector<std::pair<std::string, std::optional<ReceiverDisplayMode>>> begun;
        int cancels = 0;
    };
    ASSERT_TRUE(trust.setPin("peer-a", displayRoleKey(1), "Studio", false));
    page();
    auto wake = std::make_shared<RecordedWake>();
    receiver.setSessionFactory([] { return std::make_shared<IdleSession>(); });
    // Hands out the same object the test holds, so what the receiver and the page do to the flow
    // can be read here. It is set before `receiver.start()`, as is the session factory.
    receiver.makeWakeConnect = [wake](const std::shared_ptr<ReceiverSession>&) { return wake; };
    // Drops the switch and its caption, so at least one computer has to be paired. With none, the
    // section has a single row and `begin() + 2` would lie past the end.
    const auto paired = [&] {
        auto titles = titlesOf("Paired Computers");
        return std::vector<std::string>(titles.begin() + 2, titles.end());  // after the automatic-allow switch
    };
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Forget\u2026"})) << "the receiver is not running";
    // The receiver's lock lives in a data folder only its owner reaches.
    std::filesystem::create_directories(paths::dataHome());
    std::filesystem::permissions(paths::dataHome(), std::filesystem::perms::owner_all);
    receiver.start();
    ASSERT_TRUE(receiver.isRunning()) << (receiver.statusTitle() ? receiver.statusTitle()->text : "");
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Connect", "Forget\u2026"})) << "no wake data stored";

    // Everything is filled in but the broadcast address. That alone keeps the row at a plain
    // "Connect", since the wake needs an address to be sent to. Once it is stored the button turns
    // into "Wake & Connect".
    WakeMetadata hint{1, "02:1a:2b:3c:4d:5e", "eth0", "10.0.0.5", "255.0.0.0", std::nullopt, {}};
    WakeMetadata::saveHints(defaults, {{"peer-a", hint}}, false);
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Connect", "Forget\u2026"})) << "no broadcast address";
    hint.broadcastAddress = "10.255.255.255";
    WakeMetadata::saveHints(defaults, {{"peer-a", hint}}, false);
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Wake & Connect", "Forget\u2026"}));
    pageRow(shown(), "Wake & Connect")->press();
    // The flow is started once, for this row's computer, and no display mode is passed along.
    EXPECT_EQ(wake->begun, (decltype(wake->begun){{"peer-a", std::nullopt}}));

    wake->peer = "peer-a";
    wake->shown.stage = {WakeConnectStage::Kind::waitingForConnection, {}};
    wake->status = "Waking\u2026";
    ASSERT_TRUE(wake->onAttemptChange) << "the controller hears of every change of the attempt";
    int told = 0;
    // `told` is a local that the observer holds by reference while the receiver lives on in the
    // fixture. The observer is therefore removed as soon as the count is checked.
    const auto observation = receiver.observeChange([&] { ++told; });
    wake->onAttemptChange();
    EXPECT_EQ(told, 1);
    receiver.unobserveChange(observation);
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Waking\u2026", "Cancel", "Forget\u2026"}));
    pageRow(shown(), "Cancel")->press();
    EXPECT_EQ(wake->cancels, 1);
    receiver.setConnected(true);
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Waking\u2026", "Cancel", "Forget\u2026"}))
        << "a running attempt stays cancellable while connected";

    // The status still says "Waking…", but a failed attempt is worded from its own reason,
    // "timedOut". While connected neither the failure nor a retry is shown, and both appear once
    // the connection is gone.
    wake->shown.stage = {WakeConnectStage::Kind::failed, "timedOut"};
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Forget\u2026"})) << "nothing to start while connected";
    receiver.setConnected(false);
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Connection timed out", "Try Again", "Forget\u2026"}));
    // The failed attempt is still there but now belongs to "peer-b". The row goes back to what its
    // own stored wake data allows.
    wake->peer = "peer-b";
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Wake & Connect", "Forget\u2026"}))
        << "another computer's attempt is not this row's";
    receiver.stop(nullptr);
    main.drain();
    // The count of 2 is made up of the earlier press on Cancel and of this stop.
    EXPECT_EQ(wake->cancels, 2) << "stopping the role cancels the flow";
    EXPECT_EQ(paired(), (std::vector<std::string>{"Studio", "Forget\u2026"}));
    trust.forget("peer-a");
}

TEST(NearbyComputersSection, ListsTheUnpairedSendersNearbyUnderTheirComputersTitles) {
    // An empty `txt` means that the computer was found but its record is not read yet, which is
    // different from a record without entries.
    const auto result = [](const std::string& name, std::optional<std::map<std::string, std::string>> txt) {
        return BrowsedService{ServiceInstance{name, "_ferrowinkle-mac-pair._tcp"}, std::move(txt)};
    };
    const std::string paired = "11111111-2222-3333-4444-555555555555", unpaired = "99999999-2222-3333-4444-555555555555";
    EXPECT_EQ(nearbyComputersSection({}, true, {}), std::nullopt);
    EXPECT_EQ(nearbyComputersSection({result("Studio", std::map<std::string, std::string>{{"id", paired}})}, true, {paired}),
              std::nullopt) << "a paired sender is listed with the paired computers";
    // "Studio" drops out because its ID is among the paired ones. "Loft" has no record and so no
    // ID to compare, and it stays in the list. No pairing function is passed, so there are two
    // rows for two computers and no buttons.
    const auto section = nearbyComputersSection(
        {result("Studio", std::map<std::string, std::string>{{"id", paired}}),
         result("Den \u2014 Ada", std::map<std::string, std::string>{
                                      {"id", unpaired}, {"hg", "0123456789abcdef"}, {"hn", "Den"}, {"sl", "Ada"}, {"ss", "i"}}),
         result("Loft", std::nullopt)},
        true, {paired});
    ASSERT_TRUE(section);
    ASSERT_EQ(section->rows.size(), 2u);
    EXPECT_EQ(section->rows[0].title, "Den \u2014 Ada");
    // The value comes from the record: its "ss" entry is "i", while "Loft" has no record to say so
    // and is "Nearby".
    EXPECT_EQ(section->rows[0].value, "Switched out");
    EXPECT_EQ(section->rows[1].title, "Loft");
    EXPECT_EQ(section->rows[1].value, "Nearby");
}

TEST(NearbyComputersSection, SaysWhyNoComputerCanBeFoundWhileTheDiscoveryServiceIsNotRunning) {
    const std::string note = "Computers nearby can't be found because the network discovery service (Avahi) isn't running on "
                             "this computer. They show here once it runs.";
    const std::string paired = "11111111-2222-3333-4444-555555555555";
    // A computer that is found but paired leaves no row of its own. Both with and without the
    // service, the result has to be the same as for an empty list.
    const std::vector<BrowsedService> pairedOnly{
        BrowsedService{ServiceInstance{"Studio", "_ferrowinkle-mac-pair._tcp"}, std::map<std::string, std::string>{{"id", paired}}}};
    struct Case {
        const char* name;
        std::vector<BrowsedService> found;
        bool running;
        std::optional<std::vector<std::string>> rows;  // none: no section
    };
    const Case cases[] = {
        {"running, nothing found", {}, true, std::nullopt},
        {"running, only a paired computer", pairedOnly, true, std::nullopt},
        {"not running", {}, false, std::vector<std::string>{note}},
        {"not running, a paired computer still listed", pairedOnly, false, std::vector<std::string>{note}},
    };
    for (const auto& c : cases) {
        // A pairing function is given here, yet the note remains the only row: it is a caption and
        // gets no Pair button.
        const auto section = nearbyComputersSection(c.found, c.running, {paired}, [](const BrowsedService&) {});
        // Whether there is a section is settled before its rows are read. The cases that expect
        // none end with the next line.
        ASSERT_EQ(section.has_value(), c.rows.has_value()) << c.name;
        if (!section) continue;
        std::vector<std::string> titles;
        for (const auto& row : section->rows) titles.push_back(row.title);
        EXPECT_EQ(titles, *c.rows) << c.name;
        EXPECT_EQ(section->rows[0].kind, SettingsRow::Kind::caption) << c.name;
        EXPECT_TRUE(section->rows[0].warning) << c.name;
    }
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

TEST(NearbyComputersSection, WithPairingEachComputerHasAPairButtonOffWhileSwitchedOutAndNoneBeforeItsRecordIsRead) {
    const auto result = [](const std::string& name, std::optional<std::map<std::string, std::string>> txt) {
        return BrowsedService{ServiceInstance{name, "_ferrowinkle-mac-pair._tcp"}, std::move(txt)};
    };
    const std::vector<BrowsedService> found{
        result("Den \u2014 Ada", std::map<std::string, std::string>{{"id", "99999999-2222-3333-4444-555555555555"}, {"hg", "0123456789abcdef"},
                                                                   {"hn", "Den"}, {"sl", "Ada"}, {"ss", "i"}}),
        result("Loft", std::map<std::string, std::string>{{"id", "88888888-2222-3333-4444-555555555555"}}),
        result("Attic", std::nullopt)};
    std::vector<std::string> paired;
    // With a function to pair, a computer's row is followed by a button, but only once its record
    // is read: "Attic" has none. The switched-out computer keeps its button in a disabled state,
    // so the rows don't jump when it comes back.
    const auto section =
        nearbyComputersSection(found, true, {}, [&](const BrowsedService& chosen) { paired.push_back(chosen.instance.name); });
    ASSERT_TRUE(section);
    std::vector<std::tuple<std::string, std::string, bool>> rows;
    for (const auto& row : section->rows) rows.emplace_back(row.title, row.value, row.enabled);
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string, bool>>{{"Den \u2014 Ada", "Switched out", true},
                                                                              {"Pair", "", false},
                                                                              {"Loft", "Nearby", true},
                                                                              {"Pair", "", true},
                                                                              {"Attic", "Nearby", true}}));
    // Counting buttons too, row 3 is the Pair below "Loft" (row 2). The button of the first
    // computer is row 1, so a callback tied to the wrong result would record "Den — Ada".
    section->rows[3].press();
    EXPECT_EQ(paired, std::vector<std::string>{"Loft"}) << "each button pairs with its own computer";
}

}  // namespace
}  // namespace velkora::testing
