// The Devices page built from a sender controller around recording senders: the live sessions with their
// waiting and session rows, the paired devices with their status and ways to connect, cancel and forget,
// and the devices nearby with Pair or Connect.
#include <gtest/gtest.h>

#include <algorithm>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "settings/sender/DevicesPage.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/ScriptedServiceBrowser.h"

namespace velkora::testing {
namespace {

// The fixture every test of the Devices page starts from. A test arranges `pinned`, `moreServices`
// and the like first, calls `build()`, and then builds a page as often as it needs. A
// `SettingsPage` shows the state at the moment it was built, so after each change the tests build
// a new one instead of looking at the old one again. What the page asks of its surroundings ends
// up in the recording vectors below.
class DevicesPageTest : public ControllerFixture {
protected:
    DevicesPageTest() {
        // A test that assigns `moreServices` replaces this whole function and adds nothing to it.
        // It has to repeat what it still needs, as the cable tests do with `listPinnedAsTablets`,
        // and it has to do so before `build()`.
        moreServices = [this](SenderController::Services& s) {
            s.interfaces = &interfaces;
            listPinnedAsTablets(s);
            s.confirmForget = [this](const std::string& peer, const std::string& name) { asked.emplace_back(peer, name); };
        };
        // The actions capture the fixture and read its members when they are called. A test can
        // therefore change `pairingMessage` or `remote` after `build()`, and the next page shows
        // the new value.
        pairing.pair = [this](const BrowseResult& result) { paired.push_back(result); };
        pairing.pairingMessage = [this] { return pairingMessage; };
        pairing.remoteStatus = [this] { return remote; };
        pairing.openRemote = [this] { remoteCalls.push_back("open"); };
        pairing.closeRemote = [this] { remoteCalls.push_back("close"); };
    }
    SettingsPage page() { return devicesPage(*controller, pairing); }
    static std::vector<std::string> titles(const SettingsSection& section) {
        std::vector<std::string> list;
        for (const auto& r : section.rows) list.push_back(r.title);
        return list;
    }
    // A missing section gives one placeholder title, so the comparison fails with the section's
    // name in its message and no null pointer is followed. A section that exists without rows
    // gives an empty list, which keeps the two cases apart.
    std::vector<std::string> titlesOf(const std::string& header) {
        SettingsPage shown = page();
        const SettingsSection* s = pageSection(shown, header);
        return s ? titles(*s) : std::vector<std::string>{"<no section " + header + ">"};
    }
    // The row titled `title` in section `header` of a page built now, pressed.
    void press(const std::string& header, const std::string& title) {
        // `shown` has to live until the press is done, because `s` and `at` point into it. Where
        // several rows share a title the first one is pressed: with two paired tablets, "Forget…"
        // would be Tablet A's. A failed ASSERT here leaves only this helper, and the calling test
        // runs on.
        SettingsPage shown = page();
        const SettingsSection* s = pageSection(shown, header);
        ASSERT_TRUE(s) << header;
        auto at = std::find_if(s->rows.begin(), s->rows.end(), [&](const SettingsRow& r) { return r.title == title; });
        ASSERT_NE(at, s->rows.end()) << title;
        ASSERT_TRUE(at->press) << title;
        at->press();
    }
    // The pointer leads into `shown`, so it is good only as long as that page. Calling it with a
    // fresh `page()` works when the row is used within the same statement. Null means that the
    // section or the row is absent.
    const SettingsRow* rowIn(const SettingsPage& shown, const std::string& header, const std::string& title) {
        const SettingsSection* s = pageSection(shown, header);
        if (!s) return nullptr;
        for (const auto& r : s->rows)
            if (r.title == title) return &r;
        return nullptr;
    }

