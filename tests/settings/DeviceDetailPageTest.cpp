// The page of one device over a sender controller around recording senders and a clipboard hub: its
// sections as the device connects and reports its own settings, its status, what it may do to this
// computer while some device controls it and while none does, the device's own controls sent to it, and
// the Devices page's stack that opens the page and closes it once the device is forgotten.
#include <gtest/gtest.h>

#include <algorithm>

#include "../clipboard/HubRig.h"
#include "../devices/ControllerFixture.h"
#include "PageReading.h"
#include "displays/DisplayArrangementConfirmation.h"
#include "settings/DeviceDetailPage.h"
#include "settings/DevicesPage.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

constexpr const char* kNote = "No compatible device connected.";

class DeviceDetailPageTest : public ControllerFixture {
protected:
    DeviceDetailPageTest() {
        moreServices = [this](SenderController::Services& s) {
            listPinnedAsTablets(s);
            s.pinnedKeyOf = [this](const std::string& peer) -> std::optional<std::string> {
                if (!pinned.contains(peer)) return std::nullopt;
                // A pinned key is bytes, some of them past 0x7f.
                return "key-of-" + peer + "\xf0\x9f";
            };
            s.grantRefused = [this] { ++beeps; };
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
        controller.reset();
        hub.reset();
    }

    SettingsPage page(const std::string& peer = "P") { return deviceDetailPage(*controller, peer, "Tablet " + peer, hub.get()); }
    static std::vector<std::string> headers(const SettingsPage& shown) {
        std::vector<std::string> list;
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
        SettingsPage shown = page(peer);
        const SettingsSection* section = pageSection(shown, header);
        if (!section) {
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
        senders.at("remote:Q")->inputGrant = true;
        ASSERT_TRUE(controller->isInputControlActive());
    }
    std::vector<std::string> receiverUICalls(const std::string& key) {
        std::vector<std::string> sent;
        for (const auto& call : callsOf(key))
            if (call.rfind("receiverUI", 0) == 0) sent.push_back(call);
        return sent;
    }

    ScriptedPasteboard pasteboard;
    ManualScheduler io;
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
    EXPECT_EQ(row("Overview", "Status").value, "Paired \u00b7 Offline");
    EXPECT_EQ(titles(*pageSection(shown, "Input Authorization")),
              (std::vector<std::string>{"Current Session", "Input Requests", "Allow Lock Screen Control"}));
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Off");
    EXPECT_EQ(row("Input Authorization", "Allow Lock Screen Control").identifier, "deviceLockScreenControl");
    EXPECT_EQ(chosen("Connections", "Connection Requests"), "Default");

    // Files always allowed: still no revoke without a session; the clipboard's revoke is always there.
    choose("Files", "Files Access", "Always Allow");
    EXPECT_EQ(titles(*pageSection(page(), "Files")),
              (std::vector<std::string>{"Access", "Reaches", "Browse and Preview", "Save to Device and Share", "Upload and New Folders",
                                        "Rename, Move, Copy, Compress", "Move to Trash", "Show Hidden Files"}));
    EXPECT_EQ(titles(*pageSection(page(), "Clipboard")), (std::vector<std::string>{"Access", "Direction", "Revoke Clipboard Access Now"}));

    pageRow(page(), "Forget Device\u2026")->press();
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
        EXPECT_EQ(row("Overview", "Status").value, sessionStatusText(entry.mode, entry.routeLabel, c.expected));
    }
    reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
    reports_.at("remote:P").failed("bad certificate");
    EXPECT_EQ(row("Overview", "Status").value, "Connection Lost") << "failed wins over a running capture";
}

TEST_F(DeviceDetailPageTest, TheDevicesOwnSettingsShowOnceReportedAndGoToTheDevice) {
    pinned = {"P"};
    build();
    connectPeer("P");
    EXPECT_EQ(headers(page())[1], std::string("<") + kNote + ">") << "a live session that reported nothing shows the note";
    reports_.at("remote:P").hello(preferences("viewport", "disabled"));
    SettingsPage shown = page();
    const auto shownHeaders = headers(shown);
    EXPECT_EQ(std::vector<std::string>(shownHeaders.begin() + 1, shownHeaders.begin() + 5),
              (std::vector<std::string>{"Receiver Controls", "Audio & Sync", "Function Tray", "Input Authorization"}));
    EXPECT_EQ(titles(*pageSection(shown, "Receiver Controls")),
              (std::vector<std::string>{"Input Mode", "Haptics", "Avoid Notch", "Pinch Gesture", "Rotate Gesture", "Snap Rotation"}));
    EXPECT_EQ(row("Audio & Sync", "Audio").value, "Off");
    EXPECT_EQ(row("Audio & Sync", "A/V Sync").value, "+0 ms");

    choose("Receiver Controls", "Input Mode", "Trackpad");
    shown = page();
    EXPECT_EQ(titles(*pageSection(shown, "Receiver Controls")),
              (std::vector<std::string>{"Input Mode", "", "Sensitivity: 1.0\u00d7", "Haptics", "Avoid Notch", "Pinch Gesture",
                                        "Rotate Gesture", "Snap Rotation"}));
    SettingsRow slider = row("Receiver Controls", "Trackpad Sensitivity");
    EXPECT_EQ(slider.number, 100);
    slider.moved(125);
    slider.moved(150);
    EXPECT_EQ(row("Receiver Controls", "Sensitivity: 1.5\u00d7").kind, SettingsRow::Kind::caption);

    choose("Receiver Controls", "Pinch Gesture", "App");
    ASSERT_TRUE(pageSection(page(), "App Gesture Commands")) << "shown at once, before the device answers";
    EXPECT_EQ(row("App Gesture Commands", "Zoom In").value, "\u2318=");
    row("App Gesture Commands", "Zoom In shift").toggled(true);
    EXPECT_EQ(row("App Gesture Commands", "Zoom In").value, "\u2318\u21e7=");
    EXPECT_EQ(row("App Gesture Commands", "Rotate Left").value, "\u2318[") << "the other commands stay";

    row("Function Tray", "Control Tray").toggled(false);
    row("Function Tray", "Function Tray").toggled(false);
    AppGestureCommands shifted = AppGestureCommands::standard();
    shifted.zoomIn.modifiers.modifiers.insert(ControlModifier::shift);
    const auto sent = receiverUICalls("remote:P");
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], R"(receiverUI {"type":"receiverUI","inputMode":"trackpad"})");
    EXPECT_EQ(sent[1], R"(receiverUI {"type":"receiverUI","trackpadSensitivity":1.25})");
    EXPECT_EQ(sent[2], R"(receiverUI {"type":"receiverUI","trackpadSensitivity":1.5})");
    EXPECT_EQ(sent[3], R"(receiverUI {"type":"receiverUI","pinchTarget":"app"})");
    EXPECT_EQ(json::parse(sent[4].substr(11)), json({{"type", "receiverUI"}, {"appGestureCommands", json::parse(toJSON(shifted).dump())}}))
        << "all four commands go";
    EXPECT_EQ(sent[5], "receiverUI tray off keyboard on");
    EXPECT_EQ(sent[6], R"(receiverUI {"type":"receiverUI","functionTrayEnabled":false})");

    reports_.at("remote:P").mediaState(true, 1920, 1080, 60);
    DeviceHello offset = preferences("app", "viewport");
    offset.avSyncOffsetMs = -40;
    reports_.at("remote:P").hello(offset);
    EXPECT_EQ(row("Audio & Sync", "Audio").value, "On");
    EXPECT_EQ(row("Audio & Sync", "A/V Sync").value, "-40 ms");
}

