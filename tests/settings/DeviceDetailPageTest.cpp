// The page of one device over a sender controller around recording senders and a clipboard hub: its
// sections as the device connects and reports its own settings, its status, what it may do to this
// computer while some device controls it and while none does, the device's own controls sent to it, and
// the Devices page's stack that opens the page and closes it once the device is forgotten.
#include <gtest/gtest.h>

#include <algorithm>

#include "../clipboard/hub/HubRig.h"
#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "settings/sender/DeviceDetailPage.h"
#include "settings/sender/DevicesPage.h"
#include "settings/sender/MirrorDisplayPicker.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

// Builds the device page again for each question asked of it, works its rows through their
// callbacks, and compares the next page, the stored settings and the calls the recording senders
// received. A test normally sets `pinned`, calls build(), connects a peer and then plays the
// sender's side through reports_. Many controls change only after such a report, so the order of
// choosing, reporting and reading matters. The helpers find rows by section header and title,
// which makes a renamed title fail at the lookup. Work queued on `main` runs when a test or a
// fixture helper drains it.
constexpr const char* kNote = "No compatible device connected.";

// Adds a clipboard hub, pinned keys and forgetting to the controller fixture. The services are
// handed over as a hook set in the constructor, so they are in place before a test calls build().
class DeviceDetailPageTest : public ControllerFixture {
protected:
    DeviceDetailPageTest() {
        // The closure reads `hub` and `pinned` when it runs, not when it is made. That is why it
        // can be set before the hub below exists, and why a pin erased later is missing from the
        // next key lookup.
        moreServices = [this](SenderController::Services& s) {
            listPinnedAsTablets(s);
            s.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
                if (!pinned.contains(peer)) return std::nullopt;
                // A pinned key is bytes, some of them past 0x7f.
                return "key-of-" + peer + "\xf0\x9f";
            };
            s.grantRefused = [this] { ++beeps; };
            // Does nothing, so a request to forget stays pending until a test confirms it by
            // calling forgetConfirmed().
            s.confirmForget = [](const std::string&, const std::string&) {};
            s.forgetPin = [this](const std::string& peer) { pinned.erase(peer); };
            s.clipboard = hub.get();
        };
        ClipboardHub::Services services{&defaults, &pasteboard, "mac-origin", home / "staging", nullptr, [](std::string_view) {}};
        services.main = &main;
        services.io = &io;
        hub = std::make_unique<ClipboardHub>(std::move(services));
    }
    ~DeviceDetailPageTest() override {
        // The controller holds a plain pointer to the hub, so it has to go first. Left to the
        // default order, the hub would be destroyed before it, because members of this class are
        // destroyed ahead of those of the base class.
        controller.reset();
        hub.reset();
    }

    SettingsPage page(const std::string& peer = "P") { return deviceDetailPage(*controller, peer, "Tablet " + peer, hub.get()); }
    static std::vector<std::string> headers(const SettingsPage& shown) {
        std::vector<std::string> list;
        // A section without a header is listed by its first row in angle brackets, such as
        // "<Forget Device…>", so it still has a place in the expected order.
        for (const auto& s : shown.sections) list.push_back(s.header.empty() && !s.rows.empty() ? "<" + s.rows[0].title + ">" : s.header);
        return list;
    }
    static std::vector<std::string> titles(const SettingsSection& section) {
        std::vector<std::string> list;
        for (const auto& r : section.rows) list.push_back(r.title);
        return list;
    }
    // The row of `header` titled `title` (or so named for assistive technology) on a page built now.
    SettingsRow row(const std::string& header, const std::string& title, const std::string& peer = "P") {
        // The row is returned by value because the page it belongs to ends with this function. Its
        // callbacks can still be called on the copy.
        SettingsPage shown = page(peer);
        const SettingsSection* section = pageSection(shown, header);
        if (!section) {
            // ASSERT macros only work in functions that return void, so the failure is recorded
            // here and an empty row is returned.
            ADD_FAILURE() << "no section " << header;
            return {};
        }
        for (const auto& r : section->rows)
            if (r.title == title || r.nameForAccessibility() == title) return r;
        ADD_FAILURE() << "no row " << title << " in " << header;
        return {};
    }
    void choose(const std::string& header, const std::string& title, const std::string& option) {
        SettingsRow picker = row(header, title);
        auto titles = choiceTitles(picker);
        // The position of the title is the index the row's callback expects: "TCP" among {"Auto",
        // "TCP"} becomes chose(1). An option that is not offered fails here and changes nothing.
        auto at = std::find(titles.begin(), titles.end(), option);
        ASSERT_NE(at, titles.end()) << option;
        ASSERT_TRUE(picker.chose) << title;
        picker.chose(size_t(at - titles.begin()));
    }
    std::string chosen(const std::string& header, const std::string& title) {
        SettingsRow picker = row(header, title);
        return picker.chosen ? picker.choices.at(*picker.chosen).title : "<none>";
    }
    // The receiver's hello with its own settings.
    DeviceHello preferences(const std::string& pinch, const std::string& rotate) {
        DeviceHello said;
        said.id = "P";
        said.inputMode = "direct";
        said.pinchTarget = pinch;
        said.rotateTarget = rotate;
        return said;
    }
    // Q connects and holds control of this computer.
    void qControls() {
        pinned.insert("Q");
        connectPeer("Q");
        // The grant is set straight on the recording sender, so the assertion that follows
        // confirms the controller counts it before a test builds on it.
        senders.at("remote:Q")->inputGrant = true;
        ASSERT_TRUE(controller->isInputControlActive());
    }
    // The session of `peer` was rebuilt: its new sender's hello arrives.
    void helloAgain(const std::string& peer) {
        // Draining first lets the queued rebuild happen, so reports_ holds the new sender's
        // callbacks when the hello is played.
        main.drain();
        reports_.at("remote:" + peer).authenticated(peer, "Tablet " + peer);
        reports_.at("remote:" + peer).admitted();
    }
    // The capture of `peer`'s session runs: the mode it runs in is stored for the device if it chose it.
    void captureRuns(const std::string& peer) { reports_.at("remote:" + peer).capturePhase(CaptureLifecyclePhase::running); }
    std::vector<std::string> receiverUICalls(const std::string& key) {
        std::vector<std::string> sent;
        // rfind with position 0 tests for a prefix. It keeps the settings sent to the device and
        // leaves out the other recorded calls.
        for (const auto& call : callsOf(key))
            if (call.rfind("receiverUI", 0) == 0) sent.push_back(call);
        return sent;
    }

    ScriptedPasteboard pasteboard;
    ManualScheduler io;
    // Declared after the pasteboard and the io scheduler, whose addresses it was given, so it is
    // destroyed before them.
    std::unique_ptr<ClipboardHub> hub;
    int beeps = 0;
};