    DevicePairingActions pairing;
    std::vector<BrowseResult> paired;
    FakeInterfaces interfaces;
    std::optional<std::string> pairingMessage;
    // The peers and names the page asked to forget, in order. The recorder gives no answer, so a
    // test can see that the question alone leaves the pairing in place.
    std::vector<std::pair<std::string, std::string>> asked;
    RemotePairing::Status remote = RemotePairing::Status::off;
    std::vector<std::string> remoteCalls;
};

const std::string kNearbyEmpty =
    "No devices found \u2014 plug one in via USB, or open the Velkora app on a device on this network.";

TEST_F(DevicesPageTest, WithNothingEverySectionSaysSo) {
    build();
    SettingsPage shown = page();
    // The tests below reach sections by index, so the count is an ASSERT: with fewer sections the
    // lookups would read past the end. The order is the active display, the known devices, pairing
    // over remote and the devices nearby.
    ASSERT_EQ(shown.sections.size(), 4u);
    EXPECT_EQ(titles(shown.sections[0]), (std::vector<std::string>{"No active display"}));
    EXPECT_EQ(shown.sections[1].header, "Known Devices");
    EXPECT_EQ(titles(shown.sections[1]),
              (std::vector<std::string>{"Automatically Allow Connections",
                                        "When a paired device asks to connect, start sharing without asking. Remote input always starts off.",
                                        "No known devices"}));
    EXPECT_TRUE(shown.sections[1].rows[0].on) << "connections are allowed by themselves until the owner says otherwise";
    EXPECT_EQ(shown.sections[2].header, "Pair over Remote");
    EXPECT_EQ(titles(shown.sections[3]), (std::vector<std::string>{kNearbyEmpty}));

    // The row's callback has to reach both the controller's settings in memory and the stored
    // defaults. Either one alone would lose the choice, at once or at the next start.
    shown.sections[1].rows[0].toggled(false);
    EXPECT_FALSE(controller->settings().automaticallyAllowConnections);
    EXPECT_EQ(defaults.value("incomingSessionAutomaticallyAllow"), nlohmann::json(false));
    // The message takes the place of "No known devices". It is the third title because the switch
    // and its caption come before it.
    pairingMessage = "Starting pairing\u2026";
    EXPECT_EQ(titlesOf("Known Devices")[2], "Starting pairing\u2026");
}

TEST_F(DevicesPageTest, ASessionWaitsUntilItIsAdmittedAndThenShowsItsControls) {
    pinned = {"p"};
    build();
    // With `false` the session is connected but not admitted, which is the state the waiting texts
    // belong to. The name is read from the controller because the expected texts contain it.
    auto session = connectPeer("p", false);
    ASSERT_TRUE(session);
    const std::string name = controller->activeDisplays().at(0).name;
    using Kind = SessionInvitationProgress::Kind;
    const struct {
        const char* name;
        std::optional<Kind> progress;
        std::string waiting;
    } cases[] = {
        {"connected, not yet invited", std::nullopt, "Waiting for approval\u2026"},
        {"the device asks its owner", Kind::waitingForReceiver, "Waiting for " + name + " to accept\u2026"},
        {"this computer's owner is asked", Kind::waitingForSender, "Waiting for your approval\u2026"},
    };
    // All cases run on the one session, so their order counts: the first has to see it before any
    // progress has arrived, and each later one replaces the progress before it. The rows stay the
    // same two throughout, and only the value of the first changes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.progress) reports_.at("remote:p").handlers.sink.onInvitationProgress({*c.progress});
        SettingsPage shown = page();
        EXPECT_EQ(titles(*pageSection(shown, "Active Display")), (std::vector<std::string>{name, "Cancel"}));
        EXPECT_EQ(rowIn(shown, "Active Display", name)->value, c.waiting);
    }

