// The receiver's own pages (under This Computer as a Display in its settings window) while a real sender
// streams to it: read as a screen reader reads them and used with the pointer and keyboard at the
// receiver's screen. The Overview shows the stream and ends it and the clipboard's sync with the sender,
// Extend chosen on the Displays page brings
// the sender's new display into the window (with the test pattern its owner keeps on, again after another
// Extend shape was picked there), Mirror chosen there behind the sender's locked screen keeps
// the control the Extend session held, and the System page's name reaches the local link through a
// private avahi-daemon while its overlay switch shows in the video window.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "EndToEndFixture.h"
#include "OwnerPanelRefusal.h"
#include "PopUpChoice.h"
#include "TestPatternPicture.h"
#include "ReceiverDesktop.h"
#include "support/AccessibilityDesktop.h"
#include "support/FreshNamespace.h"
#include "support/AccessibleTree.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {
namespace {

using Elements = std::vector<AccessibleElement>;

// Whether a row titled `title` shows an element of `role` named `value` beside its title (a value row's
// two labels, or a pop-up read by the choice it shows). A section may carry its row's title as well.
std::optional<AccessibleElement> elementBeside(const Elements& shown, const std::string& title, const std::string& role,
                                               const std::string& value) {
    for (const auto& label : shown) {
        if (label.role != "label" || label.name != title) continue;
        for (const auto& e : shown)
            if (e.role == role && e.name == value && e.x > label.x && std::abs(e.centreY() - label.centreY()) < label.height) return e;
    }
    return std::nullopt;
}
bool besideTitle(const Elements& shown, const std::string& title, const std::string& role, const std::string& value) {
    return elementBeside(shown, title, role, value).has_value();
}
bool has(const Elements& shown, const std::string& role, const std::string& name) {
    return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == role && e.name == name; });
}

// Places a top-level window, as a person drags it on a desktop without a window manager.
void place(xcb_connection_t* c, xcb_window_t window, int x, int y, std::optional<std::pair<int, int>> size = std::nullopt) {
    std::vector<uint32_t> values{uint32_t(x), uint32_t(y)};
    uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    if (size) {
        values.push_back(uint32_t(size->first));
        values.push_back(uint32_t(size->second));
        mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    }
    xcb_configure_window(c, window, mask, values.data());
    waitForServer(c);
}

constexpr int kReceiverHeight = 1200;  // the fixture's receiver screen, 1920 wide