TEST_F(DeviceDetailPageTest, APairedDeviceWithoutASessionShowsItsAccessConnectionsAndForget) {
    pinned = {"P"};
    build();
    SettingsPage shown = page();
    EXPECT_EQ(shown.title, "Tablet P");
    EXPECT_EQ(headers(shown), (std::vector<std::string>{"Overview", std::string("<") + kNote + ">", "Input Authorization",
                                                        "Display Arrangement", "Files", "Clipboard", "Network", "Connections",
                                                        "<Forget Device\u2026>"}));
    // A paired device needs no session to have a page, and the status says so instead of reporting
    // a fault.
    EXPECT_EQ(row("Overview", "Status").value, "Paired \u00b7 Offline");
    EXPECT_EQ(titles(*pageSection(shown, "Input Authorization")),
              (std::vector<std::string>{"Current Session", "Input Requests", "Allow Lock Screen Control"}));
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Off");
    EXPECT_EQ(row("Input Authorization", "Allow Lock Screen Control").identifier, "deviceLockScreenControl");
    EXPECT_EQ(chosen("Connections", "Connection Requests"), "Default");

    // Files always allowed: still no revoke without a session; the clipboard's revoke is always there.
    choose("Files", "Files Access", "Always Allow");
    // Always Allow brings out the capability rows at once. A revoke row would follow the last of
    // them if a session were live, as a later test shows.
    EXPECT_EQ(titles(*pageSection(page(), "Files")),
              (std::vector<std::string>{"Access", "Reaches", "Browse and Preview", "Save to Device and Share", "Upload and New Folders",
                                        "Rename, Move, Copy, Compress", "Move to Trash", "Show Hidden Files"}));
    EXPECT_EQ(titles(*pageSection(page(), "Clipboard")), (std::vector<std::string>{"Access", "Direction", "Revoke Clipboard Access Now"}));

    pageRow(page(), "Forget Device\u2026")->press();
    // The press only leaves a pending request in the controller. Nothing answers it here, because
    // the fixture's confirmForget is empty.
    ASSERT_TRUE(controller->pendingForget());
    EXPECT_EQ(controller->pendingForget()->peerID, "P");
    EXPECT_TRUE(pinned.contains("P")) << "the page itself removes nothing";

    EXPECT_EQ(headers(page("stranger")), (std::vector<std::string>{"Overview", std::string("<") + kNote + ">", "Input Authorization",
                                                                   "Files", "Clipboard", "Network", "Connections", "<Forget Device\u2026>"}))
        << "a device that is not paired has no display arrangement";
}

TEST_F(DeviceDetailPageTest, TheStatusFollowsTheDevicesActiveDisplay) {
    pinned = {"P"};
    build();
    // With false the peer is connected but not admitted yet, which is the state that reads as
    // waiting for approval. The admission is reported by hand afterwards.
    auto session = connectPeer("P", false);
    EXPECT_EQ(row("Overview", "Status").value, "Waiting for approval\u2026");
    reports_.at("remote:P").admitted();
    const struct {
        const char* name;
        CaptureLifecyclePhase phase;
        CanonicalConnectionPhase expected;
    } phases[] = {
        {"running", CaptureLifecyclePhase::running, CanonicalConnectionPhase::connected},
        {"resuming", CaptureLifecyclePhase::resuming, CanonicalConnectionPhase::connected},
        {"pausing", CaptureLifecyclePhase::pausing, CanonicalConnectionPhase::paused},
        {"recovering", CaptureLifecyclePhase::recovering, CanonicalConnectionPhase::reconnecting},
    };
    for (const auto& c : phases) {
        SCOPED_TRACE(c.name);
        reports_.at("remote:P").capturePhase(c.phase);
        const auto entry = controller->activeDisplays().at(0);
        // The expected text is built from the entry's own mode and route, which leaves the step
        // from capture phase to connection phase as the thing under test.
        EXPECT_EQ(row("Overview", "Status").value, sessionStatusText(entry.mode, entry.routeLabel, c.expected));
    }
    // The capture is put back to running first. Without that, "Connection Lost" could come from
    // the recovering phase the loop ended on.
    reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
    reports_.at("remote:P").failed("bad certificate");
    EXPECT_EQ(row("Overview", "Status").value, "Connection Lost") << "failed wins over a running capture";
}