    // Admission ends the waiting, and the status then gives the row its text and light. The value
    // is compared with `statusLine()` and not with "Mirroring", so the page is held to the
    // session's own wording.
    reports_.at("remote:p").admitted();
    reports_.at("remote:p").status("Mirroring");
    SettingsPage shown = page();
    EXPECT_EQ(titles(*pageSection(shown, "Active Display")), (std::vector<std::string>{name, "Reconnect", "Pause", "Disconnect"}));
    EXPECT_EQ(rowIn(shown, "Active Display", name)->value, session->statusLine());
    EXPECT_EQ(rowIn(shown, "Active Display", name)->dot, SettingsRow::Dot::green);
    press("Active Display", "Disconnect");
    // The session list is looked at only after the queue is drained, so the end of the session may
    // finish on the main queue after the press has returned.
    main.drain();
    EXPECT_TRUE(controller->autoReconnectSuppressed("p")) << "a person's disconnect is explicit";
    EXPECT_TRUE(controller->sessions().empty());
    EXPECT_EQ(titlesOf("Active Display"), (std::vector<std::string>{"No active display"}));
}

// A refused invitation ends the waiting: the row says who refused, with nothing left to cancel.
TEST_F(DevicesPageTest, ARefusedInvitationShowsWhyInsteadOfWaiting) {
    pinned = {"p"};
    build();
    ASSERT_TRUE(connectPeer("p", false));
    const std::string name = controller->activeDisplays().at(0).name;
    // The refusal comes after a waiting step, so the test shows the waiting text being replaced
    // and not merely left out.
    reports_.at("remote:p").handlers.sink.onInvitationProgress({SessionInvitationProgress::Kind::waitingForReceiver});
    reports_.at("remote:p").handlers.sink.onInvitationProgress(
        {SessionInvitationProgress::Kind::refused, SessionInvitationResult::declined});
    SettingsPage shown = page();
    EXPECT_EQ(rowIn(shown, "Active Display", name)->value, name + " declined the connection.");
    const auto rows = titles(*pageSection(shown, "Active Display"));
    // Only the absence of "Cancel" is checked, which leaves the row free to offer other things
    // after a refusal.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Cancel"), 0);
}

TEST_F(DevicesPageTest, CancelWithdrawsTheInvitationAndEndsTheSession) {
    pinned = {"p"};
    build();
    ASSERT_TRUE(connectPeer("p", false));
    press("Active Display", "Cancel");
    main.drain();
    const auto& calls = callsOf("remote:p");
    // The second search starts at the withdrawal and not at the beginning, which makes it a check
    // of order: a log of "disconnect" followed by "cancelSessionInvite" would fail. The ASSERT
    // between them comes first because a search from `end()` would find nothing and blame the
    // wrong step.
    auto withdrawn = std::find(calls.begin(), calls.end(), "cancelSessionInvite");
    ASSERT_NE(withdrawn, calls.end());
    EXPECT_NE(std::find(withdrawn, calls.end(), "disconnect"), calls.end()) << "the session ends after the device is told";
    EXPECT_TRUE(controller->sessions().empty());
    EXPECT_TRUE(controller->autoReconnectSuppressed("p"));
}

TEST_F(DevicesPageTest, ASessionsLightAndPauseFollowItsStatusAndPhase) {
    pinned = {"p"};
    build();
    ASSERT_TRUE(connectPeer("p"));
    const std::string name = controller->activeDisplays().at(0).name;
    // The light is derived from the status text. "Capture stopped" is red while a plain "Stopped"
    // is orange, so a match on the word alone would give the wrong colour. "Video off · USB" stays
    // green, since a session without video still runs.
    const struct {
        std::string status;
        SettingsRow::Dot dot;
    } lights[] = {
        {"Extending", SettingsRow::Dot::green},
        {"Showing windows on Computer (1280\u00d7800)", SettingsRow::Dot::green},
        {"Video off \u00b7 USB", SettingsRow::Dot::green},
        {"Failed to start capture", SettingsRow::Dot::red},
        {"Capture stopped", SettingsRow::Dot::red},
        {"Stopped", SettingsRow::Dot::orange},
        {"Reconnecting\u2026", SettingsRow::Dot::orange},
    };
    for (const auto& l : lights) {
        reports_.at("remote:p").status(l.status);
        SettingsPage shown = page();
        EXPECT_EQ(rowIn(shown, "Active Display", name)->dot, l.dot) << l.status;
    }

    // While pausing, the row keeps the title "Pause" but can't be pressed, so a second press can't
    // start another pause. Once paused, the same control is called "Resume" and is enabled again.
    reports_.at("remote:p").capturePhase(CaptureLifecyclePhase::pausing);
    SettingsPage pausing = page();
    ASSERT_TRUE(rowIn(pausing, "Active Display", "Pause"));
    EXPECT_FALSE(rowIn(pausing, "Active Display", "Pause")->enabled);
    reports_.at("remote:p").capturePhase(CaptureLifecyclePhase::paused);
    SettingsPage paused = page();
    ASSERT_TRUE(rowIn(paused, "Active Display", "Resume"));
    EXPECT_TRUE(rowIn(paused, "Active Display", "Resume")->enabled);
    press("Active Display", "Resume");
    EXPECT_EQ(callsOf("remote:p").back(), "resume");
}

TEST_F(DevicesPageTest, ANewEnoughDeviceThatIsNoComputerHasItsOwnControlsSwitchedHere) {
    // Both conditions have to hold. 5 against 6 marks the edge of the protocol number on the same
    // kind of device, and the computer's 9 shows that a high number does not help where the kind
    // is wrong.
    const struct {
        const char* name;
        std::string kind;
        int64_t pv;
        bool controls;
    } cases[] = {
        {"too old to be told", "iPad", 5, false},
        {"new enough", "iPad", 6, true},
        {"a computer", "Mac", 9, false},
    };
    pinned = {"p"};
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connectPeer("p"));
        DeviceHello hello;
        hello.id = "p";
        hello.device = c.kind;
        hello.pv = c.pv;
        // The page knows kind and number only from this hello, so it is delivered before the page
        // is built.
        reports_.at("remote:p").hello(hello);
        SettingsPage shown = page();
        EXPECT_EQ(rowIn(shown, "Active Display", "Show Control Tray") != nullptr, c.controls);
        EXPECT_EQ(rowIn(shown, "Active Display", "Show Keyboard Button") != nullptr, c.controls);
        if (c.controls) {
            EXPECT_TRUE(rowIn(shown, "Active Display", "Show Control Tray")->on);
            rowIn(shown, "Active Display", "Show Keyboard Button")->toggled(false);
            // The call carries both switches, not just the changed one: the tray stays on as it
            // was and the keyboard button goes off. Sending one value alone would leave the other
            // to chance.
            EXPECT_EQ(callsOf("remote:p").back(), "receiverUI tray on keyboard off");
            EXPECT_FALSE(rowIn(page(), "Active Display", "Show Keyboard Button")->on) << "the session keeps the new value";
        }
        // Every case connects again under the same session ID, so the old session has to be gone,
        // queue drained, before the next round.
        controller->endSessionExplicitly(controller->session("remote:p"));
        main.drain();
    }
}

