// The owner's panels of the real sender program, on a desktop that tells the owner's own pointer from
// made-up input: the sender runs on Xephyr inside an Xvfb, its owner allows no session by itself, and the
// paired receiver (a second real program) asks to be dialled back. The "Display Request" panel answers
// only clicks that came through the outer server; clicks made up on the sender's own server, and a screen
// reader's press, are refused and grant nothing. So does "Control Request", when the receiver asks to control the sender's screen.
// The owner also pairs, connects and forgets devices on the Devices page: a receiver found on the link, a
// device on a USB cable, and a device that pairs over Pair over Remote. The receiving computer pairs with
// and forgets the sender found on the link from its own settings window's Devices page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "PopUpChoice.h"
#include "ReceiverDesktop.h"
#include "ScreenInputWatch.h"
#include "SettingsProgram.h"
#include "WindowElements.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "support/FakeUsbmuxd.h"
#include "support/NestedXServer.h"
#include "support/PrivateAvahi.h"
#include "support/WindowOnTop.h"

namespace velkora::testing {
namespace {

constexpr const char* kRefusedLine = "SECURITY: a grant button was pressed by injected input; ignored";
constexpr const char* kAdmittedLine = "sessionInvite: admitted generation=";

class OwnerPanels : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_TRUE(desktop.ok()) << "Xephyr inside Xvfb did not start";
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
        senderQtPlatform = "xcb";
        moreSenderEnvironment = {{"DISPLAY", desktop.display()},
                                 {"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    // Both programs run, the sender asks its owner about every session, and the receiver asks to be
    // dialled back: the sender's panel shows the request with its grants armed.
    void askTheOwner() {
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("incomingSessionAutomaticallyAllow": false)"));
        ASSERT_NO_FATAL_FAILURE(knock());
        const pid_t pid = senderProgram->pid();
        std::string headline;
        ASSERT_TRUE(tree.waitUntil(pid, [&](const std::vector<AccessibleElement>& shown) {
            bool armed = false;
            for (const auto& e : shown) {
                if (e.role == "label" && e.name.find("wants to use this computer as a display source") != std::string::npos)
                    headline = e.name;
                armed |= e.role == "push button" && e.name == "Allow & Extend" && e.enabled;
            }
            return !headline.empty() && armed;
        }, 30s)) << tree.describe(pid) << sender.log();
        EXPECT_EQ(headline, "End-to-end receiver wants to use this computer as a display source");
    }
    AccessibleElement button(const std::string& name) const {
        auto found = tree.waitFor(senderProgram->pid(), "push button", name);
        EXPECT_TRUE(found) << name << "\n" << tree.describe(senderProgram->pid());
        return found.value_or(AccessibleElement{});
    }

    // A click by the owner's own pointer on the first shown element of `role` named `name`; with `window`,
    // once the window of that title is on the screen over the element (the program's tree lists a window
    // as soon as the program shows it, before the X server may have put it there).
    void ownClick(const std::string& role, const std::string& name, const std::string& window = {}) {
        auto found = tree.waitFor(senderProgram->pid(), role, name);
        ASSERT_TRUE(found) << role << " " << name << "\n" << tree.describe(senderProgram->pid());
        if (!window.empty())
            ASSERT_EQ(desktop.waitForOnTop(found->centreX(), found->centreY(), window), window)
                << "what is on top at " << name << "\n" << sender.log();
        ASSERT_TRUE(desktop.ownClick(found->centreX(), found->centreY()));
    }
    bool shows(const std::string& role, const std::string& name, bool shown = true) {
        return tree.waitUntil(senderProgram->pid(), [&](const std::vector<AccessibleElement>& all) {
            const bool found = std::any_of(all.begin(), all.end(), [&](const auto& e) { return e.role == role && e.name == name; });
            return found == shown;
        });
    }

    // The window titled `title` on the X server of `c` once it shows, for up to 30 s.
    static std::optional<Rect> waitForWindow(xcb_connection_t* c, const std::string& title) {
        std::optional<Rect> found;
        for (int i = 0; i < 600 && !found; ++i) {
            found = findWindow(c, title);
            if (!found) std::this_thread::sleep_for(50ms);
        }
        return found;
    }
    // The window titled `title` on the nested desktop once it shows, for up to 30 s.
    std::optional<Rect> nestedWindow(const std::string& title) const {
        XConnection inner(desktop.display());
        return inner.ok() ? waitForWindow(inner.c, title) : std::nullopt;
    }
    // Whether the sender's Pair over Remote port takes a connection in the sender's network.
    bool reaches9004() const {
        return shell("ip netns exec " + net.sender + " bash -c 'exec 3<>/dev/tcp/" + net.senderAddress + "/9004' 2>/dev/null") == 0;
    }
    // A stand-in polkit on the system bus at `bus` that lets the owner there approve a pairing.
    void grantOwnerAuthentication(const std::string& bus) {
        polkits.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, "grant"},
                                                         std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus}}));
        ASSERT_TRUE(polkits.back()->waitForOutput("ready", 10s));
    }
    // Whether an enabled "Codes Match" comes to show on the sender's pairing panel.
    bool sendersCodesMatchArmed() const {
        return tree
            .waitFor(senderProgram->pid(), [](const AccessibleElement& e) { return e.role == "push button" && e.name == "Codes Match" && e.enabled; },
                     20s)
            .has_value();
    }

    NestedXServer desktop{1024, 700};
    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    std::vector<std::unique_ptr<ChildProcess>> polkits;
};