TEST_F(DeviceDetailPageTest, TheDevicesOwnSettingsShowOnceReportedAndGoToTheDevice) {
    pinned = {"P"};
    build();
    connectPeer("P");
    // Position 4 because a live session puts Display Mode, Extend Shape and Maximum FPS between
    // the Overview and the note.
    EXPECT_EQ(headers(page())[4], std::string("<") + kNote + ">") << "a live session that reported nothing shows the note";
    reports_.at("remote:P").hello(preferences("viewport", "disabled"));
    SettingsPage shown = page();
    const auto shownHeaders = headers(shown);
    // Takes positions 1 to 7, the end being exclusive: the seven sections after the Overview. The
    // device's own sections have taken the place of the note.
    EXPECT_EQ(std::vector<std::string>(shownHeaders.begin() + 1, shownHeaders.begin() + 8),
              (std::vector<std::string>{"Display Mode", "Extend Shape", "Maximum FPS", "Receiver Controls", "Audio & Sync",
                                        "Function Tray", "Input Authorization"}));
    EXPECT_EQ(titles(*pageSection(shown, "Receiver Controls")),
              (std::vector<std::string>{"Input Mode", "Haptics", "Avoid Notch", "Pinch Gesture", "Rotate Gesture", "Snap Rotation"}));
    EXPECT_EQ(row("Audio & Sync", "Audio").value, "Off");
    EXPECT_EQ(row("Audio & Sync", "A/V Sync").value, "+0 ms");

    choose("Receiver Controls", "Input Mode", "Trackpad");
    // Trackpad mode adds two rows after the picker: a slider with an empty title and a caption
    // with its value. The slider is therefore looked up by its accessibility name below.
    shown = page();
    EXPECT_EQ(titles(*pageSection(shown, "Receiver Controls")),
              (std::vector<std::string>{"Input Mode", "", "Sensitivity: 1.0\u00d7", "Haptics", "Avoid Notch", "Pinch Gesture",
                                        "Rotate Gesture", "Snap Rotation"}));
    SettingsRow slider = row("Receiver Controls", "Trackpad Sensitivity");
    // The slider counts in percent, so 100 stands for 1.0× and a move to 125 is sent as 1.25.
    EXPECT_EQ(slider.number, 100);
    slider.moved(125);
    // Both moves use the same copied row, and both reach the device. The caption is built from the
    // last one.
    slider.moved(150);
    EXPECT_EQ(row("Receiver Controls", "Sensitivity: 1.5\u00d7").kind, SettingsRow::Kind::caption);

    choose("Receiver Controls", "Pinch Gesture", "App");
    ASSERT_TRUE(pageSection(page(), "App Gesture Commands")) << "shown at once, before the device answers";
    EXPECT_EQ(row("App Gesture Commands", "Zoom In").value, "\u2318=");
    // Changes one modifier of one command. The page shows it without waiting for the device, and
    // the message sent carries the full set of commands.
    row("App Gesture Commands", "Zoom In shift").toggled(true);
    EXPECT_EQ(row("App Gesture Commands", "Zoom In").value, "\u2318\u21e7=");
    EXPECT_EQ(row("App Gesture Commands", "Rotate Left").value, "\u2318[") << "the other commands stay";

    row("Function Tray", "Control Tray").toggled(false);
    row("Function Tray", "Function Tray").toggled(false);
    AppGestureCommands shifted = AppGestureCommands::standard();
    shifted.zoomIn.modifiers.modifiers.insert(ControlModifier::shift);
    // The seven calls follow the seven changes above in order: one mode, two sensitivities, one
    // gesture target, one command set and two tray switches. Apart from the tray call, each
    // message holds its type and the one field that changed.
    const auto sent = receiverUICalls("remote:P");
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], R"(receiverUI {"type":"receiverUI","inputMode":"trackpad"})");
    EXPECT_EQ(sent[1], R"(receiverUI {"type":"receiverUI","trackpadSensitivity":1.25})");
    EXPECT_EQ(sent[2], R"(receiverUI {"type":"receiverUI","trackpadSensitivity":1.5})");
    EXPECT_EQ(sent[3], R"(receiverUI {"type":"receiverUI","pinchTarget":"app"})");
    // substr(11) cuts off "receiverUI ", ten letters and a space. Comparing parsed JSON makes the
    // order of the keys irrelevant.
    EXPECT_EQ(json::parse(sent[4].substr(11)), json({{"type", "receiverUI"}, {"appGestureCommands", json::parse(toJSON(shifted).dump())}}))
        << "all four commands go";
    // The control tray goes out as a pair with the keyboard setting, so switching one sends the
    // other's current value along.
    EXPECT_EQ(sent[5], "receiverUI tray off keyboard on");
    EXPECT_EQ(sent[6], R"(receiverUI {"type":"receiverUI","functionTrayEnabled":false})");

    reports_.at("remote:P").mediaState(true, 1920, 1080, 60);
    DeviceHello offset = preferences("app", "viewport");
    // A later hello replaces what the page knew from the first one, and a negative offset keeps
    // its sign in the text.
    offset.avSyncOffsetMs = -40;
    reports_.at("remote:P").hello(offset);
    EXPECT_EQ(row("Audio & Sync", "Audio").value, "On");
    EXPECT_EQ(row("Audio & Sync", "A/V Sync").value, "-40 ms");
}

TEST_F(DeviceDetailPageTest, ControlOfAnySessionOfTheDeviceShowsAndIsRevokedOnEach) {
    pinned = {"P"};
    build();
    connectPeer("P");
    // A second session under its own key, reported below as authenticated for the same peer P. The
    // page belongs to the device, so it has to look at both sessions.
    controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab", controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    reports_.at("wifi:Tab").admitted();
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Off");

    // The second session of the device holds the grant, not the first.
    reports_.at("wifi:Tab").handlers.sink.onSessionInputGrantChanged(true);
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Control allowed");
    row("Input Authorization", "Revoke Control").press();
    for (const char* key : {"remote:P", "wifi:Tab"}) {
        // The revoke goes to each session of the device exactly once, including remote:P, which
        // held no grant.
        const auto& calls = callsOf(key);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "revokeInputGrant"), 1) << key;
    }
    EXPECT_EQ(controller->storedPeerInputPolicy("P"), PeerInputRequestPolicy::ask) << "the request policy stays";
    // The revoke row leaves once the sender reports the grant gone; pressing the button alone does
    // not remove it.
    reports_.at("wifi:Tab").handlers.sink.onSessionInputGrantChanged(false);
    EXPECT_EQ(titles(*pageSection(page(), "Input Authorization")),
              (std::vector<std::string>{"Current Session", "Input Requests", "Allow Lock Screen Control"}));
}