TEST_F(DevicesPageTest, APairedDeviceConnectedFromAfarIsKnownAndNotNearby) {
    pinned = {"B"};
    build();
    ASSERT_TRUE(connectPeer("B"));
    // The one device found carries the identity "Q", which is not paired. "B" is connected without
    // having been found on the network, so only the pairing can place it under Known Devices, and
    // it must not turn up under Nearby.
    controller->setDiscovered({receiverResult("Living Room", std::string("Q"))});
    SettingsPage shown = page();
    ASSERT_TRUE(rowIn(shown, "Known Devices", "Tablet B"));
    EXPECT_EQ(titles(*pageSection(shown, "Nearby")), (std::vector<std::string>{"Living Room", "Pair"}));
}

TEST_F(DevicesPageTest, PairedDevicesShowWhereTheyAreAndConnectOrForget) {
    pinned = {"A", "B"};
    build();
    // Only "A" is found, so the two paired tablets differ in nothing but reach. That decides the
    // value ("Nearby" or "Offline") and whether a Connect row stands between the name and
    // "Forget…".
    controller->setDiscovered({receiverResult("Tablet A", std::string("A"))});
    SettingsPage shown = page();
    const SettingsRow* a = rowIn(shown, "Known Devices", "Tablet A");
    const SettingsRow* b = rowIn(shown, "Known Devices", "Tablet B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->value, "Paired \u00b7 Nearby");
    EXPECT_EQ(a->dot, SettingsRow::Dot::dimmed);
    EXPECT_EQ(b->value, "Paired \u00b7 Offline");
    EXPECT_EQ(titles(*pageSection(shown, "Known Devices")),
              (std::vector<std::string>{"Automatically Allow Connections",
                                        "When a paired device asks to connect, start sharing without asking. Remote input always starts off.",
                                        "Tablet A", "Connect", "Forget\u2026", "Tablet B", "Forget\u2026"}))
        << "only a device in reach can be connected";
    const SettingsRow* connect = rowIn(shown, "Known Devices", "Connect");
    EXPECT_EQ(connect->kind, SettingsRow::Kind::menu);
    EXPECT_EQ(connect->accessibleName, "Connect to Tablet A");
    EXPECT_EQ(choiceTitles(*connect), (std::vector<std::string>{"Connect with Mirror", "Connect with Extend"}));
    EXPECT_EQ(titlesOf("Nearby"), (std::vector<std::string>{kNearbyEmpty})) << "a paired device is not nearby";

    // The index follows the choice titles checked above, so 0 is "Connect with Mirror". `connect`
    // points into `shown`, which is still alive here.
    connect->chose(0);
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(controller->sessions().at(0)->mode, CaptureMode::mirror);
    SettingsPage connecting = page();
    EXPECT_EQ(rowIn(connecting, "Known Devices", "Tablet A")->value, "Connecting\u2026");
    EXPECT_EQ(rowIn(connecting, "Known Devices", "Tablet A")->dot, SettingsRow::Dot::orange);
    EXPECT_FALSE(rowIn(connecting, "Known Devices", "Connect")) << "no Connect menu while the person's connect runs";
    // The session's own status is added after "Connecting…" and does not replace it, so the person
    // sees both that a connect runs and how far it is.
    reports_.at(made_[0].sessionID).status("Dialing");
    EXPECT_EQ(rowIn(page(), "Known Devices", "Tablet A")->value, "Connecting\u2026 Dialing");
    press("Known Devices", "Cancel");
    main.drain();
    EXPECT_TRUE(controller->sessions().empty());

    SettingsPage again = page();
    const SettingsRow* forget = nullptr;
    // Every match overwrites the one before, so the loop ends on the second "Forget…". The `press`
    // helper would have taken the first, which belongs to Tablet A.
    for (const auto& r : pageSection(again, "Known Devices")->rows)
        if (r.title == "Forget\u2026") forget = &r;  // the last one: Tablet B's
    ASSERT_TRUE(forget);
    EXPECT_TRUE(forget->destructive);
    forget->press();
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"B", "Tablet B"}}));
    EXPECT_TRUE(pinned.contains("B")) << "nothing is forgotten before the owner answers";
}