TEST_F(OwnerPanels, AMadeUpClickOnAGrantIsRefusedAndTheOwnersClickAllows) {
    ASSERT_NO_FATAL_FAILURE(askTheOwner());

    const AccessibleElement extend = button("Allow & Extend");
    desktop.injectedClick(extend.centreX(), extend.centreY());
    ASSERT_TRUE(sender.waitForLog(kRefusedLine, 20s)) << sender.log();
    EXPECT_EQ(sender.count(kAdmittedLine), 0u) << "the made-up click granted the session";
    EXPECT_TRUE(tree.waitFor(senderProgram->pid(), "push button", "Allow & Mirror")) << "the request is still asked";

    // A screen reader's press, which comes with no pointer at all, is refused the same way.
    ASSERT_TRUE(tree.press(senderProgram->pid(), "push button", "Allow & Extend")) << tree.describe(senderProgram->pid());
    ASSERT_TRUE(sender.waitForLog(kRefusedLine, 20s, 2)) << sender.log();
    EXPECT_EQ(sender.count(kAdmittedLine), 0u) << "the accessibility press granted the session";
    EXPECT_TRUE(tree.waitFor(senderProgram->pid(), "push button", "Allow & Mirror")) << "the request is still asked";

    const AccessibleElement mirror = button("Allow & Mirror");
    ASSERT_TRUE(desktop.ownClick(mirror.centreX(), mirror.centreY()));
    ASSERT_TRUE(sender.waitForLog(kAdmittedLine, 30s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(sender.count(kRefusedLine), 2u) << "the owner's own click was taken for made-up input";
    // The Overview shows the stream the owner allowed.
    EXPECT_TRUE(shows("label", "Authenticated")) << tree.describe(senderProgram->pid());
}

// Escape on the panel refuses: the receiver hears the invitation withdrawn and the sender ends the session.
TEST_F(OwnerPanels, EscapeOnTheRequestRefusesAndTheReceiverIsTold) {
    ASSERT_NO_FATAL_FAILURE(askTheOwner());
    // The panel takes no keyboard when it shows; the owner gives it the keyboard, as a click on it does
    // under a window manager.
    ASSERT_TRUE(desktop.focusWindow("Display Request"));
    desktop.injectedKey(9);  // Escape
    ASSERT_TRUE(sender.waitForLog("connectDebug: explicitDisconnect peer=install:" + std::string(kReceiverID).substr(0, 8), 20s))
        << sender.log();
    EXPECT_TRUE(receiver.waitForLog("sessionInvite: withdrawn by the sender id=", 20s)) << receiver.log();
    EXPECT_EQ(sender.count(kAdmittedLine), 0u);
}

// The paired receiver is listed on the Devices page while it is away; Forget asks first, Cancel keeps it,
// and Forget Device removes its row and its pin.
TEST_F(OwnerPanels, TheDevicesPageForgetsAPairedDeviceOnlyOnceTheOwnerConfirms) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("label", "Paired \u00b7 Offline")) << tree.describe(senderProgram->pid());
    // The stand-in system bus has no avahi-daemon on it.
    ASSERT_TRUE(shows("label", "Devices on this network can't be found because the network discovery service (Avahi) isn't "
                               "running on this computer. A device plugged in via USB still shows here."));

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget\u2026"));
    ASSERT_TRUE(shows("push button", "Forget Device")) << tree.describe(senderProgram->pid());
    EXPECT_TRUE(shows("label", "Forget End-to-end receiver?")) << tree.describe(senderProgram->pid());
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Cancel"));
    // The log names a peer by the start of its identifier.
    ASSERT_TRUE(sender.waitForLog("trustDebug: confirmationCancelled peerID=" + std::string(kReceiverID).substr(0, 8), 20s))
        << sender.log();
    EXPECT_TRUE(shows("push button", "Forget Device", false));
    EXPECT_TRUE(shows("label", "Paired \u00b7 Offline")) << "Cancel keeps the device";

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget\u2026"));
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget Device"));
    EXPECT_TRUE(shows("label", "No known devices")) << tree.describe(senderProgram->pid()) << sender.log();
    EXPECT_TRUE(shows("label", "Paired \u00b7 Offline", false));
}

// Pair over Remote opened on the Devices page listens on 9004 in the sender's network; Turn Off closes it.
TEST_F(OwnerPanels, PairOverRemoteListensWhileOpenAndRefusesOnceTurnedOff) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    EXPECT_FALSE(reaches9004()) << "closed at the start";

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Open Pair over Remote"));
    ASSERT_TRUE(shows("label", "Pair over Remote is on. Enter this computer's Tailscale address on the other device."))
        << tree.describe(senderProgram->pid()) << sender.log();
    EXPECT_TRUE(reaches9004()) << sender.log();

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Turn Off"));
    ASSERT_TRUE(shows("push button", "Open Pair over Remote")) << tree.describe(senderProgram->pid());
    EXPECT_FALSE(reaches9004());
}