TEST_F(DeviceDetailPageTest, WhileADeviceControlsThisComputerNoAccessWidens) {
    pinned = {"P"};
    build();
    const std::string peerKey = "incomingSessionPeerPolicy.v1";
    // Everything open before any device takes control.
    EXPECT_TRUE(row("Input Authorization", "Input Requests").enabled);
    EXPECT_TRUE(row("Input Authorization", "Allow Lock Screen Control").enabled);
    EXPECT_TRUE(row("Display Arrangement", "Display Arrangement").enabled);
    EXPECT_NE(pageSection(page(), "Input Authorization")->footer.find("This is a request policy"), std::string::npos);
    // Stored off on purpose: a switch that is on could still be narrowed and would stay enabled,
    // while one that is off can only widen.
    row("Input Authorization", "Allow Lock Screen Control").toggled(false);
    choose("Files", "Files Access", "Always Allow");
    choose("Clipboard", "Clipboard Access", "Always Allow");
    // One direction only, so that "Both Ways" is a widening the controller can refuse later.
    choose("Clipboard", "Direction", "Computer to Device Only");
    const auto before = defaults.value(peerKey);
    // Another device takes control, not the one whose page is shown. The limit applies to P's page
    // all the same.
    qControls();

    EXPECT_FALSE(row("Input Authorization", "Input Requests").enabled) << "ask can only be promoted";
    EXPECT_FALSE(row("Input Authorization", "Allow Lock Screen Control").enabled) << "stored off, it could only be turned on";
    EXPECT_FALSE(row("Display Arrangement", "Display Arrangement").enabled);
    // The rule behind the enabled states: a control stays usable if its next change can narrow
    // access. Upload is off and could only be turned on, so it is greyed out, while Browse is on
    // and may be turned off.
    EXPECT_FALSE(row("Files", "Upload and New Folders").enabled);
    EXPECT_TRUE(row("Files", "Browse and Preview").enabled) << "turning a capability off narrows";
    EXPECT_EQ(pageSection(page(), "Input Authorization")->footer.rfind("Can't promote to Always Allow Requests", 0), 0u);
    EXPECT_EQ(pageSection(page(), "Files")->footer.rfind("Files access can't be widened", 0), 0u);
    EXPECT_EQ(pageSection(page(), "Clipboard")->footer.rfind("Clipboard access can't be widened", 0), 0u);

    const struct {
        const char* header;
        const char* title;
        const char* option;
        const char* shownAfter;
    } refused[] = {
        {"Connections", "Connection Requests", "Always Allow", "Default"},
        {"Files", "Reaches", "All Accessible Files", "Approved Folders"},
        {"Clipboard", "Direction", "Both Ways", "Computer to Device Only"},
        {"Input Authorization", "Input Requests", "Always Allow Requests", "Ask"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.option);
        // The callback is called directly, past any greyed-out state of the picker. This shows
        // that the refusal happens behind the page and does not rest on a disabled control.
        SettingsRow picker = row(c.header, c.title);
        auto titles = choiceTitles(picker);
        picker.chose(size_t(std::find(titles.begin(), titles.end(), c.option) - titles.begin()));
        EXPECT_EQ(chosen(c.header, c.title), c.shownAfter);
    }
    // Compared with the value taken before Q took control, so a refused choice must leave no trace
    // in the stored text.
    EXPECT_EQ(defaults.value(peerKey), before) << "the refused connection policy stores nothing";
    row("Input Authorization", "Allow Lock Screen Control").toggled(true);
    EXPECT_FALSE(controller->storedPeerLockScreenControl("P"));

    // Narrowing goes through all the same.
    choose("Files", "Files Access", "Block");
    EXPECT_EQ(controller->storedPeerFilesPolicy("P").access, FilesAccess::block);
    choose("Clipboard", "Clipboard Access", "Block");
    EXPECT_EQ(chosen("Clipboard", "Clipboard Access"), "Block");
    choose("Connections", "Connection Requests", "Block");
    // The choice titled "Block" is stored as "blocked", and this is the first entry the connection
    // policy writes in this test.
    EXPECT_EQ(defaults.value(peerKey), json({{"P", "blocked"}}));
}

TEST_F(DeviceDetailPageTest, FilesCapabilitiesNeedBrowsingAndTheRevokeFollowsTheLiveSession) {
    pinned = {"P"};
    build();
    choose("Files", "Files Access", "Always Allow");
    row("Files", "Upload and New Folders").toggled(true);
    // Browse and download belong to the policy from the start, so turning on upload makes three.
    EXPECT_EQ(controller->storedPeerFilesPolicy("P").capabilities,
              (FilesCapabilities{FilesCapability::browse, FilesCapability::download, FilesCapability::upload}));
    // Browsing carries the other capabilities: turning it off empties the whole set, and turning
    // on one of the others without it is then ignored.
    row("Files", "Browse and Preview").toggled(false);
    EXPECT_TRUE(controller->storedPeerFilesPolicy("P").capabilities.empty()) << "nothing works without browsing";
    row("Files", "Move to Trash").toggled(true);
    EXPECT_TRUE(controller->storedPeerFilesPolicy("P").capabilities.empty());
    EXPECT_FALSE(row("Files", "Move to Trash").on);

    choose("Files", "Reaches", "All Accessible Files");
    EXPECT_EQ(pageSection(page(), "Files")->footer.rfind("All Accessible Files: the home folder", 0), 0u);
    // The revoke row needs a live session, so the device connects before it is looked up.
    connectPeer("P");
    row("Files", "Revoke Files Access Now").press();
    const auto& calls = callsOf("remote:P");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "revokeFilesAccess"), 1);
    // The session is still live, but with asking every time it holds no grant of its own, so the
    // revoke row goes away along with the capabilities.
    choose("Files", "Files Access", "Ask Every Session");
    EXPECT_EQ(titles(*pageSection(page(), "Files")), (std::vector<std::string>{"Access"})) << "no grant of the session's own";
}

TEST_F(DeviceDetailPageTest, ArrangementsAlwaysAllowedOnlyByThisComputersOwnPick) {
    pinned = {"P"};
    build();
    for (InputOrigin notOwn : {InputOrigin::injected, InputOrigin::unknown}) {
        // Choice 1 is "always". The origin of the click is passed along, and neither an injected
        // nor an unknown one is enough to widen access.
        row("Display Arrangement", "Display Arrangement").choseFrom(1, notOwn);
        // The key may never have been written, so an empty object stands in for a missing value.
        EXPECT_FALSE(defaults.value("displayArrangementAlwaysAllow.v1").value_or(json::object()).contains("P"));
        EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Ask Every Time");
    }
    // One beep for each of the two refused origins.
    EXPECT_EQ(beeps, 2) << "a click that may be made up is refused out loud";
    row("Display Arrangement", "Display Arrangement").choseFrom(1, InputOrigin::thisComputer);
    // The permission is checked against the device's pinned key as well as its name, so the text
    // here repeats the bytes pinnedKeyOf returns.
    EXPECT_TRUE(isArrangementAlwaysAllowed("P", "key-of-P\xf0\x9f", defaults));
    EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Always Allow Display Arrangement for This Paired Device");
    qControls();
    EXPECT_TRUE(row("Display Arrangement", "Display Arrangement").enabled) << "while it shows always, asking again narrows";
    // Going back to asking narrows access, so it is accepted even from an unknown origin and while
    // another device has control.
    row("Display Arrangement", "Display Arrangement").choseFrom(0, InputOrigin::unknown);
    EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Ask Every Time");
}

TEST_F(DeviceDetailPageTest, TheNeverPolicyTurnsLockScreenControlOffUntilItChanges) {
    pinned = {"P"};
    build();
    choose("Input Authorization", "Input Requests", "Never Allow Requests");
    // The switch shows off because the policy overrides it. The stored value is untouched, which
    // is why it reads on again as soon as the policy returns to Ask.
    EXPECT_FALSE(row("Input Authorization", "Allow Lock Screen Control").on);
    EXPECT_FALSE(row("Input Authorization", "Allow Lock Screen Control").enabled);
    choose("Input Authorization", "Input Requests", "Ask");
    EXPECT_TRUE(row("Input Authorization", "Allow Lock Screen Control").on);
    choose("Clipboard", "Clipboard Access", "Block");
    EXPECT_FALSE(row("Clipboard", "Direction").enabled);
}