TEST_F(DevicesPageTest, PairOverRemoteOpensWhileClosedAndTurnsOffOtherwise) {
    build();
    using Status = RemotePairing::Status;
    const struct {
        Status status;
        std::string text;
        std::string button;
    } cases[] = {
        {Status::off,
         "Let a device on Tailscale or another reachable address pair with this computer, for about 3 minutes. Both "
         "devices must confirm the same code.",
         "Open Pair over Remote"},
        {Status::open, "Pair over Remote is on. Enter this computer's Tailscale address on the other device.", "Turn Off"},
        {Status::attemptInProgress, "Pairing in progress\u2026", "Turn Off"},
        {Status::confirmationPending, "Pairing in progress\u2026", "Turn Off"},
    };
    // The table runs through the four states on one controller; only `remote` changes between the
    // pages. Off is the one state whose button opens. The other three close, even in the middle of
    // a pairing, which gives one "open" and three "close" in the calls.
    for (const auto& c : cases) {
        remote = c.status;
        EXPECT_EQ(titlesOf("Pair over Remote"), (std::vector<std::string>{c.text, c.button})) << int(c.status);
        press("Pair over Remote", c.button);
    }
    EXPECT_EQ(remoteCalls, (std::vector<std::string>{"open", "close", "close", "close"}));

    // Without a status function the page has nothing to base the section on and leaves it out,
    // header included. The pointer into the temporary page is only tested for null and not
    // followed.
    pairing.remoteStatus = nullptr;
    EXPECT_FALSE(pageSection(page(), "Pair over Remote")) << "no section without the remote pairing path";
}

// The same tablet paired twice: the older pairing is out of reach, the newer one is on the network.
class DevicesCleanupTest : public DevicesPageTest {
protected:
    // The base constructor has run by now and its `moreServices` is replaced here, so these tests
    // have no recorder for the forget question. Both service functions use `pinned` when called:
    // once `forgetPin` has erased a peer, the next page is built without it. The names " tablet "
    // and "Tablet" differ on purpose.
    DevicesCleanupTest() {
        pinned = {"old", "new"};
        moreServices = [this](SenderController::Services& s) {
            s.pinnedPeers = [this] {
                std::vector<std::pair<std::string, std::string>> peers;
                for (const auto& peer : pinned) peers.emplace_back(peer, peer == "old" ? " tablet " : "Tablet");
                return peers;
            };
            s.forgetPin = [this](const std::string& peer) {
                forgotten.push_back(peer);
                pinned.erase(peer);
            };
        };
    }
    // This hides the base `page()` but does not override it. The inherited `titlesOf` and `press`
    // would still build a page without `state`, which is why this class has `knownTitles` and
    // `pressKnown` of its own.
    SettingsPage page() { return devicesPage(*controller, pairing, &state); }
    std::vector<std::string> knownTitles() {
        SettingsPage shown = page();
        return titles(*pageSection(shown, "Known Devices"));
    }
    // Without an origin the row is pressed the plain way. With one, `pressedFrom` passes on where
    // the click came from, which the Remove row depends on. Only the first row with the title is
    // pressed.
    void pressKnown(const std::string& title, std::optional<InputOrigin> origin = std::nullopt) {
        SettingsPage shown = page();
        for (const auto& r : pageSection(shown, "Known Devices")->rows)
            if (r.title == title) return origin ? r.pressedFrom(*origin) : r.press();
        ADD_FAILURE() << "no " << title;
    }

