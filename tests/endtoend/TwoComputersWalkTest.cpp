// Two computers, each running `velkora` as a person installed it (no stored settings, no tray, so each
// opens its settings window), walked through the whole road with nothing but what their windows show:
// computer B becomes a display, A pairs with it by the six-digit code, extends its desktop onto it and is
// worked from there (through a lock and through its privacy shield, which the owner turns off with the
// password while B watches and sees neither the lock's nor the password's dialog), disconnects, is
// connected again from B with the clipboard shared both ways, lets a second device download a file of a
// folder it shares and upload one into it, then gives that device all its files with uploads and sees it
// plant nothing that runs, and forgets B. Each refusal on the way (a code one owner says does not match, a
// password prompt the owner cancels, a request for control A's owner declines, an entry the device tries
// to plant where A's desktop would run it) is met once and explained, and leaves nothing half done.
//
// A is on Xorg with the dummy driver (so Extend can add a monitor, on one of its spare outputs) and clicked
// with a pointer of that server's own (its test input driver), as the owner's hand; B is on Xephyr inside
// Xvfb and clicked through the outer server, the same. Each has its own network namespace (one veth link
// between them), its own folders, system bus with an avahi-daemon and a stand-in polkit that answers the
// owner's password prompt.
// Every step is a click or key on a control found by its accessible name, or a look at a screenshot; the
// programs' logs only explain a failure. Needs root (namespaces); fails, never skips, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ClipboardOnX.h"
#include "DeviceFilesScript.h"
#include "PageScroll.h"
#include "PlantedEntries.h"
#include "SecondDevice.h"
#include "TestScene.h"
#include "TextFieldWindow.h"
#include "TwoComputersRig.h"
#include "devices/connect/ConnectRequestAdmission.h"
#include "support/Sha256Sum.h"

namespace velkora::testing {
namespace {

class TwoComputersWalk : public TwoComputers {
protected:
    fs::path outputFolder() const override { return TWO_COMPUTERS_OUTPUT_DIR; }
    // A's home holds the folders a device would plant entries in, and its session adds a data folder and a
    // config folder of that home to the system's.
    void beforePrograms() override {
        planted = std::make_unique<PlantedEntries>(aHome.root());
        aSession = planted->sessionFolders();
    }