// The transport: QUIC offered only to a device known to speak it, the choice handed to the device's
// sessions, and what the live connection uses.
TEST_F(DeviceDetailPageTest, TheNetworkTransportOffersQUICOnlyToADeviceThatSpeaksIt) {
    pinned = {"P"};
    build();
    EXPECT_EQ(choiceTitles(row("Network", "Network Transport")), (std::vector<std::string>{"Auto", "TCP"}));
    EXPECT_EQ(pageSection(page(), "Network")->footer.rfind("QUIC isn't available for this device yet", 0), 0u);
    connectPeer("P");
    EXPECT_EQ(titles(*pageSection(page(), "Network")), (std::vector<std::string>{"Network Transport"})) << "no route known yet";
    // The route arrives first and reads "LAN" alone; once the protocol is reported too, it is put
    // in front.
    reports_.at("remote:P").route(ConnectionRoute::lan, std::nullopt);
    EXPECT_EQ(row("Network", "Currently").value, "LAN");
    reports_.at("remote:P").handlers.sink.onNetworkProtocol(NetworkTransportProtocol::tcp);
    EXPECT_EQ(row("Network", "Currently").value, "TCP \u00b7 LAN");

    choose("Network", "Network Transport", "TCP");
    EXPECT_EQ(chosen("Network", "Network Transport"), "TCP");
    // A choice on the page reaches the live session's sender straight away, in addition to being
    // what the picker shows.
    EXPECT_EQ(callsOf("remote:P").back(), "transportPreference tcp");

    // Written to the stored settings directly, without a report from the session. The next page
    // picks it up and offers QUIC as the middle choice.
    rememberQUICCapability({"tcp", "quic"}, 1, "P", 23, defaults);
    EXPECT_EQ(choiceTitles(row("Network", "Network Transport")), (std::vector<std::string>{"Auto", "QUIC", "TCP"}));
    EXPECT_EQ(pageSection(page(), "Network")->footer.rfind("Auto uses QUIC when this device supports it", 0), 0u);
    choose("Network", "Network Transport", "QUIC");
    EXPECT_EQ(chosen("Network", "Network Transport"), "QUIC");
    choose("Network", "Network Transport", "Auto");
    // Auto is stored as the automatic preference, which replaces the earlier QUIC choice.
    EXPECT_EQ(controller->storedTransportPreference("P"), NetworkTransportPreference::automatic);
}

// The Mode picker's options and choice for each stored display choice and state of this computer; the
// stream sections only while the device has a live session.
TEST_F(DeviceDetailPageTest, TheModePickerOffersWhatThisComputerCanShowAndKeepsAStoredWindowChoice) {
    const struct {
        const char* name;
        std::optional<CaptureMode> stored;
        bool video;
        bool physical;
        std::vector<std::string> options;
        std::vector<bool> enabled;
        std::string chosen;
    } cases[] = {
        {"no choice of its own", std::nullopt, true, true, {"Computer Default (Extend)", "Extend", "Mirror"}, {true, true, true},
         "Computer Default (Extend)"},
        {"its own Mirror", CaptureMode::mirror, true, true, {"Computer Default (Extend)", "Extend", "Mirror"}, {true, true, true}, "Mirror"},
        {"a stored window choice", CaptureMode::window, true, true, {"Computer Default (Extend)", "Extend", "Mirror", "Windows"},
         {true, true, true, true}, "Windows"},
        {"video off", CaptureMode::extend, false, true, {"Computer Default (Extend)", "Extend", "Mirror"}, {true, false, true}, "Extend"},
        {"no physical display", CaptureMode::mirror, true, false, {"Computer Default (Extend)", "Extend", "Mirror"},
         {true, true, false}, "Mirror"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new controller and without the previous case's stored mode,
        // since the defaults object lives through the whole loop.
        controller.reset();
        defaults.remove("displayMode.P");
        pinned = {"P"};
        physicalDisplay = c.physical;
        // A case without a stored mode saves nothing, so it covers a device that has never made a
        // choice.
        if (c.stored) DeviceDisplayAssignment::save(defaults, "P", c.stored, std::nullopt);
        build();
        controller->setMode(CaptureMode::extend);
        controller->setVideoEnabledSetting(c.video);
        EXPECT_FALSE(pageSection(page(), "Display Mode")) << "no live session";
        EXPECT_FALSE(pageSection(page(), "Extend Shape"));
        EXPECT_FALSE(pageSection(page(), "Maximum FPS"));
        connectPeer("P");
        SettingsRow mode = row("Display Mode", "Mode");
        EXPECT_EQ(choiceTitles(mode), c.options);
        std::vector<bool> enabled;
        for (const auto& choice : mode.choices) enabled.push_back(choice.enabled);
        // Video off disables Extend, and a missing physical display disables Mirror. A disabled
        // option can still be the chosen one, as in both of those cases, because the picker shows
        // what is stored.
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(chosen("Display Mode", "Mode"), c.chosen);
        EXPECT_TRUE(pageSection(page(), "Extend Shape"));
        EXPECT_TRUE(pageSection(page(), "Maximum FPS"));
    }
    // Changes the default without reconnecting. Only the text of the first choice depends on it,
    // and the next page shows the new name.
    controller->setMode(CaptureMode::mirror);
    EXPECT_EQ(choiceTitles(row("Display Mode", "Mode")).at(0), "Computer Default (Mirror)") << "follows this computer's default";
}

// A mode picked on the page is the device's own choice: applied to its session alone and stored for it
// once the session's capture runs in it, refused with a notice when this computer can't show it, and
// given up for this computer's default.
TEST_F(DeviceDetailPageTest, PickingAModeSwitchesTheDevicesSessionOrShowsWhyNot) {
    pinned = {"P", "Q"};
    build();
    controller->setMode(CaptureMode::extend);
    auto session = connectPeer("P");
    connectPeer("Q");
    ASSERT_EQ(session->displayAssignment.mode, CaptureMode::extend);
    // Q is connected as a witness: its number of recorded calls must be the same after P has
    // switched modes.
    const size_t qCalls = callsOf("remote:Q").size();
    EXPECT_EQ(row("Display Mode", "Currently").value, displayModeSourceText(session->displayAssignment));

    choose("Display Mode", "Mode", "Mirror");
    // A new mode means a new sender for P, so its hello has to be played again before the page can
    // show the session.
    helloAgain("P");
    // Fetched again because the earlier pointer may belong to the session from before the switch.
    session = controller->session("remote:P");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->displayAssignment.mode, CaptureMode::mirror);
    EXPECT_EQ(chosen("Display Mode", "Mode"), "Mirror");
    EXPECT_FALSE(DeviceDisplayAssignment::load(defaults, "P").mode) << "not stored before the capture runs";
    // The choice becomes permanent here. Until the capture runs in the new mode, nothing is
    // written for the device.
    captureRuns("P");
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, CaptureMode::mirror);
    EXPECT_EQ(row("Display Mode", "Currently").value, "Mirror (this device's choice) \u00b7 Automatic display");
    EXPECT_EQ(callsOf("remote:Q").size(), qCalls) << "the other device keeps running";
    EXPECT_EQ(controller->session("remote:Q")->displayAssignment.mode, CaptureMode::extend);

    physicalDisplay = false;
    // Without a physical display this still works, because the computer's default is Extend.
    // Giving up the own choice follows the same path: the stored mode is removed once the capture
    // runs.
    choose("Display Mode", "Mode", "Computer Default (Extend)");
    helloAgain("P");
    captureRuns("P");
    EXPECT_FALSE(DeviceDisplayAssignment::load(defaults, "P").mode);
    EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, CaptureMode::extend);
    choose("Display Mode", "Mode", "Mirror");
    // No hello follows this time, since a refused mode builds no new sender. The drain runs what
    // the pick queued before the page is read.
    main.drain();
    // The notice is found by its text, which is the row's title, so a missing notice already fails
    // in the lookup.
    const SettingsRow notice = row("Display Mode", "Mirror needs an active physical display. This device keeps its current mode.");
    EXPECT_TRUE(notice.warning);
    EXPECT_EQ(controller->session("remote:P")->displayAssignment.mode, CaptureMode::extend);
    EXPECT_FALSE(DeviceDisplayAssignment::load(defaults, "P").mode) << "a refused mode is not stored";
}