    // Each press and each look builds a new page, so an open question has to be kept outside it.
    // It lives here between "Clean Up…" and the answer.
    DevicesPageState state;
    std::vector<std::string> forgotten;
};

TEST_F(DevicesCleanupTest, TheOlderPairingGoesOnlyByThisComputersOwnClickAfterTheQuestion) {
    build();
    // Only the newer pairing is found, so "old" is the one left over: two pinned entries, one of
    // them to go, hence "1 old entry".
    controller->setDiscovered({receiverResult("Tablet", std::string("new"))});
    const std::string offer = "1 old entry from earlier pairings of the same devices";
    auto shown = knownTitles();
    ASSERT_NE(std::find(shown.begin(), shown.end(), offer), shown.end()) << "names differing in case and spaces are one device";
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Remove 1 old entry?"), shown.end()) << "no question before Clean Up";

    pressKnown("Clean Up\u2026");
    shown = knownTitles();
    // The rows after the question are read by their distance from it: the text naming what would
    // go, then Remove, then Cancel. The name appears as stored, spaces included, although the
    // comparison of names ignores them.
    const auto question = std::find(shown.begin(), shown.end(), "Remove 1 old entry?");
    ASSERT_NE(question, shown.end());
    EXPECT_EQ(*(question + 1), " tablet \n\nThe newest pairing of each device stays. A removed one has to pair again to connect.");
    EXPECT_EQ(*(question + 2), "Remove");
    EXPECT_EQ(*(question + 3), "Cancel");

    pressKnown("Cancel");
    shown = knownTitles();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Remove 1 old entry?"), shown.end());
    EXPECT_TRUE(forgotten.empty());

    // The question is opened anew in each round because a refused click closes it too. If it
    // stayed open, a later press could answer a question the person no longer has in mind.
    for (InputOrigin notOwn : {InputOrigin::injected, InputOrigin::unknown}) {
        pressKnown("Clean Up\u2026");
        pressKnown("Remove", notOwn);
        EXPECT_TRUE(forgotten.empty()) << "a click that may be made up removes nothing";
        shown = knownTitles();
        EXPECT_EQ(std::find(shown.begin(), shown.end(), "Remove 1 old entry?"), shown.end()) << "the question closes all the same";
    }

    pressKnown("Clean Up\u2026");
    pressKnown("Remove", InputOrigin::thisComputer);
    EXPECT_EQ(forgotten, (std::vector<std::string>{"old"}));
    shown = knownTitles();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), offer), shown.end()) << "nothing more to clean up";
}

TEST_F(DevicesPageTest, AnUnpairedDeviceOnTheNetworkIsOfferedForPairing) {
    interfaces.types = {{"eth0", InterfaceType::wiredEthernet}};
    build();
    BrowseResult unpaired = receiverResult("Living Room", std::nullopt);
    // The result names the interface it was found on, and the fake interface list says that "eth0"
    // is wired. Together they give the value "Ethernet" checked below.
    unpaired.service->interfaceName = "eth0";
    // Seen before its TXT record is read: listed, with no identity to pair with yet.
    BrowseResult unread = unpaired;
    unread.txt.reset();
    controller->setDiscovered({unread});
    EXPECT_EQ(titlesOf("Nearby"), (std::vector<std::string>{"Living Room"}));
    controller->setDiscovered({unpaired});
    SettingsPage shown = page();
    EXPECT_EQ(titles(*pageSection(shown, "Nearby")), (std::vector<std::string>{"Living Room", "Pair"}));
    EXPECT_EQ(rowIn(shown, "Nearby", "Living Room")->value, "Ethernet") << "found over a wired port";
    press("Nearby", "Pair");
    // The whole result is compared, so Pair has to hand over exactly the device that was listed,
    // with its record and interface.
    EXPECT_EQ(paired, (std::vector<BrowseResult>{unpaired}));

    pairing.pair = nullptr;
    EXPECT_EQ(titlesOf("Nearby"), (std::vector<std::string>{"Living Room"})) << "no Pair without pairing paths";
}