class ReceiverPages : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EndToEnd::SetUp());
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
        moreReceiverEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                                   {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    }

    pid_t pid() const { return receiverProgram->pid(); }
    bool waitUntil(const std::function<bool(const Elements&)>& holds, std::chrono::milliseconds limit = 20s) const {
        return tree.waitUntil(pid(), holds, limit);
    }
    std::string describe() const { return tree.describe(pid()) + "\n---- receiver\n" + receiver.log(); }

    // The settings window the receiver opened at its start (no tray here) down the left of the screen, and
    // the video window, once the stream shows, beside it: nothing of one covers the other.
    void arrangeWindows() {
        ASSERT_TRUE(tree.waitFor(pid(), "frame", "Velkora Settings")) << describe();
        auto settings = findWindow(receiverScreen.c, "Velkora Settings");
        ASSERT_TRUE(settings);
        place(receiverScreen.c, settings->window, 0, 0, std::pair{840, kReceiverHeight});
        std::optional<Rect> video;
        for (int i = 0; i < 600 && !video; ++i) {
            video = findWindow(receiverScreen.c, "Velkora");
            if (!video) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(video) << "no video window\n" << describe();
        place(receiverScreen.c, video->window, 900, 0);
        ASSERT_TRUE(waitUntil([&](const Elements&) {
            auto now = findWindow(receiverScreen.c, "Velkora");
            return now && now->x == 900 && now->y == 0;
        })) << "the video window stayed where it was";
    }

    void clickOn(const std::string& role, const std::string& name) {
        auto found = tree.waitFor(pid(), role, name);
        ASSERT_TRUE(found) << role << " " << name << "\n" << describe();
        click(receiverScreen.c, receiverScreen.root(), found->centreX(), found->centreY());
    }
    // On the receiver's own settings window (opened from its settings window's This Computer as a
    // Display), the Devices page's Connect with Mirror for the one paired sender, whose row reads
    // `rowStatus`.
    void connectWithMirrorOnTheDevicesPage(const std::string& rowStatus) {
        ASSERT_TRUE(tree.waitFor(pid(), "frame", "Velkora Settings")) << describe();
        ASSERT_NO_FATAL_FAILURE(clickOn("list item", "This Computer as a Display"));
        ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Receiver Settings\u2026"));
        ASSERT_TRUE(tree.waitFor(pid(), "frame", "Velkora Receiver Settings")) << describe();
        // Both settings windows down the left of the screen, one above the other, where the video window
        // will not be.
        for (const auto& [title, y] : {std::pair{"Velkora Receiver Settings", 0}, std::pair{"Velkora Settings", 600}}) {
            auto window = findWindow(receiverScreen.c, title);
            ASSERT_TRUE(window) << title;
            place(receiverScreen.c, window->window, 0, y);
        }
        // Its pages' names are the sender window's too: its own rows are the ones listed after its frame.
        std::optional<AccessibleElement> devices;
        ASSERT_TRUE(waitUntil([&](const Elements& shown) {
            auto frame = std::find_if(shown.begin(), shown.end(), [](const auto& e) { return e.role == "frame" && e.name == "Velkora Receiver Settings"; });
            auto row = std::find_if(frame, shown.end(), [](const auto& e) { return e.role == "list item" && e.name == "Devices" && e.showing; });
            if (row != shown.end()) devices = *row;
            return devices.has_value();
        })) << describe();
        click(receiverScreen.c, receiverScreen.root(), devices->centreX(), devices->centreY());
        std::optional<AccessibleElement> connect;
        ASSERT_TRUE(waitUntil([&](const Elements& shown) {
            for (const auto& e : shown)
                if (e.role.find("button") != std::string::npos && e.name == "Connect" && e.showing) connect = e;
            return connect && has(shown, "label", rowStatus);
        })) << describe();
        // The menu opens from the button's arrow, at its trailing edge.
        click(receiverScreen.c, receiverScreen.root(), connect->x + connect->width - 4, connect->centreY());
        ASSERT_NO_FATAL_FAILURE(clickOn("menu item", "Connect with Mirror"));
    }
    // Opens This Computer as a Display and picks the receiver's page `downs` rows below Overview from its
    // pop-up.
    void openReceiverPage(int downs) {
        ASSERT_NO_FATAL_FAILURE(clickOn("list item", "This Computer as a Display"));
        ASSERT_TRUE(waitUntil([](const Elements& shown) { return besideTitle(shown, "Receiver Page", "combo box", "Overview"); }))
            << describe();
        if (downs == 0) return;
        ASSERT_NO_FATAL_FAILURE(choose("Receiver Page", "Overview", downs));
    }
    // Opens the pop-up titled `title` that shows `current` and moves `downs` rows down its list.
    void choose(const std::string& title, const std::string& current, int downs) {
        ASSERT_NO_FATAL_FAILURE(chooseIn(pid(), receiverScreen, title, current, downs));
    }
    // As `choose`, in the program `program` on `screen`; a negative `downs` moves up.
    void chooseIn(pid_t program, const XConnection& screen, const std::string& title, const std::string& current, int downs) {
        std::optional<AccessibleElement> box;
        ASSERT_TRUE(tree.waitUntil(program, [&](const Elements& shown) {
            return bool(box = elementBeside(shown, title, "combo box", current));
        }, 20s)) << title << "\n" << tree.describe(program);
        click(screen.c, screen.root(), box->centreX(), box->centreY());
        std::optional<Rect> popup;
        for (int i = 0; i < 400 && !popup; ++i) {
            popup = findPopup(screen.c, 20);
            if (!popup) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(popup) << "the pop-up's list did not show";
        for (int i = 0; i < std::abs(downs); ++i) typeKey(screen.c, downs > 0 ? kKeyDown : kKeyUp);
        typeKey(screen.c, kKeyReturn);
    }

    nlohmann::json receiversDefaults() const {
        std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    AccessibleTree tree{AccessibilityDesktop::shared().address()};
};

TEST_F(ReceiverPages, TheOverviewShowsTheMirroredStreamAndDisconnectEndsIt) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(0));
    ASSERT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "label", "Current Stream") && besideTitle(shown, "Resolution", "label", "960 \u00D7 540") &&
               besideTitle(shown, "Video", "label", "On") && besideTitle(shown, "Display Mode", "label", "Mirror") &&
               has(shown, "push button", "Disconnect") && !has(shown, "check box", "How to Connect");
    }, 30s)) << describe();

    ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Disconnect"));
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "check box", "How to Connect") && has(shown, "label", "Not Connected") &&
               !has(shown, "label", "Current Stream") && !has(shown, "push button", "Disconnect");
    }, 30s)) << describe() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(sender.waitForLog("closed by the receiver \u2014 ending", 20s)) << sender.log();
    for (int i = 0; i < 200 && findWindow(receiverScreen.c, "Velkora"); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(findWindow(receiverScreen.c, "Velkora")) << "the video window stayed open";
    // Ended, not dropped: the sender does not dial again.
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(has(tree.elements(pid()), "check box", "How to Connect")) << describe();
    EXPECT_EQ(receiver.count("reconnectDebug: authenticated generation="), 1u) << receiver.log();
}

// The kind of connection while the stream runs, over either transport: the Overview's Active Connection
// row reads "LAN" (the two computers share one link), and its status what it receives, "Receiving 960×540".
class ReceiverPagesOverEitherTransport : public ReceiverPages, public ::testing::WithParamInterface<Road> {};

TEST_P(ReceiverPagesOverEitherTransport, TheOverviewNamesTheConnectionsKindWhileStreaming) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror", GetParam().senderDefaults));
    EXPECT_TRUE(sender.waitForLog(std::string("connectDebug: protocol=") + GetParam().protocol + " peer=", 1s)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(0));
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "label", "Current Stream") &&
               besideTitle(shown, "Status", "label", "Receiving " + std::to_string(kSenderWidth) + "\u00d7" + std::to_string(kSenderHeight)) &&
               besideTitle(shown, "Active Connection", "label", "LAN");
    }, 30s)) << describe();
    EXPECT_TRUE(receiver.waitForLog("route=LAN label=LAN", 1s)) << receiver.log();
}

INSTANTIATE_TEST_SUITE_P(Transports, ReceiverPagesOverEitherTransport, ::testing::ValuesIn(bothRoads()), roadName);

// With the clipboard on in both programs and the sender's owner letting this receiver use it always, the
// receiver's Overview says that sync is on and allowed always; a file copied on the sender is then named
// there as waiting on the other computer.
TEST_F(ReceiverPages, TheOverviewShowsTheClipboardAllowedAlwaysAndAFileCopiedOnTheSender) {
    ASSERT_NO_FATAL_FAILURE(connectSharingClipboard());
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(0));
    ASSERT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "label", "Clipboard") && besideTitle(shown, "Clipboard Sync", "label", "On") &&
               besideTitle(shown, "Allowed", "label", "Always") &&
               besideTitle(shown, "Clipboard Access on the Other Computer", "label", "Allowed") &&
               !has(shown, "label", "Files on the Other Computer");
    }, 30s)) << describe() << "\n---- sender\n" << sender.log();

    const fs::path report = sender.root() / "report.txt";
    std::ofstream(report) << "numbers";
    const fs::path list = home / "uri-list";
    std::ofstream(list) << "file://" << report.string() << "\n";
    ChildProcess copying({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i", list.string()},
                         {{"DISPLAY", senderX.display()}}, false);
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        return besideTitle(shown, "Files on the Other Computer", "label", "report.txt");
    }, 30s)) << describe() << "\n---- sender\n" << sender.log();
}