// Shape and scaling go to the device's sender with the other fields kept; the controls follow the value
// the sender reports, and Use Full Display only belongs to the automatic shape.
TEST_F(DeviceDetailPageTest, ExtendShapeChoicesGoToTheSenderAndShowOnceReported) {
    pinned = {"P"};
    build();
    connectPeer("P");
    // Stands for the sender's side: a value reported here is what the page shows from then on.
    auto& sink = reports_.at("remote:P").handlers.sink;
    EXPECT_EQ(titles(*pageSection(page(), "Extend Shape")), (std::vector<std::string>{"Extend Display", "Use Full Display", "Display Scaling"}));
    EXPECT_EQ(choiceTitles(row("Extend Shape", "Extend Display")),
              (std::vector<std::string>{"Automatic", "16:10", "16:9", "3:2", "4:3", "5:4", "21:9", "32:9", "1:1"}));
    EXPECT_EQ(choiceTitles(row("Extend Shape", "Display Scaling")), (std::vector<std::string>{"Default", "Larger Text", "Largest Text"}));

    row("Extend Shape", "Use Full Display").toggled(true);
    // The whole shape is sent, not just the field that changed, so the sender never has to merge.
    EXPECT_EQ(callsOf("remote:P").back(), R"(extendShape {"shape":"automatic","useFullDisplay":true,"desktopSize":"standard"})");
    EXPECT_FALSE(row("Extend Shape", "Use Full Display").on) << "not before the sender reports it";
    sink.onExtendShapeChanged({ExtendDisplayShape::automatic, true, ExtendDesktopSize::standard});
    EXPECT_TRUE(row("Extend Shape", "Use Full Display").on);

    choose("Extend Shape", "Extend Display", "16:9");
    EXPECT_EQ(callsOf("remote:P").back(), R"(extendShape {"shape":"16:9","useFullDisplay":true,"desktopSize":"standard"})");
    sink.onExtendShapeChanged({ExtendDisplayShape::r16x9, true, ExtendDesktopSize::standard});
    // "Use Full Display" disappears with a fixed shape, yet its value stays true in the next
    // message sent.
    EXPECT_EQ(titles(*pageSection(page(), "Extend Shape")), (std::vector<std::string>{"Extend Display", "Display Scaling"}));
    EXPECT_EQ(chosen("Extend Shape", "Extend Display"), "16:9");
    choose("Extend Shape", "Display Scaling", "Larger Text");
    EXPECT_EQ(callsOf("remote:P").back(), R"(extendShape {"shape":"16:9","useFullDisplay":true,"desktopSize":"larger"})")
        << "the hidden switch keeps its value";
}