// The receiver paired again under a new identity: the older pairing is offered for clean-up while the newer
// one is in use. "Remove" made up on the sender's own server removes nothing; the owner's click removes the
// older pairing only.
TEST_F(OwnerPanels, OnlyTheOwnersClickCleansUpTheOlderPairing) {
    constexpr const char* kNewReceiverID = "0C3D5E7F-1A2B-4C5D-8E9F-A0B1C2D3E4F5";
    ASSERT_NO_FATAL_FAILURE(pairAgainAs(kNewReceiverID));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    // No privacy shield over the screen: its moving message could take the owner's clicks.
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog(kAdmittedLine, 60s)) << sender.log();

    ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("label", "1 old entry from earlier pairings of the same devices")) << tree.describe(senderProgram->pid());

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Clean Up\u2026"));
    ASSERT_TRUE(shows("label", "Remove 1 old entry?")) << tree.describe(senderProgram->pid());
    const AccessibleElement remove = button("Remove");
    desktop.injectedClick(remove.centreX(), remove.centreY());
    ASSERT_TRUE(sender.waitForLog("trustDebug: clean up ignored: it didn't come from this computer's own input", 20s)) << sender.log();
    EXPECT_TRUE(shows("label", "1 old entry from earlier pairings of the same devices")) << "both pairings stay";
    EXPECT_EQ(sender.count("trustDebug: forgetPairingCalled"), 0u);

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Clean Up\u2026"));
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Remove"));
    ASSERT_TRUE(sender.waitForLog("trustDebug: cleaned up 1 old Known Devices entries", 20s)) << sender.log();
    EXPECT_TRUE(shows("label", "1 old entry from earlier pairings of the same devices", false));
    const std::string forgot = "trustDebug: forgetPairingCalled peerID=";
    EXPECT_EQ(sender.count(forgot + std::string(kReceiverID).substr(0, 8)), 1u) << "the older pairing goes";
    EXPECT_EQ(sender.count(forgot + std::string(kNewReceiverID).substr(0, 8)), 0u) << "the one in use stays";
}

// The page of the paired receiver, opened with the gear of its row while it is away: its status and
// sections; its arrangements allowed without asking only by the owner's own pick, never by a pick made up
// on the sender's server; and Forget, which takes the page away with the device.
TEST_F(OwnerPanels, TheDevicePageOfAnAbsentDeviceAllowsArrangementsOnlyByTheOwnersPickAndGoesWithTheDevice) {
    static constexpr const char* kArrangements = "displayArrangementAlwaysAllow.v1";
    constexpr const char* kAsk = "Ask Every Time";
    constexpr const char* kAlways = "Always Allow Display Arrangement for This Paired Device";
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    auto gear = tree.waitFor(pid, [](const AccessibleElement& e) { return e.role == "push button" && e.name.rfind("Settings for ", 0) == 0; });
    ASSERT_TRUE(gear) << tree.describe(pid);
    ASSERT_TRUE(desktop.ownClick(gear->centreX(), gear->centreY()));
    ASSERT_TRUE(shows("push button", "Back to Devices")) << tree.describe(pid);
    for (const char* label : {"Overview", "Paired \u00b7 Offline", "No compatible device connected.", "Input Authorization",
                              "Display Arrangement", "Files", "Clipboard", "Network", "Connections"})
        EXPECT_TRUE(shows("label", label)) << label << "\n" << tree.describe(pid);
    EXPECT_TRUE(shows("push button", "Forget Device\u2026"));
    EXPECT_TRUE(shows("push button", "Revoke Clipboard Access Now"));
    EXPECT_TRUE(shows("push button", "Revoke Files Access Now", false)) << "no files revoke without a session";

    auto storedArrangements = [this] {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        const auto stored = nlohmann::json::parse(in, nullptr, false);
        return stored.is_object() ? stored.value(kArrangements, nlohmann::json::object()) : nlohmann::json::object();
    };
    auto openBox = [&](bool own) {
        return [&, own] {
            auto box = tree.waitFor(pid, "combo box", kAsk);
            ASSERT_TRUE(box) << tree.describe(pid);
            if (!own) return desktop.injectedClick(box->centreX(), box->centreY());
            ASSERT_TRUE(desktop.ownClick(box->centreX(), box->centreY()));
            // Through Xephyr the list takes a moment longer to take the pointer.
            std::this_thread::sleep_for(1s);
        };
    };
    // Made up on the sender's own server: refused, and the box shows the stored answer again.
    ASSERT_NO_FATAL_FAILURE(openBox(false)());
    ASSERT_TRUE(clickPopUpItem(tree, pid, [&](int x, int y) { desktop.injectedClick(x, y); }, kAsk, kAlways, openBox(false)))
        << tree.describe(pid);
    ASSERT_TRUE(sender.waitForLog(kRefusedLine, 20s)) << sender.log();
    EXPECT_FALSE(storedArrangements().contains(kReceiverID)) << storedArrangements();
    EXPECT_TRUE(shows("combo box", kAsk));

    // The owner's own pick, on the list opened again (its items keep the place they had while it was open).
    ASSERT_NO_FATAL_FAILURE(openBox(true)());
    ASSERT_TRUE(clickPopUpItem(tree, pid, [&](int x, int y) { ASSERT_TRUE(desktop.ownClick(x, y)); }, kAsk, kAlways, openBox(true)))
        << tree.describe(pid);
    EXPECT_TRUE(shows("combo box", kAlways)) << tree.describe(pid) << sender.log();
    EXPECT_TRUE(tree.waitUntil(pid, [&](const std::vector<AccessibleElement>&) { return storedArrangements().contains(kReceiverID); }))
        << storedArrangements();
    EXPECT_EQ(sender.count(kRefusedLine), 1u) << "the owner's own pick was taken for made-up input";

    // Forgotten from its own page: the owner confirms, and the page goes with the device.
    // The button sits below the part of the page the small screen shows: pressed as a screen reader does.
    ASSERT_TRUE(tree.press(pid, "push button", "Forget Device\u2026")) << tree.describe(pid);
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget Device"));
    EXPECT_TRUE(shows("label", "No known devices")) << tree.describe(pid) << sender.log();
    EXPECT_TRUE(shows("push button", "Back to Devices", false));
    EXPECT_TRUE(shows("push button", "Forget Device\u2026", false));
}

