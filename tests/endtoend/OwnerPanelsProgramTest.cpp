// The owner's panels of the real sender program, on a desktop that tells the owner's own pointer from
// made-up input: the sender runs on Xephyr inside an Xvfb, its owner allows no session by itself, and the
// paired receiver (a second real program) asks to be dialled back. The "Display Request" panel answers
// only clicks that came through the outer server; clicks made up on the sender's own server, and a screen
// reader's press, are refused and grant nothing. So does "Control Request", when the receiver asks to control the sender's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "PopUpChoice.h"
#include "ReceiverDesktop.h"
#include "ScreenInputWatch.h"
#include "SettingsProgram.h"
#include "support/NestedXServer.h"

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

    // A click by the owner's own pointer on the first shown element of `role` named `name`.
    void ownClick(const std::string& role, const std::string& name) {
        auto found = tree.waitFor(senderProgram->pid(), role, name);
        ASSERT_TRUE(found) << role << " " << name << "\n" << tree.describe(senderProgram->pid());
        ASSERT_TRUE(desktop.ownClick(found->centreX(), found->centreY()));
    }
    bool shows(const std::string& role, const std::string& name, bool shown = true) {
        return tree.waitUntil(senderProgram->pid(), [&](const std::vector<AccessibleElement>& all) {
            const bool found = std::any_of(all.begin(), all.end(), [&](const auto& e) { return e.role == role && e.name == name; });
            return found == shown;
        });
    }

    NestedXServer desktop{1024, 700};
    AccessibleTree tree{AccessibilityDesktop::shared().address()};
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
    EXPECT_TRUE(receiver.waitForLog("sessionInvite: withdrawn by Mac id=", 20s)) << receiver.log();
    EXPECT_EQ(sender.count(kAdmittedLine), 0u);
}

// The paired receiver is listed on the Devices page while it is away; Forget asks first, Cancel keeps it,
// and Forget Device removes its row and its pin.
TEST_F(OwnerPanels, TheDevicesPageForgetsAPairedDeviceOnlyOnceTheOwnerConfirms) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(tree.waitFor(senderProgram->pid(), "frame", "Velkora Settings")) << sender.log();
    ASSERT_NO_FATAL_FAILURE(ownClick("list item", "Devices"));
    ASSERT_TRUE(shows("label", "Paired \u00b7 Offline")) << tree.describe(senderProgram->pid());
    ASSERT_TRUE(shows("label", "No devices found \u2014 plug one in via USB, or open the Velkora app on a device on this Wi-Fi network."));

    ASSERT_NO_FATAL_FAILURE(ownClick("push button", "Forget\u2026"));
    ASSERT_TRUE(shows("push button", "Forget Device")) << tree.describe(senderProgram->pid());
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
    auto reaches9004 = [this] {
        return shell("ip netns exec " + net.sender + " bash -c 'exec 3<>/dev/tcp/" + net.senderAddress + "/9004' 2>/dev/null") == 0;
    };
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
    fs::remove_all(receiver.root() / "data");
    fs::create_directories(receiver.root() / "data");
    fs::permissions(receiver.root() / "data", fs::perms::owner_all);
    receiver.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                           kNewReceiverID + "\"}");
    auto paired = runDriver(net.receiver, {"pair", sender.root().string(), receiver.root().string()}, driver.environment());
    ASSERT_TRUE(paired.ok) << paired.output;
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
    ASSERT_TRUE(sender.waitForLog("trustDebug: clean up ignored: it didn't come from this Mac's own input", 20s)) << sender.log();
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
TEST_F(OwnerPanels, OnlyTheOwnersClickGrantsControlAndTheReceiversClicksThenReachTheScreen) {
    constexpr int kWidth = 1024, kHeight = 700;  // the nested desktop's screen
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    // No privacy shield over the screen: it would cover the scene the receiver's clicks should land on.
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.remote": false)"));
    XConnection inner(desktop.display());
    ASSERT_TRUE(inner.ok());
    std::optional<Rect> settings;
    for (int i = 0; i < 600 && !settings; ++i) {
        settings = findWindow(inner.c, "Velkora Settings");
        if (!settings) std::this_thread::sleep_for(50ms);
    }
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
    settings = findWindow(inner.c, "Velkora Settings");
    ASSERT_TRUE(settings);
    const int targetX = (settings->x + settings->width + kWidth) / 2, targetY = (settings->y + settings->height + kHeight) / 2;
    ASSERT_LT(settings->x + settings->width, targetX);
    ASSERT_LT(settings->y + settings->height, targetY);
    const Rect picture = fitted(videoArea(*window), kWidth, kHeight);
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

}  // namespace
}  // namespace velkora::testing
