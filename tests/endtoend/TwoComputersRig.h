#pragma once
// Two computers for walks of the real program between them, each running `velkora` as a person installed
// it (no stored settings, no tray, so each opens its settings window). A is on Xorg with the dummy driver
// (so Extend can add a monitor, on one of its spare outputs) and clicked with a pointer of that server's
// own (its test input driver), as the owner's hand; B is on Xephyr inside Xvfb and clicked through the
// outer server, the same. Each has its own network namespace (one veth link between them), its own
// folders, system bus with an avahi-daemon and a stand-in polkit that answers the owner's password prompt.
// Controls are found by their accessible names; the programs' logs explain a failure. Needs root
// (namespaces); fails, never skips, without it.
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndFixture.h"
#include "ForeignPartNames.h"
#include "ImagePng.h"
#include "PaneAgainstWindow.h"
#include "ReceiverDesktop.h"
#include "TestScene.h"
#include "WindowElements.h"
#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "support/FakeLogind.h"
#include "support/NestedXServer.h"
#include "support/OwnPointer.h"
#include "support/PrivateAvahi.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"


namespace velkora::testing {

using windowelements::control, windowelements::Elements, windowelements::find, windowelements::has, windowelements::inWindow;

constexpr int kAWidth = 1024, kAHeight = 700;  // A's screen before it extends
constexpr int kBWidth = 1280, kBHeight = 800;  // B's screen
constexpr const char* kSettings = "Velkora Settings";
constexpr const char* kAnyWindow = "";

class TwoComputers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* kept : {"failed-a.png", "failed-b.png", "failed-a.log", "failed-b.log", "failed-wayland.png"})
            if (!outputFolder().empty()) fs::remove(outputFolder() / kept);
        ASSERT_EQ(geteuid(), 0u) << "the walk needs root for its network namespaces";
        ASSERT_TRUE(net.ok) << "could not build the network namespaces";
        ASSERT_FALSE(aX.display().empty()) << "A's Xorg did not start";
        ASSERT_TRUE(aPointer.ok()) << "A's own pointer did not connect";
        ASSERT_TRUE(bDesktop.ok()) << "B's Xephyr inside Xvfb did not start";
        ASSERT_TRUE(aScreen.ok());
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        ASSERT_TRUE(tree.joined());
        logind.serve();
        bLogind.serve();
        ASSERT_NO_FATAL_FAILURE(ownerPassword(aPolkit, logind.address(), "grant"));
        ASSERT_NO_FATAL_FAILURE(ownerPassword(bPolkit, bLogind.address(), "grant"));
        aAvahi = std::make_unique<PrivateAvahi>(home / "a-mdns", PrivateAvahi::OnLink{net.sender, net.senderLink(), logind.address(), "computer-a"});
        ASSERT_TRUE(aAvahi->up()) << aAvahi->error();
        bAvahi = std::make_unique<PrivateAvahi>(home / "b-mdns",
                                                PrivateAvahi::OnLink{net.receiver, net.receiverLink(), bLogind.address(), "computer-b"});
        ASSERT_TRUE(bAvahi->up()) << bAvahi->error();
        ASSERT_NO_FATAL_FAILURE(beforePrograms());
        a = start(net.sender, aHome, aX.display(), logind.address(), aSession);
        b = start(net.receiver, bHome, bDesktop.display(), bLogind.address());
    }
    void TearDown() override {
        if (HasFailure()) keepWhatWasShown();
        for (auto* program : {&a, &b})
            if (*program && (*program)->signal(SIGTERM)) (*program)->waitForExit(10s);
    }

    // Whether `holds` comes true within `limit`, asked every tenth of a second.
    static bool within(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (holds()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return holds();
    }

    // What a walk puts on the computers' desktops before the programs start (and what A's session adds to
    // A's environment, in `aSession`).
    virtual void beforePrograms() {}
    // Where the walk writes its pictures of each step; a failed walk leaves there what both screens showed
    // when it failed ("failed-a.png", "failed-b.png") and both programs' logs, none when empty.
    virtual fs::path outputFolder() const { return {}; }

    void keepWhatWasShown() const {
        const fs::path folder = outputFolder();
        if (folder.empty()) return;
        const auto whole = [](const XConnection& screen) -> std::optional<Image> {
            if (!screen.ok()) return std::nullopt;
            auto* geometry = xcb_get_geometry_reply(screen.c, xcb_get_geometry(screen.c, screen.root()), nullptr);
            if (!geometry) return std::nullopt;
            const int width = geometry->width, height = geometry->height;
            free(geometry);
            return grab(screen.c, screen.root(), 0, 0, width, height);
        };
        if (const auto shot = whole(aScreen)) writePng(*shot, folder / "failed-a.png");
        if (const auto shot = whole(bScreen)) writePng(*shot, folder / "failed-b.png");
        fs::create_directories(folder);
        std::ofstream(folder / "failed-a.log") << aHome.log();
        std::ofstream(folder / "failed-b.log") << bHome.log();
        std::cerr << "the screens and logs at the failure are in " << folder.string() << "\n";
    }

    // The stand-in polkit on the bus at `bus` answering the owner's password prompt as `answer` says
    // ("grant", "dismiss", "hold"), in place of the one there before; it asks that the prompt is for
    // `action` (none: the pairing's).
    void ownerPassword(std::unique_ptr<ChildProcess>& polkit, const std::string& bus, const std::string& answer,
                       const std::string& action = {}) {
        if (polkit) {
            polkit->signal(SIGTERM);
            polkit->waitForExit(10s);
        }
        std::vector<std::string> argv{FAKE_POLKIT_AUTHORITY, answer};
        if (!action.empty()) argv.push_back(action);
        polkit = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus}});
        ASSERT_TRUE(polkit->waitForOutput("ready", 10s));
    }

    // The program as a person starts it on `display`: its own folders and nothing stored in them, in a
    // session that sets `session` too.
    std::unique_ptr<ChildProcess> start(const std::string& netns, const ProgramHome& folders, const std::string& display,
                                        const std::string& systemBus, std::map<std::string, std::string> session = {}) {
        session.insert({{"DISPLAY", display},
                        {"QT_QPA_PLATFORM", "xcb"},
                        {"DBUS_SYSTEM_BUS_ADDRESS", systemBus},
                        {"DBUS_SESSION_BUS_ADDRESS", AccessibilityDesktop::shared().bus().address()},
                        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
        return startProgram(netns, folders, std::move(session));
    }

    std::string logs() const { return "---- A\n" + aHome.log() + "\n---- B\n" + bHome.log(); }

    // Both programs' whole logs so far (the part rotated out as well) name no other system's parts.
    void expectNoOtherSystemsWords() const {
        for (const auto& [name, log] : {std::pair{"A", aHome.wholeLog()}, std::pair{"B", bHome.wholeLog()}}) {
            const auto lines = linesNamingForeignParts(log);
            std::string told;
            for (const auto& line : lines) told += line + "\n";
            EXPECT_TRUE(lines.empty()) << name << "'s log names another system's things:\n" << told;
        }
    }
    std::string describeA() const { return tree.describe(a->pid()) + "\n" + logs(); }
    std::string describeB() const { return tree.describe(b->pid()) + "\n" + logs(); }

    // Waits until `holds` is true of the elements of the window titled `title` of program `pid` (a
    // settings window), or of all its windows (`kAnyWindow`: its panels, which are not frames of their own).
    bool shows(pid_t pid, const std::string& title, const std::function<bool(const Elements&)>& holds,
               std::chrono::milliseconds limit = 30s) const {
        return tree.waitUntil(pid, [&](const Elements& shown) { return holds(title == kAnyWindow ? shown : inWindow(shown, title)); }, limit);
    }
    bool aShows(const std::string& title, const std::function<bool(const Elements&)>& holds, std::chrono::milliseconds limit = 30s) const {
        return shows(a->pid(), title, holds, limit);
    }
    bool bShows(const std::string& title, const std::function<bool(const Elements&)>& holds, std::chrono::milliseconds limit = 30s) const {
        return shows(b->pid(), title, holds, limit);
    }
    // The element `pick` finds in the window `title` of program `pid`, once it shows, is enabled and has
    // stayed where it is from one reading to the next (a page whose rows are still changing moves it).
    std::optional<AccessibleElement> waitForControl(pid_t pid, const std::string& title,
                                                    const std::function<std::optional<AccessibleElement>(const Elements&)>& pick) const {
        std::optional<AccessibleElement> found, before;
        auto since = std::chrono::steady_clock::now();
        shows(pid, title, [&](const Elements& w) {
            before = std::exchange(found, pick(w));
            const bool same = found && before && before->x == found->x && before->y == found->y && before->width == found->width &&
                              before->height == found->height;
            if (!same) since = std::chrono::steady_clock::now();
            return same && found->enabled && std::chrono::steady_clock::now() - since >= 500ms;
        });
        return found;
    }
    // A click of the owner of program `pid` (with `clickAt`) on what `pick` finds in its window `title`.
    void ownerClick(pid_t pid, const std::string& title, const std::function<std::optional<AccessibleElement>(const Elements&)>& pick,
                    const std::function<bool(int, int)>& clickAt) {
        auto target = waitForControl(pid, title, pick);
        ASSERT_TRUE(target) << title << "\n" << tree.describe(pid) << "\n" << logs();
        ASSERT_TRUE(clickAt(target->centreX(), target->centreY()));
    }
    void aClick(const std::string& title, const std::function<std::optional<AccessibleElement>(const Elements&)>& pick) {
        ownerClick(a->pid(), title, pick, [this](int x, int y) { return aPointer.click(x, y); });
    }
    void bClick(const std::string& title, const std::function<std::optional<AccessibleElement>(const Elements&)>& pick) {
        ownerClick(b->pid(), title, pick, [this](int x, int y) { return bDesktop.ownClick(x, y); });
    }
    void aClick(const std::string& title, const std::string& role, const std::string& name) {
        aClick(title, [&](const Elements& w) { return find(w, role, name); });
    }
    void bClick(const std::string& title, const std::string& role, const std::string& name) {
        bClick(title, [&](const Elements& w) { return find(w, role, name); });
    }
    // A click on the button `name` (plain or with a menu).
    void aPress(const std::string& title, const std::string& name) {
        aClick(title, [&](const Elements& w) { return control(w, name); });
    }
    void bPress(const std::string& title, const std::string& name) {
        bClick(title, [&](const Elements& w) { return control(w, name); });
    }

    // The code a program's pairing panel shows ("123 456"), once it shows one.
    std::optional<std::string> shownCode(pid_t pid) const {
        std::optional<std::string> code;
        shows(pid, kAnyWindow, [&](const Elements& w) {
            for (const auto& e : w)
                if (e.role == "label" && e.name.size() == 7 && e.name[3] == ' ' &&
                    std::all_of(e.name.begin(), e.name.end(), [](char c) { return c == ' ' || std::isdigit(static_cast<unsigned char>(c)); }))
                    code = e.name;
            return code.has_value();
        });
        return code;
    }

    // B's pins, read with the program's own trust store (the role is shared: the sender role's store).
    size_t bPins() const {
        JsonDefaultsStore defaults(bHome.root() / "config" / "Velkora" / "defaults.json");
        FileKeychain keychain(bHome.root() / "data" / "Velkora" / "keychain");
        return TrustStore(TrustStore::Namespace::sender(), keychain, defaults).pinnedPeers().size();
    }

    // A's pins, the same way.
    size_t aPins() const {
        JsonDefaultsStore defaults(aHome.root() / "config" / "Velkora" / "defaults.json");
        FileKeychain keychain(aHome.root() / "data" / "Velkora" / "keychain");
        return TrustStore(TrustStore::Namespace::sender(), keychain, defaults).pinnedPeers().size();
    }

    // B's video window, once it shows.
    std::optional<Rect> bVideoWindow(bool shown = true) const {
        std::optional<Rect> window;
        for (int i = 0; i < 1200; ++i) {
            window = findWindow(bScreen.c, "Velkora");
            if (window.has_value() == shown) return window;
            std::this_thread::sleep_for(50ms);
        }
        return window;
    }

    // The frame counter of a scene as B's window shows it at `picture`.
    std::optional<uint32_t> shownCounter(const Rect& picture) const {
        auto row = grab(bScreen.c, bScreen.root(), picture.x, picture.y + TestScene::counterRow(picture.height), picture.width, 1);
        return row ? TestScene::readCounter(*row) : std::nullopt;
    }

    // A window moved onto A's monitor `added` (the program's Extend display) shows in B's video window, and
    // held still it matches A's own pixels there; B's window is written to `shot`.
    void bShowsAWindowOn(const Rect& added, const fs::path& shot) {
        auto video = bVideoWindow();
        ASSERT_TRUE(video) << "no video window on B\n" << logs();
        TestScene scene(aX.display(), 0, 0, added.width / 2, added.height / 2, kSceneRate);
        ASSERT_TRUE(scene.ok());
        const uint32_t onto[] = {uint32_t(added.x + added.width / 4), uint32_t(added.y + added.height / 4)};
        xcb_configure_window(aScreen.c, scene.window(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, onto);
        waitForServer(aScreen.c);
        Rect picture;
        std::optional<uint32_t> counter;
        for (int i = 0; i < 1200 && !counter.value_or(0); ++i) {
            if ((video = findWindow(bScreen.c, "Velkora"))) {
                picture = fitted(videoArea(*video), added.width, added.height);
                // The scene's quarter of the monitor, where B's picture shows it.
                const Rect inPicture{picture.x + picture.width / 4, picture.y + picture.height / 4, picture.width / 2, picture.height / 2};
                counter = shownCounter(inPicture);
                if (counter.value_or(0)) picture = inPicture;
            }
            if (!counter.value_or(0)) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(counter.value_or(0)) << "B's picture never showed the window on A's new monitor\n" << logs();
        // Held still, B's picture of it against A's own pixels.
        scene.pause(true);
        const uint32_t still = scene.counter();
        for (int i = 0; i < 1500 && shownCounter(picture) != still; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(shownCounter(picture), still) << logs();
        std::this_thread::sleep_for(2s);  // a still picture is refined a second after its last change
        auto shown = grab(bScreen.c, bScreen.root(), picture.x, picture.y, picture.width, picture.height);
        auto captured = grab(aScreen.c, aScreen.root(), int(onto[0]), int(onto[1]), added.width / 2, added.height / 2);
        ASSERT_TRUE(shown && captured);
        // The window scaled to where B's picture shows it, to a pixel's fraction, as the picture is scaled.
        const auto match = paneAgainstWindow(*captured, *shown);
        ASSERT_TRUE(match);
        EXPECT_GE(match->psnr, 30.0) << "PSNR " << match->psnr << " dB at " << shown->width << "x" << shown->height;
        auto window = grab(bScreen.c, bScreen.root(), video->x, video->y, video->width, video->height);
        ASSERT_TRUE(window);
        EXPECT_TRUE(writePng(*window, shot));
    }

    // B turns itself into a display from its settings window, and A's Devices page finds it on the link.
    void bBecomesADisplay() {
        ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "list item", "This Computer as a Display"));
        ASSERT_NO_FATAL_FAILURE(bClick(kSettings, "check box", "Use This Computer as a Display"));
        ASSERT_TRUE(bShows(kSettings, [](const Elements& w) {
            auto toggle = find(w, "check box", "Use This Computer as a Display");
            return toggle && toggle->checked && windowelements::beside(w, "Status", "Waiting for a computer");
        })) << describeB();
        ASSERT_NO_FATAL_FAILURE(aClick(kSettings, "list item", "Devices"));
        ASSERT_TRUE(aShows(kSettings, [](const Elements& w) { return control(w, "Pair") && has(w, "label", "No known devices"); }))
            << "B is not listed nearby\n" << describeA();
    }

    // A pairs with B from its Devices page, both owners find the codes match, and the pairing goes on to
    // mirror A onto B, which B allows by itself at first: B's name as A shows it, once the session's rows
    // are all there.
    void pairAndMirror(std::string& bName) {
        ASSERT_NO_FATAL_FAILURE(aPress(kSettings, "Pair"));
        {
            const auto aCode = shownCode(a->pid()), bCode = shownCode(b->pid());
            ASSERT_TRUE(aCode && bCode) << describeA() << describeB();
            EXPECT_EQ(*aCode, *bCode);
        }
        ASSERT_NO_FATAL_FAILURE(bPress(kAnyWindow, "Codes Match"));
        ASSERT_NO_FATAL_FAILURE(aPress(kAnyWindow, "Codes Match"));
        ASSERT_TRUE(aShows(kSettings, [&](const Elements& w) {
            for (const auto& e : w)
                if (e.role == "label" && e.name.rfind("Paired with ", 0) == 0) bName = e.name.substr(12);
            // The session's rows are all there once its bit rate shows.
            const bool rate = std::any_of(w.begin(), w.end(), [](const auto& e) { return e.role == "label" && e.name.find(" Mbit/s") != std::string::npos; });
            return !bName.empty() && rate &&
                   has(w, "label", "Mirroring to Computer (" + std::to_string(kAWidth) + "\u00d7" + std::to_string(kAHeight) + ") \u00b7 LAN");
        })) << describeA();
    }

    TempHome home;
    NetworkPair net;
    std::string pointerSocket = (home / "a-pointer").string();
    TestXServer aX = TestXServer::dummyXorgWithPointer(kAWidth, kAHeight, pointerSocket);
    OwnPointer aPointer{pointerSocket, aX.display()};
    XConnection aScreen{aX.display()};
    NestedXServer bDesktop{kBWidth, kBHeight};
    XConnection bScreen{bDesktop.display()};
    AccessibleTree tree{AccessibilityDesktop::shared().address()};
    FakeLogind logind;  // A's system bus, with its login session
    FakeLogind bLogind;  // B's
    std::unique_ptr<ChildProcess> aPolkit, bPolkit;
    std::unique_ptr<PrivateAvahi> aAvahi, bAvahi;
    ProgramHome aHome{home / "a"};
    ProgramHome bHome{home / "b"};
    std::unique_ptr<ChildProcess> a, b;
    std::map<std::string, std::string> aSession;  // more of A's environment, as its desktop's session sets it
};

}  // namespace velkora::testing