// The clipboard switched on while mirroring, on the Clipboard page of the receiver's settings window: the
// receiver joins the sender's clipboard at once and the sender's owner is asked in its "Clipboard Request"
// panel; switched off again, the receiver leaves and the question goes with it. No restart either way.
TEST_F(ReceiverPages, ClipboardSwitchedOnWhileMirroringAsksTheSendersOwnerAndOffTakesTheQuestionBack) {
    senderQtPlatform = "xcb";
    ASSERT_NO_FATAL_FAILURE(connect("mirror", R"("clipboard.enabled": true, "privacyShield.remote": false)"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(clickOn("list item", "Clipboard"));
    std::optional<AccessibleElement> toggle;
    ASSERT_TRUE(waitUntil([&](const Elements& shown) {
        for (const auto& e : shown)
            if (e.role == "check box" && e.name == "Unified Clipboard") toggle = e;
        return toggle && !toggle->checked;
    })) << describe();
    EXPECT_FALSE(findWindow(senderScreen.c, "Clipboard Request")) << "asked before the receiver joined";

    click(receiverScreen.c, receiverScreen.root(), toggle->centreX(), toggle->centreY());
    EXPECT_TRUE(waitForPanel(senderScreen, "Clipboard Request")) << describe() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(receiversDefaults().value("clipboard.enabled", false)) << receiversDefaults().dump();

    click(receiverScreen.c, receiverScreen.root(), toggle->centreX(), toggle->centreY());
    bool gone = false;
    for (int i = 0; i < 400 && !(gone = !findWindow(senderScreen.c, "Clipboard Request")); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(gone) << "the owner is still asked after the receiver left\n" << describe() << "\n---- sender\n" << sender.log();
    EXPECT_FALSE(receiversDefaults().value("clipboard.enabled", true)) << receiversDefaults().dump();
}

// On the sender's page of the device, an Extend session moved to Mirror: the session restarts in Mirror,
// the receiver's Overview says so, and the choice is stored as the device's own.
TEST_F(ReceiverPages, MirrorChosenOnTheSendersDevicePageMovesTheExtendSessionAndTheReceiverReportsMirror) {
    senderQtPlatform = "xcb";
    moreSenderEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                             {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    // No privacy shield over the sender's screen: it would lie over the settings window the test clicks.
    ASSERT_NO_FATAL_FAILURE(connect("extend", R"("privacyShield.remote": false)"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(0));
    ASSERT_TRUE(waitUntil([](const Elements& shown) { return besideTitle(shown, "Display Mode", "label", "Extend"); }, 30s)) << describe();

    const pid_t senderPid = senderProgram->pid();
    auto describeSender = [&] { return tree.describe(senderPid) + "\n---- sender\n" + sender.log(); };
    auto devices = tree.waitFor(senderPid, "list item", "Devices");
    ASSERT_TRUE(devices) << describeSender();
    click(senderScreen.c, senderScreen.root(), devices->centreX(), devices->centreY());
    // The session's rows change under the pointer while it streams: a click the redraw swallowed is made again.
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        auto gear = tree.waitFor(senderPid, [](const AccessibleElement& e) {
            return e.role == "push button" && e.name.rfind("Settings for ", 0) == 0;
        });
        ASSERT_TRUE(gear) << describeSender();
        click(senderScreen.c, senderScreen.root(), gear->centreX(), gear->centreY());
        opened = tree.waitUntil(senderPid, [](const Elements& shown) { return has(shown, "push button", "Back to Devices"); }, 3s);
    }
    ASSERT_TRUE(opened) << describeSender();
    const size_t sessions = receiver.count("reconnectDebug: authenticated generation=");
    ASSERT_TRUE(choosePopUpItem(tree, senderPid, senderScreen.c, senderScreen.root(), "Computer Default (Extend)", "Mirror", [&] {
        auto box = tree.waitFor(senderPid, "combo box", "Computer Default (Extend)");
        ASSERT_TRUE(box) << describeSender();
        click(senderScreen.c, senderScreen.root(), box->centreX(), box->centreY());
    })) << describeSender();

    ASSERT_TRUE(receiver.waitForLog("reconnectDebug: authenticated generation=", 60s, sessions + 1))
        << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(waitUntil([](const Elements& shown) { return besideTitle(shown, "Display Mode", "label", "Mirror"); }, 30s)) << describe();
    EXPECT_TRUE(tree.waitUntil(senderPid, [](const Elements& shown) {
        return has(shown, "label", "Mirror (this device's choice) \u00b7 Automatic display") && has(shown, "label", "Mirror Display");
    }, 30s)) << describeSender();
    // Stored once the capture runs in Mirror.
    nlohmann::json stored;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        stored = nlohmann::json::parse(in, nullptr, false);
        if (stored.is_object() && stored.value("displayMode." + std::string(kReceiverID), nlohmann::json::object()).value("mode", "") == "mirror")
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("displayMode." + std::string(kReceiverID), nlohmann::json::object()).value("mode", ""), "mirror") << stored.dump();
}

// Extend chosen on the Displays page while mirroring: the sender adds a display and confirms, and the
// window shows what that display shows.
TEST_F(ReceiverPages, ExtendChosenOnTheDisplaysPageShowsTheSendersNewDisplayInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(1));
    auto modeShown = [](const std::string& mode) {
        return [=](const Elements& shown) {
            auto box = elementBeside(shown, "Display Mode", "combo box", mode);
            return box && box->enabled && !has(shown, "label", "Switching to Extend\u2026");
        };
    };
    ASSERT_TRUE(waitUntil(modeShown("Mirror"), 30s)) << describe();
    ASSERT_NO_FATAL_FAILURE(choose("Display Mode", "Mirror", 1));

    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 2)) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NE(sender.log().find("mode extend", sender.log().rfind("capture started: ")), std::string::npos) << sender.log();
    EXPECT_TRUE(waitUntil(modeShown("Extend"), 30s)) << describe();
    // The display the sender added, as its X server lists it (its stream may be scaled down from it).
    auto added = addedDisplay(senderX.display());
    ASSERT_TRUE(added) << "the sender's X server lists no added display";
    streamed = *added;
    TestScene scene(senderX.display(), streamed.x, streamed.y, streamed.width, streamed.height, kSceneRate);
    ASSERT_TRUE(scene.ok());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << "the window never showed the new display\n" << describe() << "\n---- sender\n" << sender.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));
    expectPictureMatchesTheScreen(scene, *window);
}