// The receiver asks for control of the sender's screen: the sender's owner is asked in "Control Request". A
// click made up on the sender's own server on "Always Allow This Device" grants nothing and stores nothing;
// the owner's own click on "Allow for This Session" gives the receiver control, and a click in the
// receiver's window lands on the sender's screen.
// While the privacy shield asks this computer's owner for the password, the device's picture holds (the
// password dialog could be in it), although the screen under the cover keeps changing; once the check ends
// the picture moves again at once.
TEST_F(OwnerPanels, TheDevicesPictureHoldsWhileTheOwnerIsAskedForThePassword) {
    constexpr int kWidth = 1024, kHeight = 700;  // the nested desktop's screen
    auto polkit = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, "hold", "org.velkora.remove-privacy-shield"},
                                                 std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}});
    ASSERT_TRUE(polkit->waitForOutput("ready", 10s));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.local": true, "privacyShield.remote": true)"));
    std::optional<Rect> settings = nestedWindow("Velkora Settings");
    ASSERT_TRUE(settings) << sender.log();
    TestScene scene(desktop.display(), 0, 0, kWidth, kHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    streamed = Rect{0, 0, kWidth, kHeight};
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("privacy shield: covering this computer's screens", 30s)) << sender.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Unlock Your Computer\u2026"));
    ASSERT_TRUE(polkit->waitForOutput("held ", 20s)) << "the owner was not asked\n" << sender.log();
    // What was on its way when the check began has arrived by now.
    std::this_thread::sleep_for(1s);
    const auto heldAt = shownCounter(*window);
    const uint32_t sceneAt = scene.counter();
    std::this_thread::sleep_for(2s);
    EXPECT_GT(scene.counter(), sceneAt + 10) << "the scene stood still";
    EXPECT_EQ(shownCounter(*window), heldAt) << "the device's picture moved during the owner's check\n" << sender.log();

    // The authority goes away: the check ends unconfirmed, the shield stays and the picture flows again.
    ASSERT_TRUE(polkit->signal(SIGTERM));
    polkit.reset();
    ASSERT_TRUE(sender.waitForLog("privacy shield: owner check by login password: not confirmed", 20s)) << sender.log();
    const auto endedAt = shownCounter(*window);
    bool moved = false;
    for (int i = 0; i < 50 && !moved; ++i) {
        std::this_thread::sleep_for(20ms);
        moved = shownCounter(*window) > endedAt;
    }
    EXPECT_TRUE(moved) << "the picture still held a second after the check\n" << sender.log() << "\n---- receiver\n" << receiver.log();
}

TEST_F(OwnerPanels, OnlyTheOwnersClickGrantsControlAndTheReceiversClicksThenReachTheScreen) {
    constexpr int kWidth = 1024, kHeight = 700;  // the nested desktop's screen
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    // No privacy shield over the screen: it would cover the scene the receiver's clicks should land on.
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    std::optional<Rect> settings = nestedWindow("Velkora Settings");
    ASSERT_TRUE(settings) << sender.log();
    // Mapped after the settings window, the scene covers it; the owner's panel maps later, over the scene.
    TestScene scene(desktop.display(), 0, 0, kWidth, kHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ScreenInputWatch watch(desktop.display(), scene.window());
    streamed = Rect{0, 0, kWidth, kHeight};
    ASSERT_NO_FATAL_FAILURE(knock());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s)) << receiver.log();

    // Request Control, the button at the trailing end of the row above the picture.
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    const pid_t pid = senderProgram->pid();
    std::string headline;
    ASSERT_TRUE(tree.waitUntil(pid, [&](const std::vector<AccessibleElement>& shown) {
        bool armed = false;
        for (const auto& e : shown) {
            if (e.role == "label" && e.name.find("wants to control this computer") != std::string::npos) headline = e.name;
            armed |= e.role == "push button" && e.name == "Always Allow This Device" && e.enabled;
        }
        return !headline.empty() && armed;
    }, 30s)) << tree.describe(pid) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(headline, "End-to-end receiver wants to control this computer");
    // The sender's defaults, where its stored answers to devices asking for control would be.
    auto sendersDefaults = [this] {
        std::ostringstream file;
        file << std::ifstream(sender.root() / "config" / "Velkora" / "defaults.json").rdbuf();
        return file.str();
    };
    constexpr const char* kInputPolicies = "receiverInputAuthorization";

    const AccessibleElement always = button("Always Allow This Device");
    desktop.injectedClick(always.centreX(), always.centreY());
    ASSERT_TRUE(sender.waitForLog(kRefusedLine, 20s)) << sender.log();
    EXPECT_EQ(sender.count("inputConsentDebug: promptResolved"), 0u) << sender.log();
    EXPECT_EQ(sendersDefaults().find(kInputPolicies), std::string::npos) << "the made-up click stored a policy\n" << sendersDefaults();
    EXPECT_EQ(receiver.count("receiverInput: grant allowed"), 0u);

    const AccessibleElement session = button("Allow for This Session");
    ASSERT_TRUE(desktop.ownClick(session.centreX(), session.centreY()));
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(sender.count("inputConsentDebug: promptResolved value=allowSession reason=userDecision"), 1u) << sender.log();
    EXPECT_EQ(sendersDefaults().find(kInputPolicies), std::string::npos) << "a grant for the session was stored\n" << sendersDefaults();
    EXPECT_TRUE(shows("push button", "Allow for This Session", false)) << "the answered panel stays up";

    // A place on the scene below and beside the settings window, which the program may have raised over
    // the scene by now, and where that place is in the receiver's picture.
    settings = nestedWindow("Velkora Settings");
    ASSERT_TRUE(settings);
    const int targetX = (settings->x + settings->width + kWidth) / 2, targetY = (settings->y + settings->height + kHeight) / 2;
    ASSERT_LT(settings->x + settings->width, targetX);
    ASSERT_LT(settings->y + settings->height, targetY);
    const Rect picture = fitted(videoArea(*window), kWidth, kHeight);
    // The devices' input is held a moment longer after a panel went (half a second).
    std::this_thread::sleep_for(1s);
    watch.take();
    click(receiverScreen.c, screen->root, picture.x + targetX * picture.width / kWidth, picture.y + targetY * picture.height / kHeight);
    const auto presses = watch.waitFor(1);
    ASSERT_FALSE(presses.empty()) << "the click never reached the sender\n" << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(presses[0].button);
    EXPECT_EQ(presses[0].detail, 1);
    // The picture is scaled into the window: a window pixel covers up to this many of the sender's.
    const int slack = 1 + kWidth / picture.width;
    EXPECT_NEAR(presses[0].x, targetX, slack);
    EXPECT_NEAR(presses[0].y, targetY, slack);
}