// The frame-rate cap offers the rates the device's refresh rate and the stream's size allow, shows the
// nearest offered rate for a stored one, and names the highest of them in its footer: a rate a display
// runs at, never the encoder's computed bound.
TEST_F(DeviceDetailPageTest, TheMaximumFPSPickerOffersOnlyRatesTheDeviceAndSizeAllow) {
    constexpr const char* kUnknownSize = "Only affects this device. Unavailable values (above this device's own refresh rate, or "
                                         "above what the current display size can safely encode) are hidden.";
    // `stored` is the rate the sender reports and `chosen` the one the picker then shows. A
    // reported 90 falls between 60 and 120 and shows 60; a reported 0 lies below every offer and
    // shows 1. The footer names the profile's request only when the size cuts it down: Performance
    // asks for 120 FPS, which fits at 1080p and is limited to 60 at 4K.
    const struct {
        const char* name;
        int64_t width, height;
        std::optional<int> refresh;
        int stored;
        std::optional<std::string> profile;
        std::vector<std::string> options;
        std::string chosen;
        std::string footer;
    } cases[] = {
        {"1080p at 60 Hz", 1920, 1080, 60, 60, std::nullopt, {"1", "5", "10", "24", "30", "60"}, "60",
         "Maximum for this display size: 60 FPS."},
        {"1080p at 120 Hz", 1920, 1080, 120, 60, "performance", {"1", "5", "10", "24", "30", "60", "120"}, "60",
         "Maximum for this display size: 120 FPS."},
        {"no refresh rate reported", 1920, 1080, std::nullopt, 60, std::nullopt, {"1", "5", "10", "24", "30", "60"}, "60",
         "Maximum for this display size: 60 FPS."},
        {"size not reported", 0, 0, 120, 60, "performance", {"1", "5", "10", "24", "30", "60", "120"}, "60", kUnknownSize},
        {"stored 90 shows the rate below", 1920, 1080, 120, 90, std::nullopt, {"1", "5", "10", "24", "30", "60", "120"}, "60",
         "Maximum for this display size: 120 FPS."},
        {"stored 0 shows the smallest", 1920, 1080, 120, 0, std::nullopt, {"1", "5", "10", "24", "30", "60", "120"}, "1",
         "Maximum for this display size: 120 FPS."},
        {"4K under performance", 3840, 2160, 120, 60, "performance", {"1", "5", "10", "24", "30", "60"}, "60",
         "Performance requests 120 FPS. Limited to 60 FPS at this display size."},
        {"4K under efficiency", 3840, 2160, 120, 60, "efficiency", {"1", "5", "10", "24", "30", "60"}, "60",
         "Maximum for this display size: 60 FPS."},
        {"5K under custom", 5120, 2880, 120, 30, "custom", {"1", "5", "10", "24", "30"}, "30",
         "Custom requests 120 FPS. Limited to 30 FPS at this display size."},
        {"an unknown profile text", 3840, 2160, 120, 60, "turbo", {"1", "5", "10", "24", "30", "60"}, "60",
         "Maximum for this display size: 60 FPS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        // Neither the profile nor the device's stored cap may carry over from the case before.
        defaults.remove("streamingProfile");
        defaults.remove("receiverMaxFPS.P");
        if (c.profile) defaults.set("streamingProfile", *c.profile);
        pinned = {"P"};
        build();
        connectPeer("P");
        DeviceHello hello;
        hello.id = "P";
        hello.maxFPS = c.refresh;
        reports_.at("remote:P").hello(hello);
        // A width of 0 marks the case in which the stream never reports its size, so no media
        // state is played.
        if (c.width) reports_.at("remote:P").mediaState(false, c.width, c.height, 60);
        EXPECT_EQ(titles(*pageSection(page(), "Maximum FPS")), (std::vector<std::string>{"Enforce Maximum FPS"})) << "off at first";
        row("Maximum FPS", "Enforce Maximum FPS").toggled(true);
        // Switching the cap on starts at 60 whatever the case's `stored` value is, because that
        // value is reported only afterwards.
        EXPECT_EQ(senders.at("remote:P")->calls.back(), "maxFPS on 60");
        EXPECT_FALSE(pageSection(page(), "Maximum FPS")->rows.size() > 1) << "not before the sender reports it";
        reports_.at("remote:P").handlers.sink.onMaxFPSChanged({true, c.stored});
        EXPECT_EQ(choiceTitles(row("Maximum FPS", "Maximum FPS")), c.options);
        EXPECT_EQ(chosen("Maximum FPS", "Maximum FPS"), c.chosen);
        EXPECT_EQ(pageSection(page(), "Maximum FPS")->footer, c.footer);
        // 24 is offered in every case of the table, so the same pick works for them all.
        choose("Maximum FPS", "Maximum FPS", "24");
        EXPECT_EQ(senders.at("remote:P")->calls.back(), "maxFPS on 24");
    }
}

// This computer's displays as the device page's mirror-source picker lists them, counted per listing.
class ListedDisplays final : public MirrorDisplayPicker::Host {
public:
    explicit ListedDisplays(Scheduler& main) : main_(main) {}
    std::vector<MirrorDisplayCandidate> attached;
    int listings = 0;

    std::optional<std::string> mirrorDisplayUUID() const override { return std::nullopt; }
    // The default belongs to the whole computer. A device's page must never write it, so a call
    // here fails the test.
    void setMirrorDisplayUUID(std::optional<std::string>) override { ADD_FAILURE() << "the device picker changed the default"; }
    void listCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done) override {
        ++listings;
        // Answers at once, yet the picker shows the result only after `main` has been drained. The
        // test uses that gap to look at the page before the listing is in.
        done(attached);
    }
    Scheduler& mainThread() override { return main_; }
    void pickerChanged() override {}

private:
    Scheduler& main_;
};

MirrorDisplayCandidate display(const std::string& uuid, const std::string& name, bool isMain) {
    // Every display gets the same displayID, so the tests tell them apart by the persistent ID
    // alone.
    return MirrorDisplayCandidate{.displayID = 1, .persistentID = uuid, .name = name, .isMain = isMain};
}

