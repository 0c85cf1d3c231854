#pragma once
// A visit to a sender on a GNOME Wayland desktop, seen from the receiver's video window alone: the sender
// (GNOME's compositor without a screen, with the Wayland test client's still scene full screen) is
// started in its own namespace with the folders of a computer the receiver is paired with, and the
// receiver asks it to dial back. The receiver's owner presses "Windows" in the video window's title row:
// with no desktop portal running there, Window mode cannot be had, and the picker and the button say why
// in a person's words. From the picker the owner turns to the other whole-desktop mode (Extend gives the
// desktop a monitor, which the client goes onto) and back, and the window shows the sender's picture each
// time. Then the desktop's portal comes up and the sender's owner shares two windows when asked: the
// picker lists them and the receiver tiles both. Last, the sender runs with its own windows on the
// compositor: the owner's own pointer allows the receiver's request for control in the owner's panel, and
// when a second device asks too, the receiver's click on the panel's grant is refused while the owner's
// allows it. Every step on the receiver is a click on a control found by its accessible name, or a look at
// its screen; the sender's owner finds the panel's button by its text in a view of the monitor of their own.
// The receiver asks the sender to dial it back with the test driver's knock, or from its own windows as the
// caller says. The test that calls it defines VELKORA_PROGRAM, ENDTOEND_DRIVER and WAYLAND_TEST_CLIENT, and
// no program runs in the sender's folders while it does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "EndToEndRig.h"
#include "ImagePng.h"
#include "OwnersMonitorView.h"
#include "SecondDevice.h"
#include "SharedWindowsOnMutter.h"
#include "TestScene.h"
#include "WaylandSceneImage.h"
#include "WindowElements.h"
#include "input/InjectedPresses.h"
#include "support/AccessibleTree.h"
#include "support/HeadlessMutter.h"