// The two programs, unpaired: each side has its own system bus with a stand-in polkit that lets its owner
// approve a pairing, and the receiver's window is published for assistive technology like the sender's.
class UnpairedPrograms : public OwnerPanels {
protected:
    UnpairedPrograms() { pairBeforehand = false; }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OwnerPanels::SetUp());
        ASSERT_TRUE(receiverBus.up());
        for (const auto& bus : {logind.address(), receiverBus.address()}) ASSERT_NO_FATAL_FAILURE(grantOwnerAuthentication(bus));
        moreReceiverEnvironment = {{"DBUS_SYSTEM_BUS_ADDRESS", receiverBus.address()},
                                   {"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                   {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    // The code a program's pairing panel shows ("123 456"), once it shows one.
    std::optional<std::string> shownCode(pid_t pid) const {
        auto code = tree.waitFor(pid, [](const AccessibleElement& e) {
            if (e.role != "label" || e.name.size() != 7 || e.name[3] != ' ') return false;
            return std::all_of(e.name.begin(), e.name.end(), [](char c) { return c == ' ' || std::isdigit(static_cast<unsigned char>(c)); });
        }, 30s);
        return code ? std::optional(code->name) : std::nullopt;
    }
    // A pairing under way: both panels show one code, the receiver's owner confirms with Return on its
    // panel (its default button, "Codes Match") and the sender's owner with a click of their own, once the
    // button takes it; the receiver finishes the pairing. The name the sender paired the receiver under.
    std::string confirmOnBothPanels() {
        const pid_t pid = senderProgram->pid();
        const auto sendersCode = shownCode(pid);
        const auto receiversCode = shownCode(receiverProgram->pid());
        EXPECT_TRUE(sendersCode) << tree.describe(pid) << bothLogs();
        EXPECT_TRUE(receiversCode) << tree.describe(receiverProgram->pid()) << bothLogs();
        if (!sendersCode || !receiversCode) return {};
        EXPECT_EQ(*sendersCode, *receiversCode);
        XConnection receiverKeys(receiverX.display());
        EXPECT_TRUE(receiverKeys.ok());
        const std::optional<Rect> panel = waitForWindow(receiverKeys.c, "Pairing Request");
        EXPECT_TRUE(panel) << receiver.log();
        if (!panel) return {};
        xcb_test_fake_input(receiverKeys.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, receiverKeys.root(),
                            int16_t(panel->x + panel->width / 2), int16_t(panel->y + panel->height / 2), 0);
        typeKey(receiverKeys.c, 36);  // Return
        EXPECT_TRUE(sendersCodesMatchArmed()) << tree.describe(pid);
        ownClick("push button", "Codes Match", "Pairing Request");
        EXPECT_TRUE(receiver.waitForLog("pairDebug: pairing finished success=true", 60s)) << bothLogs();
        auto message = tree.waitFor(pid, [](const AccessibleElement& e) { return e.role == "label" && e.name.rfind("Paired with ", 0) == 0; }, 20s);
        EXPECT_TRUE(message) << tree.describe(pid) << bothLogs();
        return message ? message->name.substr(std::string("Paired with ").size()) : std::string();
    }
    std::string bothLogs() const { return sender.log() + "\n---- receiver\n" + receiver.log(); }
    // The status of the session the Active Display section comes to show as "Mirroring…"; empty when none does.
    std::string waitForMirroring() const {
        std::string status;
        tree.waitUntil(senderProgram->pid(), [&](const std::vector<AccessibleElement>& shown) {
            for (const auto& e : shown)
                if (e.role == "label" && e.name.rfind("Mirroring", 0) == 0) status = e.name;
            return !status.empty();
        }, 60s);
        return status;
    }

    PrivateBus receiverBus{home / "receiver-bus", PrivateBus::Type::system};
};

// The two programs meet on the link between their namespaces: an avahi-daemon on each end of it, on that
// side's own system bus.
class DevicesPageProgram : public UnpairedPrograms {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UnpairedPrograms::SetUp());
        senderAvahi = std::make_unique<PrivateAvahi>(home / "sender-mdns",
                                                     PrivateAvahi::OnLink{net.sender, net.senderLink(), logind.address(), "velkora-sender"});
        ASSERT_TRUE(senderAvahi->up()) << senderAvahi->error();
        receiverAvahi = std::make_unique<PrivateAvahi>(
            home / "receiver-mdns", PrivateAvahi::OnLink{net.receiver, net.receiverLink(), receiverBus.address(), "velkora-receiver"});
        ASSERT_TRUE(receiverAvahi->up()) << receiverAvahi->error();
    }

    std::unique_ptr<PrivateAvahi> senderAvahi, receiverAvahi;
};