// The owner keeps the test pattern on: the display Extend adds shows it, and so does the display again
// once the receiver's owner picks another Extend shape on the Displays page, filling it at its new size.
class ReceiverPagesWithTestPattern : public ReceiverPages {
protected:
    // The sender's display ID in its last "capture started: <w>x<h> display <id> generation ..." line.
    std::string capturedDisplay() const {
        const std::string log = sender.log();
        const size_t at = log.find(" display ", log.rfind("capture started: "));
        return log.substr(at + 9, log.find(' ', at + 9) - at - 9);
    }
    // The receiver's window shows the pattern filling the picture of the sender's added display, and of two
    // pictures half a second apart the second has the square elsewhere.
    void expectTheMovingPatternShown() {
        auto added = addedDisplay(senderX.display());
        ASSERT_TRUE(added) << "the sender's X server lists no added display";
        streamed = *added;
        expectMovingTestPattern([this]() -> std::optional<Image> {
            auto window = findWindow(receiverScreen.c, "Velkora");
            return window ? shownPicture(*window) : std::nullopt;
        }, [this] { return describe() + "\n---- sender\n" + sender.log(); });
    }
};

TEST_F(ReceiverPagesWithTestPattern, TheAddedDisplayShowsTheMovingPatternAgainAfterTheShapeChanged) {
    senderQtPlatform = "xcb";  // the pattern is a window on the sender's own screen
    ASSERT_NO_FATAL_FAILURE(connect("extend", R"("testPattern": true)"));
    const std::string shown = "test pattern window shown on display ";
    ASSERT_TRUE(sender.waitForLog(shown + capturedDisplay(), 10s)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    // The window opened at the size of a large display; it is made smaller, to show all of its picture
    // beside the settings.
    auto video = findWindow(receiverScreen.c, "Velkora");
    ASSERT_TRUE(video);
    place(receiverScreen.c, video->window, 900, 0, std::pair{1000, 700});
    ASSERT_NO_FATAL_FAILURE(expectTheMovingPatternShown());

    // Automatic (16:10 here) to 4:3: four rows down the Shape pop-up.
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(1));
    ASSERT_NO_FATAL_FAILURE(choose("Shape", "Automatic", 4));
    ASSERT_TRUE(waitUntil([](const Elements& shown) { return besideTitle(shown, "Shape", "combo box", "4:3"); }, 60s))
        << describe() << "\n---- sender\n" << sender.log();
    ASSERT_TRUE(sender.waitForLog(shown, 60s, 2)) << sender.log();
    // On the display captured now, whether it was resized in place or made anew.
    const std::string log = sender.log();
    const size_t at = log.rfind(shown) + shown.size();
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at), capturedDisplay()) << log;
    auto added = addedDisplay(senderX.display());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->width * 3, added->height * 4) << added->width << "x" << added->height;
    ASSERT_NO_FATAL_FAILURE(expectTheMovingPatternShown());
    EXPECT_EQ(sender.log().find("test pattern: screen for display"), std::string::npos) << sender.log();
}

// Extend chosen on the Displays page for a sender whose desktop is a plain Xvfb, whose screen cannot grow
// to hold a new display: the sender streams its screen again instead of ending the session, the page says
// why and reads Mirror, and the device's stored mode stays as it was (none of its own), where the Extend
// that never ran used to become the mode every later session failed in.
class ReceiverPagesBesideXvfb : public ReceiverPages {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ReceiverPages::SetUp());
        ASSERT_FALSE(desktop.display().empty()) << "the sender's Xvfb did not start";
        moreSenderEnvironment = {{"DISPLAY", desktop.display()}};
    }
    TestXServer desktop = TestXServer::xvfb(kSenderWidth, kSenderHeight);
};

TEST_F(ReceiverPagesBesideXvfb, ExtendThatCannotStartStreamsMirrorSaysWhyAndIsNotStoredAsTheDevicesMode) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(1));
    ASSERT_TRUE(waitUntil([](const Elements& shown) { return besideTitle(shown, "Display Mode", "combo box", "Mirror"); }, 30s))
        << describe();
    ASSERT_NO_FATAL_FAILURE(choose("Display Mode", "Mirror", 1));

    ASSERT_TRUE(sender.waitForLog("routeDebug: rebuilding ", 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("extend: no display could be added on this desktop", 90s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 30s, 2)) << sender.log();
    EXPECT_EQ(sender.count("sender failed to start: "), 0u) << sender.log();
    EXPECT_NE(sender.log().find("virtual display creation failed"), std::string::npos) << sender.log();
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "label", "The other computer could not add a display for this one, so it shows its own screen (Mirror) instead.") &&
               besideTitle(shown, "Display Mode", "combo box", "Mirror");
    }, 30s)) << describe();
    std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
    const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_FALSE(stored.contains("displayMode." + std::string(kReceiverID))) << stored.dump();
}