TEST_F(DevicesPageTest, ThisComputersOwnReceiverIsNeverListed) {
    // The receiver role of this very program announces itself under the install ID it keeps here.
    defaults.setString("installID", "SELF");
    build();
    // The results arrive through `handleBrowseResults`, not through `setDiscovered` as in the
    // other tests, so that the handling of arriving results takes part. "Unread" guards the edge:
    // a missing identity must not count as equal to the own one.
    controller->handleBrowseResults({receiverResult("This Computer", std::string("SELF")), receiverResult("Living Room", std::string("other")),
                                     receiverResult("Unread", std::nullopt)});
    const auto listed = titlesOf("Nearby");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "This Computer"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Living Room"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Unread"), 1) << "a result without an identity is nobody's own";
}

TEST_F(DevicesPageTest, AnUnpairedDeviceOnACableIsOfferedConnectRatherThanPair) {
    moreServices = [this](SenderController::Services& s) {
        listPinnedAsTablets(s);
        // The device has a number and an identifier but no name. It is not paired and nothing is
        // found on the network, so the two rows can come only from the cable.
        s.usbDevices = [] { return std::vector<UsbmuxDevice>{{1, "UDID-1", std::nullopt}}; };
    };
    build();
    SettingsPage shown = page();
    const SettingsSection* nearby = pageSection(shown, "Nearby");
    ASSERT_EQ(nearby->rows.size(), 2u);
    EXPECT_EQ(nearby->rows[0].value, "USB");
    EXPECT_EQ(nearby->rows[1].title, "Connect") << "a cable connects, and pairs on its way";
    EXPECT_TRUE(nearby->rows[1].press);
}

// While the system's discovery service is not running, Nearby says that devices on the network can't be
// found, above any device on a cable, and the line goes once the service runs again.
TEST_F(DevicesPageTest, NearbySaysDevicesOnTheNetworkCantBeFoundWhileTheDiscoveryServiceIsNotRunning) {
    const std::string note = "Devices on this network can't be found because the network discovery service (Avahi) isn't "
                             "running on this computer. A device plugged in via USB still shows here.";
    struct Case {
        const char* name;
        bool cable;
        std::vector<bool> running;  // what the receiver browser reports, in turn
        std::vector<std::string> nearby;
    };
    const Case cases[] = {
        {"running", false, {true}, {kNearbyEmpty}},
        {"not running", false, {false}, {note}},
        {"not running, a device on a cable", true, {false}, {note, "iPhone / iPad", "Connect"}},
        {"running again", false, {false, true}, {kNearbyEmpty}},
        {"running again, a device on a cable", true, {false, true}, {"iPhone / iPad", "Connect"}},
    };
    // Every round makes its own browser and builds again, so no running state carries over from
    // the case before. Browser and services have to be in place before `build()` uses them.
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedServiceBrowser>();
        browser = scripted;
        moreServices = [&c, this](SenderController::Services& s) {
            listPinnedAsTablets(s);
            if (c.cable) s.usbDevices = [] { return std::vector<UsbmuxDevice>{{1, "UDID-1", std::nullopt}}; };
        };
        build();
        for (bool running : c.running) {
            // The reports are given one by one with the queue drained after each. In "running
            // again" the false is thus fully handled before the true, and the note has to go away
            // again.
            scripted->serviceRunning.at("_brindlemoss._tcp")(running);
            main.drain();
        }
        EXPECT_EQ(titlesOf("Nearby"), c.nearby) << c.name;
        SettingsPage shown = page();
        // The row has to exist and be marked as a warning exactly where the expected list begins
        // with the note. In the "running" case there is no such row, so both sides are false.
        EXPECT_EQ(rowIn(shown, "Nearby", note) != nullptr && rowIn(shown, "Nearby", note)->warning, c.nearby.front() == note) << c.name;
    }
}

}  // namespace
}  // namespace velkora::testing