// The receiver announced on the link is under Nearby, as found on the local network, with "Pair"; both
// pairing panels show one code, and once both owners confirmed it the sender connects to it in its mode.
// Disconnected, the receiver is a known device nearby; connected with Mirror, its row reads "Mirroring"
// while the receiver's window shows the sender's screen; "Disconnect" ends it, and forgotten, the receiver,
// still announcing itself, is back under Nearby with "Pair".
TEST_F(DevicesPageProgram, APairedReceiverConnectsWithMirrorDisconnectsAndForgottenIsNearbyAgain) {
    constexpr int kWidth = 1024, kHeight = 700;  // the nested desktop's screen
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady pairing port=9002", 30s)) << receiver.log();
    // No privacy shield over the screen: it would lie over the settings window the owner clicks.
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("push button", "Pair")) << tree.describe(pid) << bothLogs();
    EXPECT_TRUE(shows("label", "No known devices"));
    // Found over the link between the namespaces, a veth pair, which is no wireless port: its row names the
    // local network beside the receiver's name, and claims no Wi-Fi.
    EXPECT_TRUE(tree.waitUntil(pid, [](const windowelements::Elements& w) {
        const bool named = std::any_of(w.begin(), w.end(), [&](const AccessibleElement& e) {
            return e.role == "label" && !e.name.empty() && e.name != "Local Network" && windowelements::beside(w, e.name, "Local Network");
        });
        return named && !windowelements::has(w, "label", "Wi-Fi");
    })) << tree.describe(pid);

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Pair"));
    // A pairing started here goes on to connect in the sender's mode; the device is known at once.
    const std::string name = confirmOnBothPanels();
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(waitForMirroring().empty()) << tree.describe(pid) << bothLogs();
    EXPECT_TRUE(shows("push button", "Pair", false)) << "a paired device is no longer offered to pair";
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Disconnect"));
    ASSERT_TRUE(shows("label", "No active display")) << tree.describe(pid) << bothLogs();
    ASSERT_TRUE(shows("label", "Paired \u00b7 Nearby")) << tree.describe(pid) << bothLogs();

    // Connect's menu, opened at its arrow, then Mirror.
    auto connect = tree.waitFor(pid, "push button", "Connect to " + name);
    ASSERT_TRUE(connect) << tree.describe(pid);
    ASSERT_TRUE(desktop.ownClick(connect->x + connect->width - 5, connect->centreY()));
    ASSERT_NO_FATAL_FAILURE(ownClick("menu item", "Connect with Mirror"));
    ASSERT_FALSE(waitForMirroring().empty()) << tree.describe(pid) << bothLogs();
    EXPECT_TRUE(shows("label", "No active display", false));
    {
        // A scene over the sender's whole screen, shown in the receiver's window; gone before the owner clicks again.
        TestScene scene(desktop.display(), 0, 0, kWidth, kHeight, kSceneRate);
        ASSERT_TRUE(scene.ok());
        streamed = Rect{0, 0, kWidth, kHeight};
        auto window = waitForPicture();
        ASSERT_TRUE(window) << bothLogs();
        ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
    }

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Disconnect"));
    EXPECT_TRUE(shows("label", "No active display")) << tree.describe(pid) << bothLogs();
    ASSERT_TRUE(shows("label", "Paired \u00b7 Nearby")) << tree.describe(pid) << bothLogs();

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget\u2026"));
    EXPECT_TRUE(shows("label", "Forget " + name + "?")) << tree.describe(pid);
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget Device"));
    EXPECT_TRUE(shows("label", "No known devices")) << tree.describe(pid) << sender.log();
    EXPECT_TRUE(shows("label", "Paired \u00b7 Nearby", false));
    EXPECT_TRUE(shows("push button", "Pair")) << "the receiver still announces itself\n" << tree.describe(pid) << sender.log();
}