TEST_F(DeviceDetailPageTest, ControlOfAnySessionOfTheDeviceShowsAndIsRevokedOnEach) {
    pinned = {"P"};
    build();
    connectPeer("P");
    controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab", controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    reports_.at("wifi:Tab").admitted();
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Off");

    // The second session of the device holds the grant, not the first.
    reports_.at("wifi:Tab").handlers.sink.onSessionInputGrantChanged(true);
    EXPECT_EQ(row("Input Authorization", "Current Session").value, "Control allowed");
    row("Input Authorization", "Revoke Control").press();
    for (const char* key : {"remote:P", "wifi:Tab"}) {
        const auto& calls = callsOf(key);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "revokeInputGrant"), 1) << key;
    }
    EXPECT_EQ(controller->storedPeerInputPolicy("P"), PeerInputRequestPolicy::ask) << "the request policy stays";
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
    row("Input Authorization", "Allow Lock Screen Control").toggled(false);
    choose("Files", "Files Access", "Always Allow");
    choose("Clipboard", "Clipboard Access", "Always Allow");
    choose("Clipboard", "Direction", "Mac to Device Only");
    const auto before = defaults.value(peerKey);
    qControls();

    EXPECT_FALSE(row("Input Authorization", "Input Requests").enabled) << "ask can only be promoted";
    EXPECT_FALSE(row("Input Authorization", "Allow Lock Screen Control").enabled) << "stored off, it could only be turned on";
    EXPECT_FALSE(row("Display Arrangement", "Display Arrangement").enabled);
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
        {"Clipboard", "Direction", "Both Ways", "Mac to Device Only"},
        {"Input Authorization", "Input Requests", "Always Allow Requests", "Ask"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.option);
        SettingsRow picker = row(c.header, c.title);
        auto titles = choiceTitles(picker);
        picker.chose(size_t(std::find(titles.begin(), titles.end(), c.option) - titles.begin()));
        EXPECT_EQ(chosen(c.header, c.title), c.shownAfter);
    }
    EXPECT_EQ(defaults.value(peerKey), before) << "the refused connection policy stores nothing";
    row("Input Authorization", "Allow Lock Screen Control").toggled(true);
    EXPECT_FALSE(controller->storedPeerLockScreenControl("P"));

    // Narrowing goes through all the same.
    choose("Files", "Files Access", "Block");
    EXPECT_EQ(controller->storedPeerFilesPolicy("P").access, FilesAccess::block);
    choose("Clipboard", "Clipboard Access", "Block");
    EXPECT_EQ(chosen("Clipboard", "Clipboard Access"), "Block");
    choose("Connections", "Connection Requests", "Block");
    EXPECT_EQ(defaults.value(peerKey), json({{"P", "blocked"}}));
}