// Decodes the escapes of a name in avahi-browse's parsable output (\. for a dot, \\ for a backslash, \032 for a space).
std::string unescaped(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\' || i + 1 >= name.size()) {
            out += name[i];
        } else if (i + 3 < name.size() && std::isdigit(uint8_t(name[i + 1])) && std::isdigit(uint8_t(name[i + 2])) &&
                   std::isdigit(uint8_t(name[i + 3]))) {
            out += char(std::stoi(name.substr(i + 1, 3)));
            i += 3;
        } else {
            out += name[++i];
        }
    }
    return out;
}
// The instance names of "_brindlemoss._tcp" the local link resolves now.
std::vector<std::string> announcedReceivers() {
    std::vector<std::string> names;
    std::istringstream lines(PrivateAvahi::browse("_brindlemoss._tcp"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("=;", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
        if (fields.size() > 3) names.push_back(unescaped(fields[3]));
    }
    return names;
}
bool eventuallyAnnounced(const std::string& name, std::vector<std::string>& seen) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        seen = announcedReceivers();
        if (seen == std::vector<std::string>{name}) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}
std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const auto& name : names) all += "\"" + name + "\" ";
    return all;
}

// How much of the strip where the video window's statistics line is drawn (bottom centre of the picture)
// is darker now than in `before`: the line's dark box over the scene.
double darkened(const Image& before, const Image& now) {
    size_t darker = 0;
    for (int y = 0; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x) {
            const uint8_t *a = before.at(x, y), *b = now.at(x, y);
            darker += a[0] + a[1] + a[2] - (b[0] + b[1] + b[2]) > 120;
        }
    return double(darker) / double(now.width * now.height);
}

TEST_F(ReceiverPages, TheSystemPagesNameIsAnnouncedTrimmedAndItsOverlayShowsInTheVideoWindow) {
    PrivateAvahi avahi(home / "mdns");
    ASSERT_TRUE(avahi.up()) << avahi.error();
    moreReceiverEnvironment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // 35 two-byte letters: 70 bytes, more than a local-link instance name holds.
    std::string longName;
    for (int i = 0; i < 35; ++i) longName += "\u00E9";
    nlohmann::json stored = receiversDefaults();
    stored["receiverName"] = longName;
    receiver.storeDefaults(stored.dump());

    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    std::vector<std::string> seen;
    // Cut at a letter's boundary: 31 whole letters, 62 bytes.
    EXPECT_TRUE(eventuallyAnnounced(longName.substr(0, 62), seen)) << joined(seen) << "\n" << receiver.log();

    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(3));
    ASSERT_NO_FATAL_FAILURE(clickOn("text", "Receiver Name"));
    constexpr uint8_t kA = 30 + 8, kD = 32 + 8, kE = 18 + 8, kN = 49 + 8, kShift = 42 + 8, kControl = 29 + 8;
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_PRESS, kControl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typeKey(receiverScreen.c, kA);
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_RELEASE, kControl, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typeKeys(receiverScreen.c, {kKeySpace, kKeySpace});
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_PRESS, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typeKey(receiverScreen.c, kD);
    xcb_test_fake_input(receiverScreen.c, XCB_KEY_RELEASE, kShift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    typeKeys(receiverScreen.c, {kE, kN, kKeySpace, kKeySpace});
    EXPECT_TRUE(waitUntil([&](const Elements&) { return receiversDefaults().value("receiverName", std::string()) == "  Den  "; }))
        << receiversDefaults().dump();
    EXPECT_TRUE(eventuallyAnnounced("Den", seen)) << joined(seen) << "\n" << receiver.log();

    // The statistics line: a strip across the bottom centre of the picture, above its lower edge.
    auto window = findWindow(receiverScreen.c, "Velkora");
    ASSERT_TRUE(window);
    const Rect picture = videoArea(*window);
    auto strip = [&] { return grab(receiverScreen.c, receiverScreen.root(), picture.x + picture.width / 2 - 60,
                                   picture.y + picture.height - 30, 120, 16); };
    const auto before = strip();
    ASSERT_TRUE(before);
    auto overlayShown = [&](bool shown) {
        for (int i = 0; i < 200; ++i) {
            auto now = strip();
            if (now && (darkened(*before, *now) > 0.3) == shown) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_NO_FATAL_FAILURE(clickOn("check box", "Performance Overlay"));
    EXPECT_TRUE(overlayShown(true)) << "no statistics in the video window\n" << describe();
    EXPECT_TRUE(receiversDefaults().value("showAnalytics", false));
    ASSERT_NO_FATAL_FAILURE(clickOn("check box", "Performance Overlay"));
    EXPECT_TRUE(overlayShown(false)) << "the statistics stayed after the switch went off";
}

// Streaming Diagnostics switched on on the receiver's System page while a Mirror stream runs: the setting is
// stored and, with the sender's own diagnostics on, the receiver's "stats" carry its summary from then on.
TEST_F(ReceiverPages, StreamingDiagnosticsSwitchedOnInTheSystemPageSendsTheReceiversSummary) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", R"("streamDiagnosticsEnabled": true)"));
    ASSERT_TRUE(sender.waitForLog("DEVICE-STATS ", 60s)) << sender.log();
    EXPECT_FALSE(sender.waitForLog("\"arrFps\":", 1ms)) << "a summary before the receiver's switch is on\n" << sender.log();
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(3));
    ASSERT_NO_FATAL_FAILURE(clickOn("check box", "Streaming Diagnostics"));
    EXPECT_TRUE(waitUntil([&](const Elements&) { return receiversDefaults().value("streamDiagnosticsEnabled", false); }))
        << receiversDefaults().dump();
    EXPECT_TRUE(sender.waitForLog("\"arrFps\":", 30s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    // The section's panel of the receiver's own window, and its export, which the receiver always offers.
    EXPECT_TRUE(waitUntil([&](const Elements& shown) {
        const bool header = std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == "label" && e.name.rfind("Last ", 0) == 0 && e.name.find(" s") != std::string::npos;
        });
        const bool counters = std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.role == "label" && e.name.rfind("Arrived ", 0) == 0;
        });
        return header && counters && has(shown, "push button", "Export Diagnostics\u2026");
    })) << describe();
}