// The receiving computer's own settings window, opened from This Computer as a Display: its Devices page
// lists the sender announced on the link under Nearby Computers with "Pair"; both pairing panels show one
// code, and confirmed on both the sender is paired and connects (its row reads "Connected"); disconnected,
// it is a paired computer nearby that can be woken and connected, its connection requests left to the
// default. Forgotten, its pin and rows go at once, and the sender, still announcing
// itself, is nearby again.
TEST_F(DevicesPageProgram, TheReceiversDevicesPagePairsWithTheSenderNearbyAndForgottenListsItNearbyAgain) {
    using windowelements::beside, windowelements::control, windowelements::Elements, windowelements::find, windowelements::has,
        windowelements::inWindow;
    constexpr const char* kWindow = "Velkora Receiver Settings";
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady pairing port=9002", 30s)) << receiver.log();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    const pid_t pid = receiverProgram->pid();
    auto describe = [&] { return tree.describe(pid) + "\n---- both\n" + bothLogs(); };
    auto inReceiverWindow = [&](const std::function<bool(const Elements&)>& holds) {
        return tree.waitUntil(pid, [&](const Elements& shown) { return holds(inWindow(shown, kWindow)); }, 30s);
    };
    // A click on what `pick` finds in the window titled `title`, through the receiver's own server, once the
    // window titled `onTop` (`title` unless given: an alert's elements are listed in the window it is over)
    // is on the screen there.
    std::string onTopSeen;
    auto clickIn = [&](const std::string& title, const std::function<std::optional<AccessibleElement>(const Elements&)>& pick,
                       const std::string& onTop = {}) {
        std::optional<AccessibleElement> target;
        if (!tree.waitUntil(pid, [&](const Elements& shown) { return bool(target = pick(inWindow(shown, title))); }, 30s)) return false;
        const std::string expected = onTop.empty() ? title : onTop;
        onTopSeen = waitForOnTopAt(receiverScreen.c, target->centreX(), target->centreY(), expected);
        if (onTopSeen != expected) return false;
        click(receiverScreen.c, receiverScreen.root(), target->centreX(), target->centreY());
        return true;
    };
    ASSERT_TRUE(clickIn("Velkora Settings", [](const Elements& w) { return find(w, "list item", "This Computer as a Display"); })) << describe();
    ASSERT_TRUE(clickIn("Velkora Settings", [](const Elements& w) { return control(w, "Receiver Settings\u2026"); })) << describe();
    ASSERT_TRUE(tree.waitFor(pid, "frame", kWindow)) << describe();
    // The two settings windows one beside the other, the receiver's on the right.
    for (const auto& [title, x] : {std::pair{"Velkora Settings", 0}, std::pair{kWindow, 900}}) {
        auto window = findWindow(receiverScreen.c, title);
        ASSERT_TRUE(window) << title;
        const uint32_t at[] = {uint32_t(x), 0};
        xcb_configure_window(receiverScreen.c, window->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
        waitForServer(receiverScreen.c);
    }
    ASSERT_TRUE(clickIn(kWindow, [](const Elements& w) { return find(w, "list item", "Devices"); })) << describe();
    ASSERT_TRUE(inReceiverWindow([](const Elements& w) {
        return has(w, "label", "Nearby") && control(w, "Pair") && has(w, "label", "No paired computers");
    })) << describe();

    // The sender has found the receiver too: paired from either side, it goes on to connect to it.
    ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("push button", "Pair")) << tree.describe(senderProgram->pid()) << bothLogs();

    ASSERT_TRUE(clickIn(kWindow, [](const Elements& w) { return control(w, "Pair"); })) << describe();
    confirmOnBothPanels();
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(waitForMirroring().empty()) << tree.describe(senderProgram->pid()) << bothLogs();
    EXPECT_TRUE(inReceiverWindow([](const Elements& w) {
        return has(w, "label", "Connected") && !control(w, "Connect") && !control(w, "Pair");
    })) << describe();
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Disconnect"));
    ASSERT_TRUE(shows("label", "No active display")) << tree.describe(senderProgram->pid()) << bothLogs();
    std::string name;
    ASSERT_TRUE(inReceiverWindow([&](const Elements& w) {
        // The sender's row: its name with its status beside it.
        for (const auto& e : w)
            if (e.role == "label" && !e.name.empty() && beside(w, e.name, "Paired \u00B7 Nearby")) name = e.name;
        const long requests = std::count_if(w.begin(), w.end(), [](const auto& e) { return e.role == "combo box" && e.name == "Default"; });
        // The session brought the sender's wake data, with its link's broadcast address.
        return !name.empty() && control(w, "Wake & Connect") && requests == 1 && has(w, "label", "Connection Requests") &&
               control(w, "Forget\u2026") && !control(w, "Pair") && has(w, "label", "No unpaired computers nearby");
    })) << describe();
    // The pin is in the receiver's trust store (the role is shared: the sender role's store).
    auto pinned = [&] {
        JsonDefaultsStore defaults(receiver.root() / "config" / "Velkora" / "defaults.json");
        FileKeychain keychain(receiver.root() / "data" / "Velkora" / "keychain");
        return TrustStore(TrustStore::Namespace::sender(), keychain, defaults).pinnedPeers();
    };
    EXPECT_EQ(pinned().size(), 1u);

    ASSERT_TRUE(clickIn(kWindow, [](const Elements& w) { return control(w, "Forget\u2026"); })) << describe();
    ASSERT_TRUE(inReceiverWindow([&](const Elements& w) { return has(w, "label", "Forget \u201C" + name + "\u201D?"); })) << describe();
    ASSERT_TRUE(clickIn(kWindow, [](const Elements& w) { return control(w, "Forget"); }, "Forget \u201C" + name + "\u201D?"))
        << "on top: " << onTopSeen << "\n" << describe();
    EXPECT_TRUE(inReceiverWindow([&](const Elements& w) {
        return has(w, "label", "No paired computers") && !has(w, "label", "Paired \u00B7 Nearby") && !control(w, "Wake & Connect") &&
               has(w, "label", "Nearby") && control(w, "Pair");
    })) << "the sender still announces itself\n" << describe();
    EXPECT_TRUE(pinned().empty());
}