TEST_F(DeviceDetailPageTest, FilesCapabilitiesNeedBrowsingAndTheRevokeFollowsTheLiveSession) {
    pinned = {"P"};
    build();
    choose("Files", "Files Access", "Always Allow");
    row("Files", "Upload and New Folders").toggled(true);
    EXPECT_EQ(controller->storedPeerFilesPolicy("P").capabilities,
              (FilesCapabilities{FilesCapability::browse, FilesCapability::download, FilesCapability::upload}));
    row("Files", "Browse and Preview").toggled(false);
    EXPECT_TRUE(controller->storedPeerFilesPolicy("P").capabilities.empty()) << "nothing works without browsing";
    row("Files", "Move to Trash").toggled(true);
    EXPECT_TRUE(controller->storedPeerFilesPolicy("P").capabilities.empty());
    EXPECT_FALSE(row("Files", "Move to Trash").on);

    choose("Files", "Reaches", "All Accessible Files");
    EXPECT_EQ(pageSection(page(), "Files")->footer.rfind("All Accessible Files: the home folder", 0), 0u);
    connectPeer("P");
    row("Files", "Revoke Files Access Now").press();
    const auto& calls = callsOf("remote:P");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "revokeFilesAccess"), 1);
    choose("Files", "Files Access", "Ask Every Session");
    EXPECT_EQ(titles(*pageSection(page(), "Files")), (std::vector<std::string>{"Access"})) << "no grant of the session's own";
}