namespace velkora::testing {

// What the visit needs of the computers around it.
struct WaylandSenderVisit {
    // The sender: its network namespace and address there, the folders of a computer the receiver is
    // paired with (its settings stay, but for the mode a new device's session starts in: Mirror), its
    // system bus, and a folder for its desktop.
    std::string senderNetns, senderAddress;
    const ProgramHome& sender;
    std::string senderSystemBus;
    fs::path desktopFolder;
    // The receiver: its network namespace, folders and running program, the X display its window is on
    // (the screen its owner sees), the accessibility tree its program is on, and its owner's click at a
    // point of that screen.
    std::string receiverNetns;
    const ProgramHome& receiver;
    pid_t receiverPid;
    std::string receiverDisplay;
    const AccessibleTree& tree;
    std::function<bool(int, int)> click;
    // How the receiver's owner asks the sender to dial it back from the receiver's own windows; none: the
    // test's driver knocks for the receiver.
    std::function<void()> dialBack = {};
    // Where a failed visit leaves what the compositor's monitor showed then ("failed-wayland.png"); none
    // when empty.
    fs::path failureFolder = {};
};

namespace waylandvisit {

using namespace std::chrono_literals;
using windowelements::Elements;

// The shown elements of `all` that lie in the receiver's video window on `screen` (a screen reader lists
// them with the program's settings window).
inline Elements inVideoWindow(xcb_connection_t* screen, const Elements& all) {
    Elements inside;
    const auto window = findWindow(screen, "Velkora");
    if (!window) return inside;
    for (const auto& e : all)
        if (e.showing && e.centreX() >= window->x && e.centreX() < window->x + window->width && e.centreY() >= window->y &&
            e.centreY() < window->y + window->height)
            inside.push_back(e);
    return inside;
}

constexpr uint32_t kCounter = 0x3c5a;
constexpr int kMonitorWidth = 1280, kMonitorHeight = 720;  // the compositor's own monitor
// What the receiver's owner reads at "Windows" on such a sender.
constexpr const char* kNeedsX11 = "Window mode needs an X11 session.";

// The size of the output the client last went full screen on, from its "ready <w>x<h> <output>" lines.
inline std::optional<std::pair<int, int>> lastReady(ChildProcess& client) {
    client.waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
    const std::string out = client.output();
    const auto at = out.rfind("ready ");
    if (at == std::string::npos) return std::nullopt;
    int width = 0, height = 0;
    if (std::sscanf(out.c_str() + at, "ready %dx%d", &width, &height) != 2) return std::nullopt;
    return std::pair{width, height};
}

// The picker's card of the shared window `title` ("<app>: <title>", the app named as the window).
inline std::optional<AccessibleElement> sharedCard(const Elements& shown, const std::string& title) {
    for (const auto& e : shown)
        if (e.role == "push button" && e.showing && e.name == title + ": " + title) return e;
    return std::nullopt;
}
// The pane of B's Window view that shows the window `title`: the one holding that window's label.
inline std::optional<AccessibleElement> paneOf(const Elements& shown, const std::string& title) {
    for (const auto& pane : windowelements::panes(shown))
        for (const auto& e : shown)
            if (e.role == "push button" && e.showing && e.name == title && e.centreX() >= pane.x && e.centreX() < pane.x + pane.width &&
                e.centreY() >= pane.y && e.centreY() < pane.y + pane.height)
                return pane;
    return std::nullopt;
}

}  // namespace waylandvisit

inline void visitWaylandSender(const WaylandSenderVisit& visit) {
    using namespace waylandvisit;
    using windowelements::control, windowelements::has;
    XConnection screen(visit.receiverDisplay);
    ASSERT_TRUE(screen.ok());
    HeadlessMutter desktop(visit.desktopFolder, kMonitorWidth, kMonitorHeight);
    ASSERT_TRUE(desktop.up()) << "mutter --headless did not start";
    ChildProcess client({WAYLAND_TEST_CLIENT, "--counter", std::to_string(kCounter), "--follow-new-outputs"}, desktop.environment());
    ASSERT_TRUE(client.waitForOutput("ready " + std::to_string(kMonitorWidth) + "x" + std::to_string(kMonitorHeight), 10s))
        << client.output();

    // A second device paired with the sender, in a network of its own, to ask its owner later on.
    SecondDevice second(visit.senderNetns, visit.desktopFolder.parent_path() / "second-device");
    ASSERT_TRUE(second.ok()) << "no network for the second device";
    {
        const std::string unpaired = second.pairWith(visit.sender.root());
        ASSERT_TRUE(unpaired.empty()) << unpaired;
    }

    // The sender on the Wayland desktop alone (no X display), starting its sessions in Mirror.
    {
        std::ifstream in(visit.sender.root() / "config" / "Velkora" / "defaults.json");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nlohmann::json stored = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(stored.is_object()) << text;
        stored["mode"] = "mirror";
        stored["presentation"] = "menuBar";
        visit.sender.storeDefaults(stored.dump());
    }
    const size_t launches = visit.sender.count("appDebug: launch: performance-lab start checked");
    // Counted before the program starts: a sender that streamed to the receiver before may dial it by itself.
    const size_t captures = visit.sender.count("capture started: ");
    auto env = desktop.environment();
    env["DISPLAY"] = "";
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["DBUS_SYSTEM_BUS_ADDRESS"] = visit.senderSystemBus;
    auto program = startProgram(visit.senderNetns, visit.sender, env);
    struct Stop {
        std::unique_ptr<ChildProcess>& program;
        ~Stop() {
            if (program && program->signal(SIGTERM)) program->waitForExit(10s);
        }
    } stop{program};
    // Left before the sender stops, so the picture holds the sender's own windows too.
    struct KeepOnFailure {
        const HeadlessMutter& desktop;
        const fs::path& folder;
        ~KeepOnFailure() {
            if (folder.empty() || !::testing::Test::HasFailure()) return;
            OwnersMonitorView view(desktop);
            if (!view.watch()) return;
            for (int i = 0; i < 60; ++i) {
                if (const auto picture = view.picture()) {
                    writePng(*picture, folder / "failed-wayland.png");
                    std::fprintf(stderr, "the compositor's monitor at the failure: %s\n", (folder / "failed-wayland.png").c_str());
                    return;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
    } keep{desktop, visit.failureFolder};
    ASSERT_TRUE(visit.sender.waitForLog("appDebug: launch: performance-lab start checked", 30s, launches + 1)) << visit.sender.log();
    const auto describe = [&] { return visit.tree.describe(visit.receiverPid) + "\n---- sender\n" + visit.sender.log() +
                                       "\n---- receiver\n" + visit.receiver.log(); };

    // The receiver asks the sender to dial it back.
    const auto askToDialBack = [&] {
        if (visit.dialBack) {
            ASSERT_NO_FATAL_FAILURE(visit.dialBack());
        } else {
            auto knocked = runDriver(visit.receiverNetns, {"knock", visit.senderAddress}, visit.receiver.environment());
            ASSERT_TRUE(knocked.ok) << knocked.output << describe();
        }
    };
    ASSERT_NO_FATAL_FAILURE(askToDialBack());
    ASSERT_TRUE(visit.sender.waitForLog("capture started: ", 60s, captures + 1)) << describe();
    EXPECT_TRUE(visit.sender.waitForLog("platform: mutter (", 1s)) << describe();
    // The mode it started in: the sender's own for new sessions, or what it last kept for this receiver.
    const std::string log = visit.sender.log();
    const auto started = log.rfind("capture started: ");
    const std::string first = log.find(" mode extend ", started) < log.find('\n', started) ? "extend" : "mirror";

    // The receiver's window shows the client's scene, full screen on the output it is on now, with its
    // counter and a picture that matches it.
    const auto expectSceneShown = [&](const std::string& where) {
        std::optional<Rect> window;
        Rect picture;
        int width = 0, height = 0;
        bool counted = false;
        for (auto until = std::chrono::steady_clock::now() + 60s; !counted && std::chrono::steady_clock::now() < until;) {
            window = findWindow(screen.c, "Velkora");
            const auto size = lastReady(client);
            if (window && size) {
                std::tie(width, height) = *size;
                picture = fitted(videoArea(*window), width, height);
                auto row = grab(screen.c, screen.root(), picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
                counted = row && TestScene::readCounter(*row) == kCounter;
            }
            if (!counted) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(counted) << where << ": B's window never showed the sender's scene\n" << client.output() << describe();
        // The encoder refines a still picture over its next frames, and the last frames of the mode before
        // may still be on the screen: the picture is read until it matches.
        const Image wanted = resample(waylandSceneImage(width, height, kCounter), picture.width, picture.height);
        double value = 0;
        for (auto until = std::chrono::steady_clock::now() + 20s; value < 30.0 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            auto shown = grab(screen.c, screen.root(), picture.x, picture.y, picture.width, picture.height);
            ASSERT_TRUE(shown);
            value = psnr(wanted, *shown);
        }
        EXPECT_GE(value, 30.0) << where << ": PSNR " << value << " dB at " << picture.width << "x" << picture.height;
    };
    // A click of the receiver's owner on the shown, enabled button `name` of the video window, once it
    // has stayed where it is from one reading to the next.
    // The same for the button `pick` finds there, `what` it is.
    const auto pressFound = [&](const std::string& what, const std::function<std::optional<AccessibleElement>(const Elements&)>& pick) {
        std::optional<AccessibleElement> found, before;
        auto since = std::chrono::steady_clock::now();
        visit.tree.waitUntil(visit.receiverPid, [&](const Elements& all) {
            before = std::exchange(found, pick(inVideoWindow(screen.c, all)));
            const bool same = found && before && before->x == found->x && before->y == found->y;
            if (!same) since = std::chrono::steady_clock::now();
            return same && found->enabled && std::chrono::steady_clock::now() - since >= 500ms;
        }, 30s);
        ASSERT_TRUE(found && found->enabled) << what << "\n" << describe();
        ASSERT_TRUE(visit.click(found->centreX(), found->centreY()));
    };
    const auto press = [&](const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(pressFound(name, [&](const Elements& shown) { return control(shown, name); }));
    };
    ASSERT_NO_FATAL_FAILURE(expectSceneShown(first));

    // "Windows": the picker says why there is no Window mode here, and so does the button itself.
    ASSERT_NO_FATAL_FAILURE(press("Windows"));
    std::string note, described;
    EXPECT_TRUE(visit.tree.waitUntil(visit.receiverPid, [&](const Elements& all) {
        const Elements shown = inVideoWindow(screen.c, all);
        for (const auto& e : shown) {
            if (e.role == "label" && e.showing && e.name.rfind(kNeedsX11, 0) == 0) note = e.name;
            if (e.role == "push button" && e.name == "Windows") described = e.description;
        }
        return !note.empty() && described == note && control(shown, "Extend");
    }, 30s)) << "note: " << note << "\nWindows: " << described << "\n" << describe();
    EXPECT_NE(note.find("Wayland session"), std::string::npos) << note;
    EXPECT_NE(note.find("Mirror and Extend still show its screen."), std::string::npos) << note;
    EXPECT_TRUE(visit.sender.waitForLog("workspace: window listing failed: Window mode needs an X11 session", 1s)) << describe();
    EXPECT_EQ(visit.sender.count("capture start failed: "), 0u) << describe();

    // The other whole-desktop mode from the open picker, then back to the first from a picker opened
    // again: Extend gives the compositor a monitor that the client goes onto, Mirror shows its own monitor
    // (which the client goes back to once the added one is gone). B shows the scene each time.
    const auto switchTo = [&](const std::string& mode) {
        const size_t before = visit.sender.count(" mode " + mode + " ");
        ASSERT_NO_FATAL_FAILURE(press(mode == "mirror" ? "Mirror" : "Extend"));
        bool switched = false;
        for (auto until = std::chrono::steady_clock::now() + 60s; !switched && std::chrono::steady_clock::now() < until;) {
            const auto size = lastReady(client);
            const bool own = size && size->first == kMonitorWidth && size->second == kMonitorHeight;
            switched = size && own == (mode == "mirror") && visit.sender.count(" mode " + mode + " ") > before;
            if (!switched) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(switched) << "the sender never went to " << mode << "\n" << client.output() << describe();
        ASSERT_NO_FATAL_FAILURE(expectSceneShown(mode));
    };
    ASSERT_NO_FATAL_FAILURE(switchTo(first == "mirror" ? "extend" : "mirror"));
    ASSERT_NO_FATAL_FAILURE(press("Windows"));
    ASSERT_NO_FATAL_FAILURE(switchTo(first));

    // The owner's desktop portal comes up, and the owner shares two windows when asked: B's "Windows" now
    // lists them, and its cards put each in a tile of B's Window view, which shows its window's colour.
    SharedWindowsOnMutter shared(desktop, visit.desktopFolder / "portal");
    ASSERT_TRUE(shared.up()) << "xdg-desktop-portal did not come up";
    const size_t asked = visit.sender.count("asks for windows; the owner chooses which to share");
    ASSERT_NO_FATAL_FAILURE(press("Windows"));
    EXPECT_TRUE(visit.tree.waitUntil(visit.receiverPid, [&](const Elements& all) {
        const Elements shown = inVideoWindow(screen.c, all);
        const bool said = std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.showing && e.role == "label" && e.name.rfind("2 windows are shared from ", 0) == 0;
        });
        const bool refused = std::any_of(shown.begin(), shown.end(), [](const AccessibleElement& e) {
            return e.showing && e.role == "label" && e.name.rfind(kNeedsX11, 0) == 0;
        });
        return said && !refused && sharedCard(shown, "Shared window 1") && sharedCard(shown, "Shared window 2");
    }, 60s)) << "B's picker does not list the windows A's owner shares\n" << describe();
    EXPECT_EQ(visit.sender.count("asks for windows; the owner chooses which to share"), asked + 1) << describe();
    EXPECT_EQ(shared.portal().record().choicesShown, 1);
    // The first window's card turns the picture into Window view with it alone; the second's "Add" puts
    // it in a tile of its own beside it.
    ASSERT_NO_FATAL_FAILURE(pressFound("Shared window 1's card", [](const Elements& shown) { return sharedCard(shown, "Shared window 1"); }));
    ASSERT_TRUE(visit.sender.waitForLog("capture start window=" + std::to_string(SharedWindowsOnMutter::kEditorWindow) + " ", 60s))
        << describe();
    ASSERT_NO_FATAL_FAILURE(press("Windows"));
    ASSERT_NO_FATAL_FAILURE(pressFound("Shared window 2's Add", [](const Elements& shown) -> std::optional<AccessibleElement> {
        const auto card = sharedCard(shown, "Shared window 2");
        return card ? windowelements::addOnCard(shown, *card) : std::nullopt;
    }));
    ASSERT_TRUE(visit.sender.waitForLog("capture start window=" + std::to_string(SharedWindowsOnMutter::kClockWindow) + " ", 60s))
        << describe();
    // Each tile, found by its window's label, in its window's colour over much of it, and none of the
    // other's.
    for (const auto& [title, colour, other] : {std::tuple{"Shared window 1", SharedWindowsOnMutter::kEditorColour, SharedWindowsOnMutter::kClockColour},
                                               std::tuple{"Shared window 2", SharedWindowsOnMutter::kClockColour, SharedWindowsOnMutter::kEditorColour}}) {
        size_t ownColour = 0, otherColour = 0, area = 0;
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
            const auto pane = paneOf(inVideoWindow(screen.c, visit.tree.elements(visit.receiverPid)), title);
            if (!pane) continue;
            const auto shot = grab(screen.c, screen.root(), pane->x, pane->y, pane->width, pane->height);
            if (!shot) continue;
            area = size_t(pane->width) * size_t(pane->height);
            ownColour = SharedWindowsOnMutter::colouredPixels(*shot, colour);
            otherColour = SharedWindowsOnMutter::colouredPixels(*shot, other);
            if (ownColour > area / 4 && otherColour == 0) break;
        }
        EXPECT_TRUE(ownColour > area / 4 && otherColour == 0)
            << title << "'s tile: " << ownColour << " pixels of its colour and " << otherColour << " of the other's, of " << area << "\n"
            << describe();
    }
    EXPECT_EQ(shared.portal().record().choicesShown, 1) << "the owner was asked again";
    EXPECT_FALSE(program->waitForExit(0ms)) << "the sender ended\n" << describe();

    // The owner's panels. The sender starts again with its windows on the compositor (its settings window
    // and the panels it opens there), and the client's scene goes, leaving the owner's desktop in view.
    ASSERT_TRUE(program->signal(SIGTERM));
    ASSERT_TRUE(program->waitForExit(10s)) << "the sender did not end\n" << describe();
    ASSERT_TRUE(client.signal(SIGTERM));
    client.waitForExit(10s);
    for (int i = 0; i < 200 && findWindow(screen.c, "Velkora"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(findWindow(screen.c, "Velkora")) << "B's video window stayed after the sender ended\n" << describe();
    const size_t again = visit.sender.count("appDebug: launch: performance-lab start checked");
    const size_t capturesAgain = visit.sender.count("capture started: ");
    env["QT_QPA_PLATFORM"] = "wayland";
    program = startProgram(visit.senderNetns, visit.sender, env);
    ASSERT_TRUE(visit.sender.waitForLog("appDebug: launch: performance-lab start checked", 30s, again + 1)) << visit.sender.log();
    ASSERT_NO_FATAL_FAILURE(askToDialBack());
    ASSERT_TRUE(visit.sender.waitForLog("capture started: ", 60s, capturesAgain + 1)) << describe();
    {
        // The session may start in the Window view B kept: B turns it to Mirror.
        const std::string restarted = visit.sender.log();
        const auto at = restarted.rfind("capture started: ");
        if (restarted.find(" mode mirror ", at) > restarted.find('\n', at)) {
            const size_t mirrored = visit.sender.count(" mode mirror ");
            ASSERT_NO_FATAL_FAILURE(press("Windows"));
            ASSERT_NO_FATAL_FAILURE(press("Mirror"));
            ASSERT_TRUE(visit.sender.waitForLog(" mode mirror ", 60s, mirrored + 1)) << describe();
        }
    }
    OwnersMonitorView owner(desktop);
    ASSERT_TRUE(owner.watch()) << "the owner's view of the monitor did not start";
    {
        const std::string unopened = owner.openPointer();
        ASSERT_TRUE(unopened.empty()) << unopened;
    }
    constexpr const char* kAllow = "Allow for This Session";
    constexpr const char* kAllowed = "inputConsentDebug: promptResolved value=allowSession";

    // B asks for control; A's owner allows it from A's panel with their own pointer.
    ASSERT_NO_FATAL_FAILURE(press("Request Control"));
    auto allow = owner.seen(kAllow, 30s);
    ASSERT_FALSE(allow.empty()) << "no panel in the owner's view for B's request\n" << describe();
    const size_t grantedBefore = visit.receiver.count("receiverInput: grant allowed");
    ASSERT_TRUE(owner.clicks(allow.front(), [&] { return visit.receiver.count("receiverInput: grant allowed") > grantedBefore; }))
        << "the owner's click did not allow B's control\n" << describe();
    // The devices' input is held a moment longer after an owner's panel went.
    std::this_thread::sleep_for(1s);

    // The second device asks for control too while B controls A. B clicks the panel's "Allow for This
    // Session" in its picture, where the owner sees it (B's picture is held while the panel shows, so B
    // never sees it): refused, and nothing decided; the owner's own click then allows the device.
    const auto window = findWindow(screen.c, "Velkora");
    ASSERT_TRUE(window) << describe();
    const Rect picture = fitted(videoArea(*window), kMonitorWidth, kMonitorHeight);
    const double scale = double(picture.width) / kMonitorWidth;
    auto asking = second.ask({"control"});
    const auto heard = [&] {
        asking->waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
        std::vector<std::string> states;
        std::istringstream lines(asking->output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("allowInputState ", 0) != 0) continue;
            const auto message = nlohmann::json::parse(line.substr(16), nullptr, false);
            states.push_back(message.is_object() ? message.value("state", "") : "?");
        }
        return states;
    };
    // The panel is where it stays for a second (the toolkit may map it before the compositor places it).
    std::optional<ShownText> grant;
    for (int still = 0, look = 0; still < 4 && look < 60; ++look) {
        const auto found = owner.seen(kAllow, 0ms);
        const bool same = grant && !found.empty() && std::abs(found.front().x - grant->x) <= 2 && std::abs(found.front().y - grant->y) <= 2;
        still = same ? still + 1 : 0;
        grant = found.empty() ? std::nullopt : std::optional<ShownText>(found.front());
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(grant) << "no panel in the owner's view for the second device's request\n" << asking->output() << describe();
    constexpr const char* kRefused = "SECURITY: a grant button was pressed by injected input; ignored";
    const size_t refusedBefore = visit.sender.count(kRefused), allowedNow = visit.sender.count(kAllowed);
    // The grant takes no press at first, while it arms: B clicks until its press is refused.
    for (int i = 0; i < 60 && visit.sender.count(kRefused) == refusedBefore; ++i) {
        ASSERT_TRUE(visit.click(picture.x + int(grant->centreX() * scale), picture.y + int(grant->centreY() * scale)));
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(visit.sender.count(kRefused), refusedBefore + 1) << describe();
    // Past the time within which a click is taken for the device's.
    std::this_thread::sleep_for(std::chrono::milliseconds(InjectedPresses::kWindowMs) + 250ms);
    EXPECT_EQ(visit.sender.count(kAllowed), allowedNow) << "B's click decided the panel\n" << describe();
    EXPECT_FALSE(owner.seen(kAllow, 2s).empty()) << "the panel went with B's click";
    for (const auto& state : heard()) EXPECT_TRUE(state == "off" || state == "requesting") << asking->output();
    EXPECT_TRUE(owner.clicks(*grant, [&] { return visit.sender.count(kAllowed) > allowedNow; }))
        << "the owner's click did not allow the device\n" << describe();
    EXPECT_EQ(visit.sender.count(kRefused), refusedBefore + 1) << "the owner's click was taken for the device's\n" << describe();
    asking->waitForOutput(std::string(1, '\0'), 30s);  // text it never prints: reads to the end of its output
    const auto status = asking->waitForExit(30s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << asking->output();
    const auto states = heard();
    EXPECT_TRUE(!states.empty() && states.back() == "allowed") << asking->output() << describe();
    EXPECT_FALSE(program->waitForExit(0ms)) << "the sender ended\n" << describe();
}

}  // namespace velkora::testing