// The device's own mirror source: shown only while the device mirrors, listed each time it comes on
// screen, a display not attached shown as Automatic (with the warning once the listing is in), and a pick
// stored for the device and mirrored.
TEST_F(DeviceDetailPageTest, TheMirrorSourcePickerShowsOnlyWhileMirroringAndWarnsOfADisplayNotAttached) {
    constexpr const char* kWarning = "Selected display isn't currently available \u2014 using Automatic until it reconnects.";
    // `shown` and `warned` describe the page after the listing has arrived; the state before it is
    // derived inside the loop.
    const struct {
        const char* name;
        std::optional<MirrorSourcePreference> stored;
        std::optional<std::string> defaultUUID;
        std::string shown;
        bool warned;
    } cases[] = {
        {"its own display, attached", MirrorSourcePreference::display("B"), std::nullopt, "Side", false},
        {"its own display, not attached", MirrorSourcePreference::display("Gone"), std::nullopt, "Automatic", true},
        {"automatic", MirrorSourcePreference::automatic(), "Gone", "Automatic", false},
        {"the default, attached", std::nullopt, "A", "Computer Default", false},
        {"the default, not attached", std::nullopt, "Gone", "Computer Default", true},
        {"the default, automatic", std::nullopt, std::nullopt, "Computer Default", false},
    };
    ListedDisplays listed(main);
    listed.attached = {display("A", "Built-in", true), display("B", "Side", false)};
    MirrorDisplayPicker picker(listed);
    auto pageWith = [&] { return deviceDetailPage(*controller, "P", "Tablet P", hub.get(), &picker); };
    // The returned pointer leads into the page passed in, so the caller keeps that page alive
    // while using the row.
    auto pickerRow = [&](const SettingsPage& shown) -> const SettingsRow* {
        const SettingsSection* section = pageSection(shown, "Display Mode");
        if (!section) return nullptr;
        for (const auto& r : section->rows)
            if (r.title == "Mirror Display") return &r;
        return nullptr;
    };
    auto warned = [&](const SettingsPage& shown) {
        const SettingsSection* section = pageSection(shown, "Display Mode");
        return section && std::any_of(section->rows.begin(), section->rows.end(), [&](const auto& r) { return r.title == kWarning && r.warning; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        pinned = {"P"};
        // Saved with Extend first, so that the picker can be shown to stay away even though a
        // mirror source is stored.
        DeviceDisplayAssignment::save(defaults, "P", CaptureMode::extend, c.stored);
        build();
        controller->setMirrorDisplayUUID(c.defaultUUID);
        connectPeer("P");
        const int before = listed.listings;
        EXPECT_FALSE(pickerRow(pageWith())) << "not while extending, whatever is stored";
        EXPECT_EQ(listed.listings, before);

        DeviceDisplayAssignment::save(defaults, "P", CaptureMode::mirror, c.stored);
        // Requests Mirror for this session and applies the outcome, which leads to a new sender;
        // the hello after it brings the session back.
        controller->applyDisplayModeOutcome(controller->outcomeOf(controller->displayModes().requestMode(CaptureMode::mirror, "remote:P", true), "remote:P"),
                                            controller->session("remote:P"));
        helloAgain("P");
        SettingsPage shown = pageWith();
        const SettingsRow* row = pickerRow(shown);
        ASSERT_TRUE(row);
        EXPECT_EQ(listed.listings, before + 1) << "listed as it comes on screen";
        EXPECT_EQ(choiceTitles(*row), (std::vector<std::string>{"Computer Default", "Automatic"})) << "nothing listed yet";
        // Before the listing is in, a stored display has no name to show and reads Automatic. In
        // the first case the row therefore says "Automatic" here and "Side" after the drain.
        EXPECT_EQ(row->choices.at(*row->chosen).title, c.stored && c.stored->kind == MirrorSourcePreference::Kind::display ? "Automatic" : c.shown);
        EXPECT_FALSE(warned(shown)) << "no warning before the listing is in";

        main.drain();
        shown = pageWith();
        row = pickerRow(shown);
        ASSERT_TRUE(row);
        EXPECT_EQ(choiceTitles(*row), (std::vector<std::string>{"Computer Default", "Automatic", "Built-in (Main)", "Side"}));
        EXPECT_EQ(row->choices.at(*row->chosen).title, c.shown);
        EXPECT_EQ(warned(shown), c.warned);
        // The page has been built twice by now, but the picker never left the screen, so the count
        // rose by one and not by two.
        EXPECT_EQ(listed.listings, before + 1) << "not listed again while it stays on screen";
    }

    // Picking a display stores it for the device and mirrors it; Computer Default gives it up again.
    pickerRow(pageWith())->chose(3);
    helloAgain("P");
    captureRuns("P");
    ASSERT_TRUE(DeviceDisplayAssignment::load(defaults, "P").mirrorSource);
    EXPECT_EQ(*DeviceDisplayAssignment::load(defaults, "P").mirrorSource, MirrorSourcePreference::display("B"));
    EXPECT_EQ(controller->session("remote:P")->displayAssignment.mirrorDisplayUUID, "B");
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, CaptureMode::mirror) << "the mode stays";
    // Position 0 gives the device's own source up, and the stored value disappears once the new
    // capture runs.
    pickerRow(pageWith())->chose(0);
    helloAgain("P");
    captureRuns("P");
    EXPECT_FALSE(DeviceDisplayAssignment::load(defaults, "P").mirrorSource);

    // Off the page and back: listed again.
    const int before = listed.listings;
    pickerRow(pageWith());
    EXPECT_EQ(listed.listings, before);
    DevicesPageState state;
    state.mirrorSource = &picker;
    // No device page is pushed in this state, so the Devices page itself is built with the same
    // picker. That tells the picker it has left the screen, and the next device page lists the
    // displays again.
    devicesStackPage(*controller, {}, &state, hub.get());
    pageWith();
    EXPECT_EQ(listed.listings, before + 1);
}

// The Devices page's stack: the gear pushes the device's page, Back and forgetting take it away.
TEST_F(DeviceDetailPageTest, TheDevicesStackOpensThePageAndClosesItOnceTheDeviceIsForgotten) {
    pinned = {"P"};
    build();
    DevicePairingActions pairing;
    DevicesPageState state;
    // `state` outlives the pages and remembers which device was opened, so each call shows where
    // the last press has led.
    auto stack = [&] { return devicesStackPage(*controller, pairing, &state, hub.get()); };
    auto press = [](const SettingsPage& shown, const std::string& name) {
        const SettingsRow* r = pageRow(shown, name);
        // Rows such as the gear buttons are found by their accessibility name. If both lookups
        // match, the accessibility name wins.
        for (const auto& s : shown.sections)
            for (const auto& candidate : s.rows)
                if (candidate.nameForAccessibility() == name) r = &candidate;
        ASSERT_TRUE(r && r->press) << name;
        r->press();
    };
    press(stack(), "Settings for Tablet P");
    SettingsPage shown = stack();
    EXPECT_EQ(shown.title, "Tablet P");
    EXPECT_EQ(shown.backTitle, "Devices");
    // Back changes the state and leaves `shown` as it is, so the stack has to be built again to
    // see the list.
    shown.back();
    EXPECT_EQ(stack().title, "Devices");

    // From an active display's row, then forgotten from the Devices page's own Forget.
    connectPeer("P");
    press(stack(), "Device Settings for " + controller->activeDisplays().at(0).name);
    EXPECT_EQ(stack().title, "Tablet P");
    controller->requestForget("P", "Tablet P");
    // Takes the place of the user's answer, since confirmForget is empty in this fixture. It
    // removes the pin, and the next stack() notices that the device is gone.
    controller->forgetConfirmed("P");
    EXPECT_EQ(stack().title, "Devices") << "a device no longer paired takes its page away";
    // Building the stack also cleared the remembered device, so the page does not come back by
    // itself.
    EXPECT_FALSE(state.pushed);

    // A page opened for a device that is not paired stays.
    state.pushed = DevicesPageState::PushedDevice{"stranger", "Stranger", false};
    EXPECT_EQ(stack().title, "Stranger");
    // Built a second time to show that the first build did not clear a device that was never
    // paired.
    EXPECT_EQ(stack().title, "Stranger");
}

}  // namespace
}  // namespace velkora::testing