TEST_F(DeviceDetailPageTest, ArrangementsAlwaysAllowedOnlyByThisComputersOwnPick) {
    pinned = {"P"};
    build();
    for (InputOrigin notOwn : {InputOrigin::injected, InputOrigin::unknown}) {
        row("Display Arrangement", "Display Arrangement").choseFrom(1, notOwn);
        EXPECT_FALSE(defaults.value("displayArrangementAlwaysAllow.v1").value_or(json::object()).contains("P"));
        EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Ask Every Time");
    }
    EXPECT_EQ(beeps, 2) << "a click that may be made up is refused out loud";
    row("Display Arrangement", "Display Arrangement").choseFrom(1, InputOrigin::thisComputer);
    EXPECT_TRUE(isArrangementAlwaysAllowed("P", "key-of-P\xf0\x9f", defaults));
    EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Always Allow Display Arrangement for This Paired Device");
    qControls();
    EXPECT_TRUE(row("Display Arrangement", "Display Arrangement").enabled) << "while it shows always, asking again narrows";
    row("Display Arrangement", "Display Arrangement").choseFrom(0, InputOrigin::unknown);
    EXPECT_EQ(chosen("Display Arrangement", "Display Arrangement"), "Ask Every Time");
}

TEST_F(DeviceDetailPageTest, TheNeverPolicyTurnsLockScreenControlOffUntilItChanges) {
    pinned = {"P"};
    build();
    choose("Input Authorization", "Input Requests", "Never Allow Requests");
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
    reports_.at("remote:P").route(ConnectionRoute::lan, std::nullopt);
    EXPECT_EQ(row("Network", "Currently").value, "LAN");
    reports_.at("remote:P").handlers.sink.onNetworkProtocol(NetworkTransportProtocol::tcp);
    EXPECT_EQ(row("Network", "Currently").value, "TCP \u00b7 LAN");

    choose("Network", "Network Transport", "TCP");
    EXPECT_EQ(chosen("Network", "Network Transport"), "TCP");
    EXPECT_EQ(callsOf("remote:P").back(), "transportPreference tcp");

    rememberQUICCapability({"tcp", "quic"}, 1, "P", 23, defaults);
    EXPECT_EQ(choiceTitles(row("Network", "Network Transport")), (std::vector<std::string>{"Auto", "QUIC", "TCP"}));
    EXPECT_EQ(pageSection(page(), "Network")->footer.rfind("Auto uses QUIC when this device supports it", 0), 0u);
    choose("Network", "Network Transport", "QUIC");
    EXPECT_EQ(chosen("Network", "Network Transport"), "QUIC");
    choose("Network", "Network Transport", "Auto");
    EXPECT_EQ(controller->storedTransportPreference("P"), NetworkTransportPreference::automatic);
}

// The Devices page's stack: the gear pushes the device's page, Back and forgetting take it away.
TEST_F(DeviceDetailPageTest, TheDevicesStackOpensThePageAndClosesItOnceTheDeviceIsForgotten) {
    pinned = {"P"};
    build();
    DevicePairingActions pairing;
    DevicesPageState state;
    auto stack = [&] { return devicesStackPage(*controller, pairing, &state, hub.get()); };
    auto press = [](const SettingsPage& shown, const std::string& name) {
        const SettingsRow* r = pageRow(shown, name);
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
    shown.back();
    EXPECT_EQ(stack().title, "Devices");

    // From an active display's row, then forgotten from the Devices page's own Forget.
    connectPeer("P");
    press(stack(), "Device Settings for " + controller->activeDisplays().at(0).name);
    EXPECT_EQ(stack().title, "Tablet P");
    controller->requestForget("P", "Tablet P");
    controller->forgetConfirmed("P");
    EXPECT_EQ(stack().title, "Devices") << "a device no longer paired takes its page away";
    EXPECT_FALSE(state.pushed);

    // A page opened for a device that is not paired stays.
    state.pushed = DevicesPageState::PushedDevice{"stranger", "Stranger", false};
    EXPECT_EQ(stack().title, "Stranger");
    EXPECT_EQ(stack().title, "Stranger");
}

}  // namespace
}  // namespace velkora::testing