// The receiver controls the sender from an Extend session, then the sender's owner has it ask for control
// from now on and the sender locks. Mirror chosen on the Displays page leaves the device a hand-off: the
// Mirror session's first request for control is granted without the sender's "Control Request" panel, and
// the next one is refused, for nobody is asked in front of a locked screen.
TEST_F(ReceiverPages, ControlHeldInExtendCarriesOverToMirrorBehindTheLockedScreenOnce) {
    constexpr const char* kIssued = "lockScreen: control handoff issued for the switch to Mirror";
    constexpr const char* kRedeemed = "lockScreen: control handoff redeemed";
    constexpr const char* kPolicies = "receiverInputAuthorization.v2";
    senderQtPlatform = "xcb";
    moreSenderEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                             {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    // No privacy shield over the sender's screen: it would lie over the settings window the test clicks.
    ASSERT_NO_FATAL_FAILURE(connect("extend", std::string(R"("privacyShield.remote": false, ")") + kPolicies + R"(": {")" +
                                                  kReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    // The video window's Request Control or Release, once it shows, with the whole window on the screen
    // beside the settings window.
    auto pressControlButton = [this](const std::string& name) {
        auto window = findWindow(receiverScreen.c, "Velkora");
        ASSERT_TRUE(window) << "no video window\n" << describe();
        if (window->x != 900 || window->x + window->width > 1920) place(receiverScreen.c, window->window, 900, 0, std::pair{1000, 700});
        std::optional<AccessibleElement> button;
        ASSERT_TRUE(waitUntil([&](const Elements& shown) {
            for (const auto& e : shown)
                if (e.role == "push button" && e.name == name && e.x + e.width <= 1920) button = e;
            return button.has_value();
        }, 30s)) << name << "\n" << describe();
        click(receiverScreen.c, receiverScreen.root(), button->centreX(), button->centreY());
    };
    ASSERT_NO_FATAL_FAILURE(pressControlButton("Request Control"));
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    // On the sender's Input page the device goes from Always Allow Requests to Ask; the control it holds stays.
    const pid_t senderPid = senderProgram->pid();
    auto input = tree.waitFor(senderPid, "list item", "Input");
    ASSERT_TRUE(input) << tree.describe(senderPid) << sender.log();
    click(senderScreen.c, senderScreen.root(), input->centreX(), input->centreY());
    ASSERT_TRUE(choosePopUpItem(tree, senderPid, senderScreen.c, senderScreen.root(), "Always Allow Requests", "Ask", [&] {
        auto box = tree.waitFor(senderPid, "combo box", "Always Allow Requests");
        ASSERT_TRUE(box) << tree.describe(senderPid);
        click(senderScreen.c, senderScreen.root(), box->centreX(), box->centreY());
    })) << tree.describe(senderPid) << sender.log();
    auto stored = [this] {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    };
    ASSERT_TRUE(tree.waitUntil(senderPid, [&](const Elements&) {
        const nlohmann::json now = stored();
        return now.is_object() && !now.value(kPolicies, nlohmann::json::object()).contains(kReceiverID);
    }, 20s)) << stored().dump();

    logind.announce(true, true);
    ASSERT_TRUE(sender.waitForLog("hostLock: locked", 20s)) << sender.log();

    const size_t sessions = receiver.count("reconnectDebug: authenticated generation=");
    ASSERT_NO_FATAL_FAILURE(openReceiverPage(1));
    ASSERT_NO_FATAL_FAILURE(choose("Display Mode", "Extend", -1));
    ASSERT_TRUE(sender.waitForLog(kIssued, 20s)) << sender.log();
    // The Mirror session is a new one, without control: the device asks for it again.
    ASSERT_TRUE(receiver.waitForLog("reconnectDebug: authenticated generation=", 30s, sessions + 1))
        << receiver.log() << "\n---- sender\n" << sender.log();
    const size_t allowed = receiver.count("receiverInput: grant allowed");
    ASSERT_NO_FATAL_FAILURE(pressControlButton("Request Control"));
    ASSERT_TRUE(sender.waitForLog(kRedeemed, 20s)) << sender.log();
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s, allowed + 1)) << receiver.log();
    const auto asked = [](const Elements& shown) {
        return std::any_of(shown.begin(), shown.end(),
                           [](const auto& e) { return e.name.find("wants to control this computer") != std::string::npos; });
    };
    EXPECT_FALSE(asked(tree.elements(senderPid))) << "the sender's owner was asked\n" << tree.describe(senderPid);

    // Released and asked for again: no hand-off is left, and nobody is asked.
    const size_t offs = receiver.count("receiverInput: grant off");
    ASSERT_NO_FATAL_FAILURE(pressControlButton("Release"));
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 20s, offs + 1)) << receiver.log();
    ASSERT_NO_FATAL_FAILURE(pressControlButton("Request Control"));
    EXPECT_TRUE(receiver.waitForLog("receiverInput: grant notAllowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    EXPECT_EQ(sender.count(kRedeemed), 1u) << sender.log();
    EXPECT_FALSE(asked(tree.elements(senderPid))) << tree.describe(senderPid);
}

// What a sleeping computer's network card would see: a UDP socket on port 9 of every address of the
// network namespace `netns`, keeping each datagram that reaches it until it is destroyed.
class WakePortListener {
public:
    explicit WakePortListener(const std::string& netns) {
        thread_ = std::thread([this, netns] {
            // Only this thread joins the namespace.
            const int space = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            const bool joined = space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
            if (space >= 0) ::close(space);
            const int fd = joined ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(9);
            at.sin_addr.s_addr = htonl(INADDR_ANY);
            const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
            {
                std::lock_guard guard(lock_);
                ready_ = true;
                ok_ = bound;
            }
            readyChanged_.notify_all();
            while (bound && !stop_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) != 1) continue;
                std::vector<uint8_t> datagram(2048);
                const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), 0);
                if (n < 0) continue;
                datagram.resize(size_t(n));
                std::lock_guard guard(lock_);
                datagrams_.push_back(std::move(datagram));
            }
            if (fd >= 0) ::close(fd);
        });
        std::unique_lock guard(lock_);
        readyChanged_.wait(guard, [this] { return ready_; });
    }
    ~WakePortListener() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const {
        std::lock_guard guard(lock_);
        return ok_;
    }
    std::vector<std::vector<uint8_t>> datagrams() const {
        std::lock_guard guard(lock_);
        return datagrams_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable readyChanged_;
    bool ready_ = false, ok_ = false;
    std::atomic<bool> stop_{false};
    std::vector<std::vector<uint8_t>> datagrams_;
    std::thread thread_;
};