// A device outside the local network pairs through Pair over Remote, played by the driver from the
// receiver's network with the receiver role's folders: while its attempt waits for the owner the section
// reads "Pairing in progress…"; once the owner confirmed with their own click the device is known, and
// the window has closed behind the success.
class RemotePairingProgram : public OwnerPanels {
protected:
    RemotePairingProgram() { pairBeforehand = false; }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OwnerPanels::SetUp());
        ASSERT_NO_FATAL_FAILURE(grantOwnerAuthentication(logind.address()));
    }
};

TEST_F(RemotePairingProgram, ADeviceThatPairsOverRemoteIsKnownOnceTheOwnerConfirmsAndThePortIsClosedAfter) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("label", "No known devices")) << tree.describe(pid);
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Open Pair over Remote"));
    ASSERT_TRUE(shows("label", "Pair over Remote is on. Enter this computer's Tailscale address on the other device."))
        << tree.describe(pid) << sender.log();

    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "remote-pair", net.senderAddress,
                         receiver.root().string()},
                        receiver.environment());
    ASSERT_TRUE(shows("label", "Pairing in progress\u2026")) << tree.describe(pid) << sender.log() << "\n---- device\n" << device.output();
    EXPECT_TRUE(shows("push button", "Turn Off"));
    ASSERT_TRUE(sendersCodesMatchArmed()) << tree.describe(pid);
    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Codes Match"));
    device.waitForOutput(std::string(1, '\0'), 60s);  // text it never prints: reads to the end of its output
    const auto status = device.waitForExit(30s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << device.output() << "\n" << sender.log();
    // The sender pinned the device under the install identifier of the folders it paired with.
    EXPECT_TRUE(sender.waitForLog("deviceUI: knownPeer added peerID=" + std::string(kReceiverID).substr(0, 8), 10s)) << sender.log();

    EXPECT_TRUE(shows("label", "End-to-end remote device")) << tree.describe(pid) << sender.log();
    EXPECT_TRUE(shows("label", "No known devices", false));
    EXPECT_TRUE(shows("push button", "Open Pair over Remote")) << "the window closes after a pairing\n" << tree.describe(pid);
    EXPECT_FALSE(reaches9004());
}

// A device on a USB cable, unpaired: a fake multiplexer in the sender's namespace whose device ports 9001
// and 9002 lead to the receiver's, in the receiver's namespace. Nothing is announced on the link, so the
// cable is the only way the sender finds the receiver.
class CablePairingProgram : public UnpairedPrograms {
protected:
    static constexpr const char* kCableUDID = "00008110-000C1D2E3F40A01E";
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UnpairedPrograms::SetUp());
        moreSenderEnvironment["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + service.path().string();
        service.tunnelInNamespace(net.receiver);
    }
    FakeUsbmuxd service{home / "usbmuxd"};
};

// The device is under Nearby with "USB" and "Connect" while it pairs over the cable, with one code on
// both panels; paired and connected from Known Devices, its session runs over the cable.
TEST_F(CablePairingProgram, AnUnpairedDeviceOnTheCableIsNearbyPairsOverTheCableAndConnectsOnIt) {
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_TRUE(receiver.waitForLog("reconnectDebug: listenerReady pairing port=9002", 30s)) << receiver.log();
    service.attach(3, kCableUDID, {{9001, 9001}, {9002, 9002}}, "USB", "Tablet");
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    const pid_t pid = senderProgram->pid();
    ASSERT_TRUE(tree.waitFor(pid, "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(tree.waitUntil(pid, [](const std::vector<AccessibleElement>& shown) {
        auto has = [&](const char* role, const char* name) {
            return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == role && e.name == name; });
        };
        return has("label", "Tablet") && has("label", "USB") && has("push button", "Connect");
    }, 30s)) << tree.describe(pid) << bothLogs();

    // The pairing over the cable has started by itself, once for the device's attachment. Confirmed on
    // both sides, the device is known and reachable; it has never connected, so it waits for Connect.
    const std::string name = confirmOnBothPanels();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(shows("label", "Paired \u00b7 Nearby")) << tree.describe(pid) << bothLogs();
    auto connect = tree.waitFor(pid, "push button", "Connect to " + name);
    ASSERT_TRUE(connect) << tree.describe(pid);
    ASSERT_TRUE(desktop.ownClick(connect->x + 8, connect->centreY()));  // its main part, in the sender's mode
    const std::string status = waitForMirroring();
    ASSERT_FALSE(status.empty()) << tree.describe(pid) << bothLogs();
    EXPECT_NE(status.find("\u00b7 USB"), std::string::npos) << status;
    EXPECT_TRUE(shows("push button", "Connect", false)) << "a paired device is no longer offered under Nearby";
    // The receiver sees the session come from its own loopback address, over the cable.
    ASSERT_TRUE(receiver.waitForLog("connection path from 127.0.0.1:", 20s)) << receiver.log();
    const std::string receiverLog = receiver.log();
    const auto path = receiverLog.find("connection path from 127.0.0.1:");
    EXPECT_NE(receiverLog.substr(path, receiverLog.find('\n', path) - path).find("route=USB"), std::string::npos) << receiverLog;
    EXPECT_NE(sender.log().find("route=usb"), std::string::npos) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