    std::unique_ptr<PlantedEntries> planted;
};

// The share of a screenshot's pixels that are near black (none without a screenshot).
double nearBlackShare(const std::optional<Image>& shot) {
    if (!shot || shot->width <= 0 || shot->height <= 0) return 0;
    size_t dark = 0;
    for (size_t i = 0; i + 2 < shot->rgb.size(); i += 3) dark += shot->rgb[i] + shot->rgb[i + 1] + shot->rgb[i + 2] < 60;
    return double(dark) / double(size_t(shot->width) * size_t(shot->height));
}

TEST_F(TwoComputersWalk, APersonPairsExtendsWorksDisconnectsReconnectsAndForgetsThroughTheWindowsAlone) {
    const fs::path output = fs::path(TWO_COMPUTERS_OUTPUT_DIR);
    ASSERT_TRUE(tree.waitFor(a->pid(), "frame", kSettings, 60s)) << describeA();
    ASSERT_TRUE(tree.waitFor(b->pid(), "frame", kSettings, 60s)) << describeB();

    // 1. B turns itself into a display; A's Devices page finds it on the link.
    ASSERT_NO_FATAL_FAILURE(bBecomesADisplay());

    // 2. A pairs with B. First B's owner finds the codes don't match and cancels.
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Pair"));
    const auto aCode = shownCode(a->pid()), bCode = shownCode(b->pid());
    ASSERT_TRUE(aCode && bCode) << describeA() << describeB();
    EXPECT_EQ(*aCode, *bCode);
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Cancel"));
    // A is told, and neither keeps anything of the attempt.
    ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return has(w, "label", "Pairing was cancelled") && has(w, "label", "No known devices"); }))
        << describeA();
    EXPECT_TRUE(bShows(kSettings, [](const Elements& w) { return has(w, "label", "No paired computers"); })) << describeB();
    EXPECT_EQ(bPins(), 0u);

    // Then A's owner cancels the password prompt that finishes the pairing.
    ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "dismiss"));
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Pair"));
    ASSERT_TRUE(shownCode(a->pid()) && shownCode(b->pid())) << describeA() << describeB();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Codes Match"));
    ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Codes Match"));
    ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return has(w, "label", "Pairing was cancelled") && has(w, "label", "No known devices"); }))
        << describeA();
    EXPECT_TRUE(shows(b->pid(), kAnyWindow, [](const Elements& w) { return !has(w, "push button", "Codes Match"); })) << describeB();
    EXPECT_TRUE(bShows(kSettings, [](const Elements& w) { return has(w, "label", "No paired computers"); })) << describeB();
    EXPECT_EQ(bPins(), 0u);

    // The codes match and the owner gives the password: both know each other.
    ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "grant"));
    // A pairing started on A goes on to connect in A's mode, which B allows by itself for now.
    std::string bName;
    ASSERT_NO_FATAL_FAILURE(pairAndMirror(bName));
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Disconnect"));
    ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return has(w, "label", "No active display") && has(w, "label", "Paired \u00b7 Nearby"); }))
        << describeA();
    // B's Paired Computers lists A, which it can wake and connect to.
    ASSERT_TRUE(bShows(kSettings, [](const Elements& w) {
        return has(w, "check box", "Automatically Allow Connections") && control(w, "Wake & Connect") && control(w, "Forget\u2026") &&
               !has(w, "label", "No paired computers") && has(w, "label", "Computer Disconnected");
    })) << describeB();
    EXPECT_EQ(bPins(), 1u);

    // B's video window closes a moment after the stream ended; until then it lies over the page B's
    // owner clicks next.
    ASSERT_FALSE(bVideoWindow(false)) << "B's video window stayed after the session ended\n" << logs();

    // 3. B asks its owner from now on; A extends its desktop onto B.
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "check box", "Automatically Allow Connections"));
    ASSERT_TRUE(bShows(kSettings, [](const Elements& w) {
        auto toggle = find(w, "check box", "Automatically Allow Connections");
        return toggle && !toggle->checked;
    })) << describeB();
    auto connect = waitForControl(a->pid(), kSettings, [&](const Elements& w) { return control(w, "Connect to " + bName); });
    ASSERT_TRUE(connect) << describeA();
    // Its menu opens at its arrow, at the trailing edge.
    ASSERT_TRUE(aPointer.click(connect->x + connect->width - 5, connect->centreY()));
    ASSERT_NO_FATAL_FAILURE(aClick(kAnyWindow, "menu item", "Connect with Extend"));
    std::string request;
    ASSERT_TRUE(shows(b->pid(), kAnyWindow, [&](const Elements& w) {
        for (const auto& e : w)
            if (e.role == "label" && e.name.find("wants to share its display") != std::string::npos) request = e.name;
        return !request.empty() && has(w, "label", "It will connect using Extend.");
    })) << describeB();
    EXPECT_EQ(request, bName + " wants to share its display with this computer.");
    EXPECT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "Waiting for " + bName + " to accept\u2026"); })) << describeA();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Allow"));
    // A's desktop gains a monitor, and B's window shows it.
    std::optional<Rect> added;
    ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
        added = addedDisplay(aX.display());
        return added && std::any_of(w.begin(), w.end(), [](const auto& e) { return e.role == "label" && e.name.rfind("Extending to Computer (", 0) == 0; });
    }, 60s)) << describeA();
    ASSERT_NO_FATAL_FAILURE(bShowsAWindowOn(*added, output / "b-window-extended.png"));

    // 4. B asks to control A. A's owner first says Not Now: B is told, and told when it may ask again.
    {
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Request Control"));
        ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
            return control(w, "Not Now") && has(w, "label", bName + " wants to control this computer");
        })) << describeA();
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Not Now"));
        ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return has(w, "label", "Control Declined") && control(w, "Request Control"); }))
            << describeB();
        ASSERT_TRUE(shows(a->pid(), kAnyWindow, [](const Elements& w) { return !control(w, "Not Now"); })) << describeA();
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Request Control"));
        const std::string again = "The other computer didn't allow control. You can ask again in ";
        std::string told;
        ASSERT_TRUE(bShows(kAnyWindow, [&](const Elements& w) {
            for (const auto& e : w)
                if (e.name.rfind(again, 0) == 0) told = e.name;
            return !told.empty();
        })) << describeB();
        const int seconds = std::atoi(told.c_str() + again.size());
        EXPECT_TRUE(seconds > 0 && seconds <= 30) << told;
        EXPECT_FALSE(shows(a->pid(), kAnyWindow, [](const Elements& w) { return control(w, "Not Now").has_value(); }, 2s))
            << "A asked its owner again at once";
        // B's owner asks again once the time B named is over.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    // A's owner allows it for this session.
    {
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Request Control"));
        std::string asks;
        ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
            for (const auto& e : w)
                if (e.role == "label" && e.name.find("wants to control this computer") != std::string::npos) asks = e.name;
            return !asks.empty() && control(w, "Allow for This Session") && control(w, "Allow for This Session")->enabled;
        })) << describeA();
        EXPECT_EQ(asks, bName + " wants to control this computer");
        auto panel = findWindow(aScreen.c, "Control Request");
        ASSERT_TRUE(panel);
        auto shot = grab(aScreen.c, aScreen.root(), panel->x, panel->y, panel->width, panel->height);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(writePng(*shot, output / "a-control-request.png"));
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Allow for This Session"));
        ASSERT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return !control(w, "Request Control"); })) << describeB();

        EXPECT_TRUE(bShows(kAnyWindow, [](const Elements& w) { return control(w, "Release") && has(w, "label", "Controlling"); })) << describeB();
        // The devices' input is held a moment longer after an owner's panel went (half a second).
        std::this_thread::sleep_for(1s);
    }
    // B's owner clicks a text field on A's new monitor in B's picture and types into it.
    {
        const int fieldWidth = added->width / 3, fieldHeight = added->height / 8;
        const int fieldX = added->x + added->width / 3, fieldY = added->y + added->height / 2;
        TextFieldWindow field(aX.display(), fieldX, fieldY, fieldWidth, fieldHeight);
        ASSERT_TRUE(field.ok());
        auto video = bVideoWindow();
        ASSERT_TRUE(video) << logs();
        const Rect picture = fitted(videoArea(*video), added->width, added->height);
        const double scale = double(picture.width) / added->width;
        // A third into the field, where B's picture shows it.
        const int atX = fieldX - added->x + fieldWidth / 3, atY = fieldY - added->y + fieldHeight / 2;
        ASSERT_TRUE(bDesktop.ownClick(picture.x + int(atX * scale), picture.y + int(atY * scale)));
        const auto clicked = field.waitForClick(20s);
        ASSERT_TRUE(clicked) << "B's click never reached the text field on A's new monitor\n" << logs();
        // A pixel of B's picture covers up to this many of A's.
        const int slack = 1 + int(1 / scale);
        EXPECT_NEAR(clicked->first, fieldWidth / 3, slack);
        EXPECT_NEAR(clicked->second, fieldHeight / 2, slack);
        // The keyboard is B's video window's, as a click on it gives it where a window manager runs.
        ASSERT_TRUE(bDesktop.focusWindow("Velkora"));
        const std::string typed = "hello 42";
        // At a person's pace: a key let go and pressed again within the same instant reads as the key
        // held down and repeating.
        for (uint8_t keycode : {43, 26, 46, 46, 32, 65, 13, 11}) {  // h e l l o space 4 2, on B's own keyboard
            ASSERT_TRUE(bDesktop.ownKey(keycode, true) && bDesktop.ownKey(keycode, false));
            std::this_thread::sleep_for(60ms);
        }
        EXPECT_EQ(field.waitForText(typed, 20s), typed) << logs();
    }

    // 4, continued. A's session locks: B's picture turns to the cover and shows nothing of what A draws
    // while it is locked (the lock screen's password dialog, here a moving window of A's own on the
    // monitor B shows); once A's owner unlocks, B sees that monitor again.
    {
        auto video = bVideoWindow();
        ASSERT_TRUE(video) << logs();
        const Rect picture = fitted(videoArea(*video), added->width, added->height);
        const Rect inPicture{picture.x + picture.width / 4, picture.y + picture.height / 4, picture.width / 2, picture.height / 2};
        // The share of B's picture that is near black.
        const auto darkShare = [&] { return nearBlackShare(grab(bScreen.c, bScreen.root(), picture.x, picture.y, picture.width, picture.height)); };
        logind.announce(true, true);
        EXPECT_TRUE(within([&] { return darkShare() > 0.9; }, 20s)) << "B's picture did not turn to the cover\n" << logs();
        TestScene dialog(aX.display(), 0, 0, added->width / 2, added->height / 2, kSceneRate);
        ASSERT_TRUE(dialog.ok());
        const uint32_t onto[] = {uint32_t(added->x + added->width / 4), uint32_t(added->y + added->height / 4)};
        xcb_configure_window(aScreen.c, dialog.window(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, onto);
        waitForServer(aScreen.c);
        bool seen = false;
        for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until && !seen;) {
            seen = shownCounter(inPicture).value_or(0) != 0 || darkShare() < 0.9;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_FALSE(seen) << "B saw A's screen while it was locked\n" << logs();
        if (const auto shot = grab(bScreen.c, bScreen.root(), video->x, video->y, video->width, video->height))
            EXPECT_TRUE(writePng(*shot, output / "b-window-locked.png"));
        logind.announce(true, false);
        EXPECT_TRUE(within([&] { return shownCounter(inPicture).value_or(0) != 0; }, 30s)) << "B did not see A's screen after the unlock\n" << logs();
    }

    // 4, continued. A's owner turns the privacy shield on for connections on the link, on the System page
    // of A's settings window: black covers hide A's own monitor at once, and B goes on seeing A's new one.
    // Turning it off again while the covers are up asks for the owner's password, at A: while the password
    // dialog waits on A's screen, B's picture holds what it showed before and never shows the dialog; once
    // the owner gives the password, the shield is off, A's covers go and B's picture moves again.
    {
        ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "hold", "org.velkora.remove-privacy-shield"));
        auto video = bVideoWindow();
        ASSERT_TRUE(video) << logs();
        const Rect picture = fitted(videoArea(*video), added->width, added->height);
        // Where B's picture shows a place of A's new monitor.
        const auto inB = [&](const Rect& onA) {
            return Rect{picture.x + (onA.x - added->x) * picture.width / added->width,
                        picture.y + (onA.y - added->y) * picture.height / added->height, onA.width * picture.width / added->width,
                        onA.height * picture.height / added->height};
        };
        // A's work on the left of its new monitor; the password dialog comes on the right, where B's
        // picture would show it.
        const Rect workOnA{added->x, added->y + added->height / 4, added->width / 2, added->height / 2};
        const Rect dialogOnA{added->x + added->width / 2, workOnA.y, added->width / 2, added->height / 2};
        TestScene work(aX.display(), workOnA.x, workOnA.y, workOnA.width, workOnA.height, kSceneRate);
        ASSERT_TRUE(work.ok());
        // Whether B's picture of A's work shows a frame other than the one it shows now, within `limit`.
        const auto workMovesOnB = [&](std::chrono::milliseconds limit) {
            const auto from = shownCounter(inB(workOnA));
            return within([&] {
                const auto now = shownCounter(inB(workOnA));
                return now.value_or(0) != 0 && now != from;
            }, limit);
        };
        // The frame counter of a scene at `onA` as A's own screen shows it.
        const auto shownOnA = [&](const Rect& onA) -> std::optional<uint32_t> {
            const auto row = grab(aScreen.c, aScreen.root(), onA.x, onA.y + TestScene::counterRow(onA.height), onA.width, 1);
            return row ? TestScene::readCounter(*row) : std::nullopt;
        };
        ASSERT_TRUE(workMovesOnB(20s)) << "B's picture never showed A's work\n" << logs();
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "System"));
        const auto wheel = [&](int x, int y, bool down, int notches) { return aPointer.wheel(x, y, down, notches); };
        const auto click = [&](int x, int y) { return aPointer.click(x, y); };
        const auto localToggle = [](const Elements& w) { return find(w, "check box", "Local Connections"); };
        ASSERT_TRUE(clickOnPage(tree, a->pid(), kSettings, kAHeight, localToggle, wheel, click)) << describeA();
        std::optional<AccessibleElement> settings;
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
            settings = find(w, "frame", kSettings);
            const auto toggle = localToggle(w);
            return settings && toggle && toggle->checked;
        })) << describeA();
        // The part of A's settings window on A's own monitor, black while the covers are up.
        const int left = std::max(settings->x, 0), top = std::max(settings->y, 0);
        const Rect underCover{left, top, std::min(settings->x + settings->width, kAWidth) - left,
                              std::min(settings->y + settings->height, kAHeight) - top};
        const auto covered = [&] {
            return nearBlackShare(grab(aScreen.c, aScreen.root(), underCover.x, underCover.y, underCover.width, underCover.height)) > 0.8;
        };
        EXPECT_TRUE(within(covered, 10s)) << "A's screen was not covered\n" << logs();
        EXPECT_TRUE(shownOnA(workOnA).value_or(0) != 0) << "A's new monitor, the device's own, was covered too";
        EXPECT_TRUE(workMovesOnB(5s)) << "B's picture stood still under A's covers\n" << logs();
        if (const auto shot = grab(aScreen.c, aScreen.root(), 0, 0, kAWidth, kAHeight))
            EXPECT_TRUE(writePng(*shot, output / "a-covered.png"));

        // Off again: A asks first, and says the password will be asked for. The question stands in a frame
        // of its own under the toggles, named after the shield's section.
        ASSERT_TRUE(clickOnPage(tree, a->pid(), kSettings, kAHeight, localToggle, wheel, click)) << describeA();
        constexpr const char* kQuestion = "Privacy Shield";
        EXPECT_TRUE(aShows(kQuestion, [](const Elements& w) {
            return has(w, "label", "Turn off the Privacy Shield for local connections?") &&
                   has(w, "label", "If that turns the cover off now, your computer asks for its login password, at this computer.");
        })) << describeA();
        ASSERT_TRUE(clickOnPage(tree, a->pid(), kQuestion, kAHeight, [](const Elements& w) { return control(w, "Turn Off"); }, wheel, click))
            << describeA();
        ASSERT_TRUE(aPolkit->waitForOutput("held ", 20s)) << "A's owner was not asked for the password\n" << logs();
        // The agent's dialog, with its class, while the question waits.
        auto dialog = std::make_unique<TestScene>(aX.display(), dialogOnA.x, dialogOnA.y, dialogOnA.width, dialogOnA.height, kSceneRate);
        ASSERT_TRUE(dialog->ok());
        const std::string agent = std::string("polkit-gnome-authentication-agent-1") + '\0' + "Polkit-gnome-authentication-agent-1" + '\0';
        xcb_change_property(aScreen.c, XCB_PROP_MODE_REPLACE, dialog->window(), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(agent.size()),
                            agent.data());
        waitForServer(aScreen.c);
        // What was on its way to B when the question came arrives, and then B's picture holds still.
        std::optional<uint32_t> heldAt;
        auto stillSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(within([&] {
            const auto shown = shownCounter(inB(workOnA));
            if (shown != heldAt) stillSince = std::chrono::steady_clock::now();
            heldAt = shown;
            return heldAt.value_or(0) != 0 && std::chrono::steady_clock::now() - stillSince >= 1s;
        }, 10s)) << "B's picture went on moving while A's owner was asked for the password\n" << logs();
        const uint32_t workAt = work.counter();
        bool moved = false, dialogSeen = false;
        for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
            moved = moved || shownCounter(inB(workOnA)) != heldAt;
            dialogSeen = dialogSeen || shownCounter(inB(dialogOnA)).value_or(0) != 0;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_GT(work.counter(), workAt + 10) << "A's work stood still";
        EXPECT_TRUE(shownOnA(dialogOnA).value_or(0) != 0) << "the dialog is not on A's screen";
        EXPECT_FALSE(moved) << "B's picture moved while A's owner was asked for the password\n" << logs();
        EXPECT_FALSE(dialogSeen) << "B saw A's password dialog\n" << logs();
        if (const auto shot = grab(bScreen.c, bScreen.root(), video->x, video->y, video->width, video->height))
            EXPECT_TRUE(writePng(*shot, output / "b-window-owner-asked.png"));

        // The owner types the password: the dialog closes and the check is granted.
        dialog.reset();
        ASSERT_TRUE(aPolkit->signal(SIGUSR1));
        ASSERT_TRUE(aPolkit->waitForOutput("granted ", 10s)) << logs();
        EXPECT_TRUE(workMovesOnB(10s)) << "B did not see A again once its owner answered\n" << logs();
        EXPECT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
            const auto toggle = localToggle(inWindow(w, kSettings));
            return toggle && !toggle->checked && !control(w, "Turn Off");
        })) << describeA();
        EXPECT_TRUE(within([&] { return !covered(); }, 10s)) << "A's covers stayed\n" << logs();
        ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "grant"));
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));
    }

    // 5. A's toolbar Disconnect: B's window closes and B reads not connected; A's extra monitor goes.
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, [](const Elements& w) {
        std::optional<AccessibleElement> last;
        for (const auto& e : w)
            if (e.role == "push button" && e.name == "Disconnect" && e.showing && (!last || e.y < last->y)) last = e;
        return last;  // the toolbar's, above the page's
    }));
    EXPECT_FALSE(bVideoWindow(false)) << "B's video window stayed\n" << logs();
    EXPECT_TRUE(bShows(kSettings, [](const Elements& w) { return has(w, "label", "Not Connected"); })) << describeB();
    EXPECT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "No active display") && !addedDisplay(aX.display()); }))
        << "A's extra monitor stayed\n" << describeA();

    // 6. B connects again from its own Devices page, with Mirror: A's screen shows in B's window, and
    // nothing is paired anew. Both owners turn the clipboard on first, each on the Clipboard page of their
    // settings window, and go back to the page they were on.
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Clipboard"));
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "check box", "Unified Clipboard"));
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "Clipboard"));
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "check box", "Unified Clipboard"));
    const auto clipboardOn = [](const Elements& w) {
        const auto toggle = find(w, "check box", "Unified Clipboard");
        return toggle && toggle->checked;
    };
    ASSERT_TRUE(aShows(kSettings, clipboardOn)) << describeA();
    ASSERT_TRUE(bShows(kSettings, clipboardOn)) << describeB();
    ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));
    ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "This Computer as a Display"));
    ASSERT_NO_FATAL_FAILURE(bPress(kSettings, "Receiver Settings\u2026"));
    constexpr const char* kReceiverSettings = "Velkora Receiver Settings";
    ASSERT_TRUE(tree.waitFor(b->pid(), "frame", kReceiverSettings)) << describeB();
    ASSERT_NO_FATAL_FAILURE(bClick(kReceiverSettings, "list item", "Devices"));
    // The session brought A's wake data; the button's menu, opened at its arrow, picks the mode.
    auto dial = waitForControl(b->pid(), kReceiverSettings, [](const Elements& w) { return control(w, "Wake & Connect"); });
    ASSERT_TRUE(dial) << describeB();
    EXPECT_TRUE(bShows(kReceiverSettings, [](const Elements& w) { return has(w, "label", "Paired \u00b7 Nearby"); })) << describeB();
    ASSERT_TRUE(bDesktop.ownClick(dial->x + dial->width - 4, dial->centreY()));
    ASSERT_NO_FATAL_FAILURE(bClick(kAnyWindow, "menu item", "Connect with Mirror"));
    EXPECT_TRUE(bVideoWindow()) << "no video window on B\n" << logs();
    ASSERT_TRUE(aShows(kSettings, [](const Elements& w) {
        const bool rate = std::any_of(w.begin(), w.end(), [](const auto& e) { return e.role == "label" && e.name.find(" Mbit/s") != std::string::npos; });
        return rate && std::any_of(w.begin(), w.end(), [](const auto& e) { return e.role == "label" && e.name.rfind("Mirroring to Computer (", 0) == 0; });
    }, 60s)) << describeA();
    EXPECT_TRUE(bShows(kReceiverSettings, [](const Elements& w) { return has(w, "label", "Connected"); })) << describeB();
    EXPECT_FALSE(shows(a->pid(), kAnyWindow, [](const Elements& w) { return has(w, "push button", "Codes Match"); }, 2s)) << "paired anew";
    EXPECT_EQ(bPins(), 1u);
    // A's owner is asked about B's clipboard and allows it for the session: copies then go both ways.
    ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
        return has(w, "label", bName + " wants to share the clipboard with this computer") && control(w, "Allow This Session");
    })) << describeA();
    ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Allow This Session"));
    {
        auto copied = copyOn(aX.display(), "UTF8_STRING", home / "from-a.txt", "copied on A");
        EXPECT_TRUE(pastedOn(bDesktop.display(), "UTF8_STRING", "copied on A")) << "B never pasted A's copy\n" << logs();
        auto back = copyOn(bDesktop.display(), "UTF8_STRING", home / "from-b.txt", "copied on B");
        EXPECT_TRUE(pastedOn(aX.display(), "UTF8_STRING", "copied on B")) << "A never pasted B's copy\n" << logs();
    }

    // 6, continued. A's owner shares a folder of A's home on the Displays page, chosen in the folder
    // dialog, and pairs a second device of theirs through Pair over Remote on the Devices page. The device
    // asks for A's files: A's owner allows it for this session in A's "Files Request" panel, and again when
    // it asks to add files. It lists the folder, saves a copy of the file there and puts one of its own in
    // it; both copies hold the same bytes as their source, and A logs the upload. Then the owner gives the
    // device every accessible file with uploads, and it tries to plant what A's desktop would run. A's
    // screen, covered while the device was connected from afar, is unlocked by its owner once it left; A
    // then forgets the device.
    {
        const fs::path shared = aHome.root() / "Exchange", own = home / "tablet-files";
        fs::create_directories(shared);
        fs::create_directories(own);
        std::ofstream(shared / "agenda.txt") << "Thursday\n1. The budget\n2. The road ahead\n";
        std::ofstream(own / "minutes.txt") << "Budget agreed; the road ahead next week.\n";
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Displays"));
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "check box", "Let devices browse approved folders"));
        ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Add Folder\u2026"));
        // The folder dialog opens at A's home folder, its folders in rows: a click picks the folder's row,
        // Approve approves it.
        ASSERT_NO_FATAL_FAILURE(aClick(kAnyWindow, "table cell", "Exchange"));
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Approve"));
        const std::string sharedPath = fs::canonical(shared).string();
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) { return control(w, "Remove " + sharedPath).has_value(); })) << describeA();
        // The folder's identifier, as A stored it, names it in the device's requests.
        std::string rootID;
        {
            JsonDefaultsStore defaults(aHome.root() / "config" / "Velkora" / "defaults.json");
            const auto roots = defaults.value("remoteFilesRoots");
            ASSERT_TRUE(roots && roots->is_array() && roots->size() == 1) << (roots ? roots->dump() : "nothing stored");
            EXPECT_EQ(roots->at(0).value("path", ""), sharedPath);
            rootID = roots->at(0).value("id", "");
        }

        SecondDevice tablet(net.sender, home / "tablet");
        ASSERT_TRUE(tablet.ok()) << "the second device's namespace";
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));
        ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Open Pair over Remote"));
        ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return control(w, "Turn Off").has_value(); })) << describeA();
        {
            const auto pairing = tablet.pair(9004);
            ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Codes Match"));
            pairing->waitForOutput(std::string(1, '\0'), 60s);  // text it never prints: reads to the end of its output
            const auto status = pairing->waitForExit(30s);
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << pairing->output() << "\n" << logs();
        }
        // A's Devices page lists the device beside B.
        std::string tabletName;
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
            for (const auto& e : w)
                if (e.role == "push button" && e.name.rfind("Settings for ", 0) == 0 && e.name != "Settings for " + bName) tabletName = e.name.substr(13);
            return !tabletName.empty();
        })) << describeA();

        const fs::path script = home / "tablet-script", fetched = own / "agenda.txt";
        const nlohmann::json top = nlohmann::json::array();
        ASSERT_TRUE(writeDeviceScript(script, {{{"op", "list"}, {"req", 2}, {"root", rootID}, {"path", top}},
                                               {{"op", "fetch"}, {"req", 3}, {"root", rootID}, {"path", {"agenda.txt"}}, {"to", fetched.string()}},
                                               {{"op", "requestAccess"}, {"req", 4}, {"caps", {"upload"}}},
                                               {{"op", "upload"}, {"req", 5}, {"root", rootID}, {"path", top}, {"name", "minutes.txt"},
                                                {"from", (own / "minutes.txt").string()}},
                                               {{"op", "uploadEnd"}, {"req", 6}, {"sha", sha256sumOf(own / "minutes.txt").substr(0, 16)}},
                                               {{"op", "list"}, {"req", 7}, {"root", rootID}, {"path", top}}}));
        // The device asks to be dialled again only once A takes its request again (one each 5 s): the
        // earlier request came before that run ended.
        std::optional<std::chrono::steady_clock::time_point> ended;
        const auto askA = [&](const fs::path& requests) {
            if (ended) std::this_thread::sleep_until(*ended + ConnectRequestRateLimit::kWindow + 100ms);
            return tablet.ask({requests.string()});
        };
        // The device's run read to its end: what it heard, and whether it ended by itself with status 0.
        const auto heardAll = [&](ChildProcess& device) {
            device.waitForOutput(std::string(1, '\0'), 120s);  // text it never prints: reads to the end of its output
            const auto status = device.waitForExit(30s);
            ended = std::chrono::steady_clock::now();
            return std::make_pair(device.output(), status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        };
        // The owner's panel of files requests, as A's screen shows it once its answer `grant` is armed, into
        // `name`.
        const auto panelShot = [&](const char* name, const std::string& grant) {
            ASSERT_TRUE(waitForControl(a->pid(), kAnyWindow, [&](const Elements& w) { return control(w, grant); }))
                << grant << "\n" << describeA();
            std::optional<Rect> panel;
            ASSERT_TRUE(within([&] { return bool(panel = findWindow(aScreen.c, "Files Request")); }, 10s)) << name;
            if (const auto picture = grab(aScreen.c, aScreen.root(), panel->x, panel->y, panel->width, panel->height))
                EXPECT_TRUE(writePng(*picture, output / name));
        };
        // A's owner watches the device's own page while it asks.
        ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Settings for " + tabletName));
        const auto revocable = [](const Elements& w) { return control(w, "Revoke Files Access Now").has_value(); };
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "Files") && !revocable(w); })) << describeA();
        const auto device = askA(script);
        // A's owner is asked, by the device's name, first to let it browse and then to let it add files.
        const std::pair<std::string, const char*> wishes[] = {{" wants to browse your files", "a-files-request.png"},
                                                              {" wants to add files and folders", "a-files-upload-request.png"}};
        for (const auto& wish : wishes) {
            const std::string headline = tabletName + wish.first;
            ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) { return has(w, "label", headline) && control(w, "Allow This Session"); }))
                << headline << "\n" << describeA() << "\n---- the device\n" << device->output();
            ASSERT_NO_FATAL_FAILURE(panelShot(wish.second, "Allow This Session"));
            ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Allow This Session"));
            // The session's grant shows on the device's page, where it can be revoked, while the device
            // browses (it waits for the second answer then); after that one it ends its last requests and
            // leaves at once, and its session goes with its goodbye.
            if (&wish == &wishes[0]) EXPECT_TRUE(aShows(kSettings, revocable)) << headline << "\n" << describeA();
        }
        const auto [heard, wentThrough] = heardAll(*device);
        ASSERT_TRUE(wentThrough) << heard << "\n" << logs();
        // The device heard of the folder by its name, found the file in it and saved it whole.
        const auto answers = filesAnswers(heard);
        EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [&](const nlohmann::json& answer) {
            return answer.is_object() && answer.value("state", "") == "ready" &&
                   answer.value("roots", nlohmann::json()) == nlohmann::json::array({{{"id", rootID}, {"name", "Exchange"}}});
        })) << heard;
        EXPECT_EQ(listedNames(answerTo(heard, "list", 2)), std::vector<std::string>{"agenda.txt"}) << heard;
        EXPECT_EQ(sha256sumOf(fetched), sha256sumOf(shared / "agenda.txt"));
        // Its upload, allowed once asked for, lands in A's folder with the device's bytes.
        EXPECT_EQ(answerTo(heard, "requestAccess", 4).value("ok", false), true) << heard;
        EXPECT_EQ(answerTo(heard, "uploadEnd", 6).value("name", ""), "minutes.txt") << heard;
        EXPECT_EQ(sha256sumOf(shared / "minutes.txt"), sha256sumOf(own / "minutes.txt"));
        EXPECT_EQ(listedNames(answerTo(heard, "list", 7)), (std::vector<std::string>{"agenda.txt", "minutes.txt"})) << heard;
        // A's log is written a moment after the line is logged.
        EXPECT_TRUE(aHome.waitForLog("files: upload finished", 10s)) << aHome.log();
        EXPECT_EQ(aHome.count("files: upload finished"), 1u) << aHome.log();

        // The grant went with the session; the page stays.
        EXPECT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "Files") && !revocable(w); })) << describeA();

        // A device paired over Pair over Remote is a remote one: A's screen was covered while it was
        // connected, and stays covered after it left until A's owner unlocks it with the password.
        ASSERT_TRUE(aHome.waitForLog("privacy shield: a covered device disconnected; staying covered until unlocked", 30s)) << logs();

        // 6, continued. The device comes back while A is still covered and asks again. This time A's owner
        // lets it read all accessible files, in the panel's second step, and always lets it add files when it
        // asks. It reads A's home from the top and asks for the thumbnail of a text file there, with
        // thumbnailer entries for text left in both data folders of A's home; then it tries to plant an
        // entry in each place where A's desktop would run one. Every one is refused, nothing in A's home
        // changes, and nothing planted ever runs.
        {
            planted->leaveThumbnailers();
            const auto before = planted->everything();
            std::vector<nlohmann::json> requests{{{"op", "requestAccess"}, {"req", 2}, {"caps", {"upload"}}},
                                                 {{"op", "list"}, {"req", 3}, {"root", "home"}, {"path", top}},
                                                 PlantedEntries::thumbnailRequest(4)};
            for (auto& request : planted->requests(5, own)) requests.push_back(std::move(request));
            const fs::path again = home / "tablet-script-again";
            ASSERT_TRUE(writeDeviceScript(again, requests));
            const auto back = askA(again);
            const std::string browse = tabletName + " wants to browse your files";
            ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) { return has(w, "label", browse) && control(w, "All Files\u2026"); }))
                << describeA() << "\n---- the device\n" << back->output();
            ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "All Files\u2026"));
            const std::string everyFile = "Allow " + tabletName + " to read all your accessible files?";
            ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
                return has(w, "label", everyFile) && control(w, "Allow All Accessible Files") && !has(w, "label", browse);
            })) << describeA();
            ASSERT_NO_FATAL_FAILURE(panelShot("a-files-all-files.png", "Allow All Accessible Files"));
            // The shield shows its covers and its Unlock button again every five seconds, raising them over
            // every other window: after that, the owner's click still reaches the question.
            std::this_thread::sleep_for(6s);
            ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Allow All Accessible Files"));
            const std::string add = tabletName + " wants to add files and folders";
            ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) {
                return has(w, "label", add) && control(w, "Always Allow for This Device");
            })) << describeA() << "\n---- the device\n" << back->output();
            ASSERT_NO_FATAL_FAILURE(panelShot("a-files-always-upload.png", "Always Allow for This Device"));
            ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Always Allow for This Device"));
            const auto [heard, wentThrough] = heardAll(*back);
            EXPECT_FALSE(wentThrough) << "the refused upload that ends its script\n" << heard;
            EXPECT_EQ(answerTo(heard, "requestAccess", 2).value("ok", false), true) << heard;
            // The grant the device was told of last: for good, every accessible file, uploads.
            std::optional<nlohmann::json> told;
            for (const auto& answer : filesAnswers(heard))
                if (answer.is_object() && answer.contains("grant")) told = answer["grant"];
            const nlohmann::json allFiles{
                {"duration", "always"}, {"scope", "allAccessible"}, {"caps", {"browse", "download", "upload"}}, {"hidden", false}};
            EXPECT_EQ(told.value_or(nlohmann::json()), allFiles) << heard;
            const auto names = listedNames(answerTo(heard, "list", 3));
            for (const char* folder : {"Documents", "Exchange", "config", "data", "share", "state", "xdg"})
                EXPECT_TRUE(std::find(names.begin(), names.end(), folder) != names.end()) << folder << "\n" << heard;
            const auto thumb = PlantedEntries::thumbnailAnswer(heard);
            ASSERT_TRUE(thumb) << heard;
            EXPECT_EQ(thumb->value("ok", false), true) << thumb->dump().substr(0, 300);
            EXPECT_TRUE(planted->eachRefused(heard)) << logs();
            EXPECT_EQ(planted->everything(), before) << "nothing was written in A's home\n" << heard;
            EXPECT_EQ(marksLeftIn(aHome.root()), std::vector<std::string>{}) << "something planted ran";
        }

        // Once the device left, A's owner unlocks the screen and finds on the device's page what the panels
        // stored: always, every accessible file, uploads.
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "Files") && !revocable(w); })) << describeA();
        // The stand-in polkit grants the shield's own action now, and the pairing's again after.
        ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "grant", "org.velkora.remove-privacy-shield"));
        const size_t removals = aHome.count("privacy shield: removed at this computer (owner confirmed)");
        const size_t shown = aHome.count("privacy shield: screens shown");
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Unlock Your Computer\u2026"));
        ASSERT_TRUE(aHome.waitForLog("privacy shield: removed at this computer (owner confirmed)", 30s, removals + 1)) << logs();
        ASSERT_TRUE(aHome.waitForLog("privacy shield: screens shown", 30s, shown + 1)) << logs();
        // The covers' guard went with them.
        EXPECT_TRUE(within([&] { return shieldGuardsOf(aHome.root()) == 0; }, 5s)) << logs();
        ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "grant"));
        const auto wheel = [&](int x, int y, bool down, int notches) { return aPointer.wheel(x, y, down, notches); };
        const auto uploads = [](const Elements& w) { return find(w, "check box", "Upload and New Folders"); };
        ASSERT_TRUE(scrollOnPage(tree, a->pid(), kSettings, kAHeight, uploads, wheel)) << describeA();
        std::optional<AccessibleElement> settings;
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
            settings = find(w, "frame", kSettings);
            const auto upload = uploads(w), rename = find(w, "check box", "Rename, Move, Copy, Compress");
            return settings && has(w, "combo box", "Always Allow") && has(w, "combo box", "All Accessible Files") && upload &&
                   upload->checked && rename && !rename->checked;
        })) << describeA();
        {
            const int left = std::max(settings->x, 0), upper = std::max(settings->y, 0);
            if (const auto shot = grab(aScreen.c, aScreen.root(), left, upper, std::min(settings->x + settings->width, kAWidth) - left,
                                       std::min(settings->y + settings->height, kAHeight) - upper))
                EXPECT_TRUE(writePng(*shot, output / "a-device-all-files.png"));
        }
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));

        // A forgets the device from its row, once its owner confirms; B stays.
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, [&](const Elements& w) -> std::optional<AccessibleElement> {
            auto gear = std::find_if(w.begin(), w.end(), [&](const auto& e) { return e.role == "push button" && e.name == "Settings for " + tabletName; });
            auto forget = std::find_if(gear, w.end(), [](const auto& e) { return e.role == "push button" && e.name == "Forget\u2026"; });
            if (forget == w.end()) return std::nullopt;
            return *forget;
        }));
        ASSERT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) { return has(w, "label", "Forget " + tabletName + "?"); })) << describeA();
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Forget Device"));
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
            return !control(w, "Settings for " + tabletName) && control(w, "Settings for " + bName);
        })) << describeA();
        EXPECT_EQ(aPins(), 1u);
    }

    // 7. A forgets B, once its owner confirms: the session ends and B's pin goes.
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Forget\u2026"));
    EXPECT_TRUE(shows(a->pid(), kAnyWindow, [&](const Elements& w) { return has(w, "label", "Forget " + bName + "?"); })) << describeA();
    ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Forget Device"));
    ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return has(w, "label", "No known devices") && has(w, "label", "No active display"); }))
        << describeA();
    EXPECT_EQ(aPins(), 0u);
    EXPECT_FALSE(bVideoWindow(false)) << "B's video window stayed\n" << logs();
    // B still knows A; its dial is refused, and says so.
    dial = waitForControl(b->pid(), kReceiverSettings, [](const Elements& w) { return control(w, "Wake & Connect"); });
    ASSERT_TRUE(dial) << describeB();
    ASSERT_TRUE(bDesktop.ownClick(dial->x + 8, dial->centreY()));
    EXPECT_TRUE(bShows(kReceiverSettings, [](const Elements& w) { return has(w, "label", "Waking\u2026") && control(w, "Cancel"); }))
        << describeB();
    // A no longer trusts B and starts nothing; B's attempt gives up and says so.
    EXPECT_TRUE(bShows(kReceiverSettings, [](const Elements& w) { return has(w, "label", "Connection timed out") && control(w, "Try Again"); }, 90s))
        << describeB();
    EXPECT_FALSE(bVideoWindow(false)) << "B's video window showed\n" << logs();

    // B pairs again from A's Devices page, where it is nearby once more; B still knows A, so it asks to re-pair.
    ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Pair"));
    {
        const auto aCode = shownCode(a->pid()), bCode = shownCode(b->pid());
        ASSERT_TRUE(aCode && bCode) << describeA() << describeB();
        EXPECT_EQ(*aCode, *bCode);
    }
    EXPECT_TRUE(shows(b->pid(), kAnyWindow, [&](const Elements& w) { return has(w, "label", bName + " is already paired with this computer."); }))
        << describeB();
    ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Re-pair"));
    ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Codes Match"));
    EXPECT_TRUE(aShows(kSettings, [&](const Elements& w) { return has(w, "label", "Paired with " + bName); }, 60s)) << describeA();
    EXPECT_EQ(aPins(), 1u);
    EXPECT_EQ(bPins(), 1u);
    // Over the whole walk, each program's log spoke this computer's words.
    expectNoOtherSystemsWords();
}

}  // namespace
}  // namespace velkora::testing