// The hardware address of `link` in `netns`, as six octets.
std::vector<uint8_t> linkAddress(const std::string& netns, const std::string& link) {
    std::vector<uint8_t> octets;
    std::string shown;
    if (FILE* pipe = popen(("ip -n " + netns + " -o link show " + link).c_str(), "r")) {
        char buffer[1024];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) shown.append(buffer, n);
        pclose(pipe);
    }
    const size_t at = shown.find("link/ether ");
    if (at == std::string::npos) return octets;
    unsigned o[6];
    if (std::sscanf(shown.c_str() + at, "link/ether %x:%x:%x:%x:%x:%x", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]) == 6)
        for (unsigned v : o) octets.push_back(uint8_t(v));
    return octets;
}

// The receiver keeps the wake data its sender reported in their session. With the sender stopped (as
// asleep), Wake & Connect on that computer's row sends three magic packets for the sender's network card
// to the broadcast address of its network, and the attempt gives up 40 s after it began.
TEST_F(ReceiverPages, WakeAndConnectSendsThreeMagicPacketsToTheStoppedSenderAndTimesOut) {
    const auto mac = linkAddress(net.sender, net.senderLink());
    ASSERT_EQ(mac.size(), 6u) << "no hardware address on the sender's link";
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_NO_FATAL_FAILURE(arrangeWindows());
    ASSERT_TRUE(waitUntil([&](const Elements&) { return receiversDefaults().dump().find("wakeMetadataHints.v1") != std::string::npos; }, 30s))
        << "the receiver stored no wake data\n" << receiver.log();

    ASSERT_TRUE(senderProgram->signal(SIGTERM));
    ASSERT_TRUE(senderProgram->waitForExit(30s)) << sender.log();
    WakePortListener wakePort(net.sender);
    ASSERT_TRUE(wakePort.ok()) << "could not listen on UDP port 9 in the sender's namespace";

    ASSERT_NO_FATAL_FAILURE(clickOn("list item", "This Computer as a Display"));
    // Offered only once the session has ended.
    ASSERT_NO_FATAL_FAILURE(clickOn("push button", "Wake & Connect"));
    EXPECT_TRUE(waitUntil([](const Elements& shown) { return has(shown, "push button", "Cancel"); }, 10s)) << describe();
    EXPECT_TRUE(receiver.waitForLog("wakeConnect: wolSent attempt=3", 10s)) << receiver.log();
    std::this_thread::sleep_for(2s);
    const auto datagrams = wakePort.datagrams();
    ASSERT_EQ(datagrams.size(), 3u) << receiver.log();
    for (const auto& packet : datagrams) {
        ASSERT_EQ(packet.size(), 102u);
        EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + 6), std::vector<uint8_t>(6, 0xFF));
        for (size_t copy = 0; copy < 16; ++copy)
            EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 6 + 6 * copy, packet.begin() + 12 + 6 * copy), mac) << copy;
    }

    EXPECT_TRUE(receiver.waitForLog("wakeConnect: timedOut stage=", 45s)) << receiver.log();
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        return has(shown, "label", "Connection timed out") && has(shown, "push button", "Try Again");
    }, 10s)) << describe();
    EXPECT_EQ(wakePort.datagrams().size(), 3u) << "no more bursts after the third";
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// The receiver's own settings window asks the running sender to dial: the sender's address was saved for
// it, so its row reads Remote Access; Connect with Mirror from the row's menu sends the connect request to
// the sender's port 9003, the sender (set to Extend) dials and streams in Mirror, and the row reads
// Connected.
TEST_F(ReceiverPages, ConnectWithMirrorOnTheReceiverSettingsDevicesPageHasTheSenderDial) {
    {
        const auto file = receiver.root() / "config" / "Velkora" / "defaults.json";
        nlohmann::json stored = receiversDefaults();
        ASSERT_TRUE(stored.is_object()) << stored.dump();
        stored["remoteEndpointHints.v1"] = {{senderID, {{"version", 1}, {"host", net.senderAddress}, {"port", 9003}}}};
        std::ofstream(file) << stored.dump();
    }
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("extend"));
    ASSERT_NO_FATAL_FAILURE(connectWithMirrorOnTheDevicesPage("Paired \u00B7 Remote Access"));
    // The log names the peer by its first eight characters.
    EXPECT_TRUE(receiver.waitForLog("wakeConnect: begin peer=" + senderID.substr(0, 8), 10s)) << receiver.log();
    EXPECT_TRUE(receiver.waitForLog("routeDebug: remote connect-request knock peer=", 10s)) << receiver.log();
    // The sender keeps Extend for itself; the row's menu asked for Mirror. The session may first start in
    // the sender's own mode and be rebuilt for Mirror once the receiver's hello names it, so the wait is
    // for the Mirror capture itself, and there is exactly one.
    ASSERT_TRUE(sender.waitForLog(" mode mirror localCursor=", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("sessionInvite: honoring receiver-requested mode mirror", 10s)) << sender.log();
    EXPECT_EQ(sender.count(" mode mirror localCursor="), 1u) << sender.log();
    std::optional<Rect> video;
    for (int i = 0; i < 600 && !video; ++i) {
        video = findWindow(receiverScreen.c, "Velkora");
        if (!video) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(video) << "no video window\n" << receiver.log();
    EXPECT_TRUE(receiver.waitForLog("wakeConnect: connected", 30s)) << receiver.log();
    // In the receiver's window (its elements come after its frame, up to the next titled one): the row
    // reads Connected and offers nothing to start.
    EXPECT_TRUE(waitUntil([](const Elements& shown) {
        auto frame = std::find_if(shown.begin(), shown.end(), [](const auto& e) { return e.role == "frame" && e.name == "Velkora Receiver Settings"; });
        if (frame == shown.end()) return false;
        auto end = std::find_if(frame + 1, shown.end(), [](const auto& e) { return e.role == "frame" && !e.name.empty(); });
        const Elements window(frame, end);
        const bool connectOffered = std::any_of(window.begin(), window.end(), [](const auto& e) {
            return e.role.find("button") != std::string::npos && e.name == "Connect" && e.showing;
        });
        return has(window, "label", "Connected") && !has(window, "label", "Paired \u00B7 Remote Access") && !connectOffered;
    }, 30s)) << describe();
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// The test relay service in a namespace of its own, linked to both computers' namespaces: each reaches it
// at an address of its own side, which the service's certificate names.
struct RelayBeside {
    explicit RelayBeside(const NetworkPair& net, const fs::path& folder) {
        const std::string id = std::to_string(getpid());
        name = "vkrk" + id;
        const std::string base = "172." + std::to_string(16 + getpid() % 16) + "." + std::to_string(getpid() / 16 % 256) + ".";
        senderSide = base + "2";
        receiverSide = base + "6";
        const std::string toSender = "vkrks" + id, toReceiver = "vkrkr" + id, r = "ip -n " + name + " ";
        ok = shell(freshNamespace(name) + " && " + r + "link set lo up && " + r + "link add " + toSender + " type veth peer name " +
                   toSender + "s netns " + net.sender + " && " + r + "link add " + toReceiver + " type veth peer name " + toReceiver +
                   "r netns " + net.receiver + " && " + r + "addr add " + senderSide + "/30 dev " + toSender + " && " + r +
                   "addr add " + receiverSide + "/30 dev " + toReceiver + " && ip -n " + net.sender + " addr add " + base +
                   "1/30 dev " + toSender + "s && ip -n " + net.receiver + " addr add " + base + "5/30 dev " + toReceiver +
                   "r && " + r + "link set " + toSender + " up && " + r + "link set " + toReceiver + " up && ip -n " +
                   net.sender + " link set " + toSender + "s up && ip -n " + net.receiver + " link set " + toReceiver + "r up") == 0;
        if (!ok) return;
        ca = folder / "relay-ca.pem";
        service = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/ip", "netns", "exec", name, TEST_RELAY_SERVICE, "0.0.0.0",
                                                                          senderSide + "," + receiverSide, ca.string()},
                                                 std::map<std::string, std::string>{});
        ok = service->waitForOutput("\n", 30s);
        const std::string out = service->output();
        if (ok) port = std::stoi(out.substr(out.find('=') + 1, out.find('\n') - out.find('=') - 1));
    }
    ~RelayBeside() { shell("ip netns del " + name + " 2>/dev/null"); }
    // The program's bundle file naming the relay at `host`, written to `file`.
    void writeBundle(const fs::path& file, const std::string& host) const {
        nlohmann::json bundle = nlohmann::json::parse(std::ifstream(fs::path(VELKORA_PROGRAM).parent_path() / "velkora-bundle.json"));
        bundle["VelkoraRelayHost"] = host;
        bundle["VelkoraRelayPort"] = port;
        std::ofstream(file) << bundle.dump();
    }

    std::string name, senderSide, receiverSide;
    fs::path ca;
    int port = 0;
    std::unique_ptr<ChildProcess> service;
    bool ok = false;
};

// A paired sender the receiver has no address for and does not see nearby, both with the relay on: the
// receiver's Connect knocks through the relay, and the sender dials back through it and streams.
TEST_F(ReceiverPages, ConnectReachesASenderWithoutAnAddressThroughTheRelay) {
    RelayBeside relay(net, home.path());
    ASSERT_TRUE(relay.ok) << "the relay did not start";
    const fs::path bundle = fs::path(VELKORA_PROGRAM).parent_path() / "velkora-bundle.json";
    relay.writeBundle(home.path() / "sender-bundle.json", relay.senderSide);
    relay.writeBundle(home.path() / "receiver-bundle.json", relay.receiverSide);
    senderBinds = {{home.path() / "sender-bundle.json", bundle}};
    receiverBinds = {{home.path() / "receiver-bundle.json", bundle}};
    moreSenderEnvironment["SSL_CERT_FILE"] = relay.ca.string();
    moreReceiverEnvironment["SSL_CERT_FILE"] = relay.ca.string();
    ASSERT_NO_FATAL_FAILURE(addReceiverDefaults(R"("relayEnabled.receiver": true)"));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("relayEnabled.mac": true)"));
    ASSERT_NO_FATAL_FAILURE(connectWithMirrorOnTheDevicesPage("Paired \u00B7 Not nearby"));
    const std::string peer = senderID.substr(0, 8);
    EXPECT_TRUE(receiver.waitForLog("routeDebug: remote connect-request knock peer=" + peer, 30s)) << receiver.log();
    EXPECT_TRUE(receiver.waitForLog(" through Velkora Relay intent=manual", 30s)) << receiver.log();
    EXPECT_TRUE(sender.waitForLog("resolved via Velkora Relay", 30s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("route=Relay", 30s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog(" mode mirror localCursor=", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(receiver.waitForLog("wakeConnect: connected", 30s)) << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
