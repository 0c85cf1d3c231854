// The real program on a GNOME Wayland desktop: the sender runs on GNOME's compositor without a screen
// (no X display of its own), the receiver role on Xvfb, each in a network namespace of its own. The
// sender chooses the compositor's backend set by itself and mirrors its monitor, or extends the desktop
// by a virtual monitor, showing the Wayland test client's picture (or the test pattern the sender puts
// there itself), into the receiver's window.
#include <linux/input-event-codes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "SecondDevice.h"
#include "TestPatternPicture.h"
#include "WaylandSceneImage.h"
#include "input/InjectedPresses.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "support/ScreenSampleRecorder.h"
#include "platform/linux/dbus/SystemBus.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/HeadlessMutter.h"
#include "support/PipeWireTestProducer.h"
#include "OwnersMonitorView.h"
#include "PaneAgainstWindow.h"
#include "RealWindowsOnMutter.h"
#include "SharedWindowsOnMutter.h"
#include "support/StandInPortal.h"
#include "support/AccessibilityDesktop.h"
#include "support/AccessibleTree.h"
#include "WindowElements.h"
#include "support/ThreadWakes.h"
#include "ShownText.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kCounter = 0x5a5a;

// The viewable window titled `title` on the X server of `c`, in root coordinates, where the window
// manager put it in a frame of its own.
std::optional<Rect> framedWindow(xcb_connection_t* c, const std::string& title) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::optional<Rect> found;
    const std::function<void(xcb_window_t, int)> visit = [&](xcb_window_t window, int depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* name = xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            const bool named = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                   size_t(xcb_get_property_value_length(name))) == title;
            std::free(name);
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (named && viewable) {
                auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
                auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, children[i], root, 0, 0), nullptr);
                if (geometry && place) found = Rect{place->dst_x, place->dst_y, geometry->width, geometry->height, children[i]};
                std::free(geometry);
                std::free(place);
            } else if (depth == 0) {
                visit(children[i], 1);
            }
        }
        std::free(tree);
    };
    visit(root, 0);
    return found;
}

class MutterProgram : public EndToEnd {
protected:
    explicit MutterProgram(int receiverWidth = 1920, int receiverHeight = 1200, HeadlessMutter::X11 x11 = HeadlessMutter::X11::none)
        : EndToEnd(receiverWidth, receiverHeight), desktop(home / "desktop", 1920, 1080, x11) {}

    void SetUp() override {
        ASSERT_TRUE(desktop.up()) << "mutter --headless did not start";
        EndToEnd::SetUp();
        if (HasFatalFailure()) return;
        // The sender sees the Wayland desktop only: no X display.
        moreSenderEnvironment = desktop.environment();
        moreSenderEnvironment["DISPLAY"] = "";
        streamed = Rect{0, 0, 1920, 1080};
        if (!startClient) return;
        std::vector<std::string> command{WAYLAND_TEST_CLIENT, "--counter", std::to_string(kCounter)};
        command.insert(command.end(), clientOptions.begin(), clientOptions.end());
        client = std::make_unique<ChildProcess>(command, desktop.environment());
        ASSERT_TRUE(client->waitForOutput("ready 1920x1080", 10s)) << client->output();
        // The compositor's short transition for a new window is over before the capture starts.
        std::this_thread::sleep_for(1s);
    }

    // The scene as the client draws it, as an RGB image.
    static Image scene(int width = 1920, int height = 1080) { return waylandSceneImage(width, height, kCounter); }

    // The receiver's window shows the client's still scene, `width` x `height`: its counter, and a picture
    // that matches it.
    void expectSceneShown(int width = 1920, int height = 1080) {
        auto window = waitForPicture();
        ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
        for (int i = 0; i < 500 && shownCounter(*window) != kCounter; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(shownCounter(*window), kCounter) << sender.log();
        std::this_thread::sleep_for(1s);  // the encoder refines a still picture over its next frames
        auto shown = shownPicture(*window);
        ASSERT_TRUE(shown);
        const double value = psnr(resample(scene(width, height), shown->width, shown->height), *shown);
        EXPECT_GE(value, 30.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
    }

    // The client's reports of one kind ("motion", "button", "key") so far, each line's words after the first.
    std::vector<std::vector<std::string>> reports(const std::string& kind) {
        client->waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
        std::vector<std::vector<std::string>> found;
        std::istringstream lines(client->output());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first != kind) continue;
            std::vector<std::string> rest;
            for (std::string word; words >> word;) rest.push_back(word);
            found.push_back(std::move(rest));
        }
        return found;
    }
    template <class P>
    bool waitForReport(const std::string& kind, P&& matches, std::chrono::milliseconds limit = 10s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            for (const auto& report : reports(kind))
                if (matches(report)) return true;
        }
        return false;
    }

    // The monitors the compositor shows now.
    std::vector<MonitorDescription> monitors() {
        auto bus = platform::linux_bus::openSessionBus(desktop.bus().address());
        if (!bus) return {};
        auto state = MutterDisplayState::read(bus->get());
        return state ? state->descriptions() : std::vector<MonitorDescription>{};
    }

    HeadlessMutter desktop;
    bool startClient = true;                 // the Wayland test client fills the compositor's monitor
    std::vector<std::string> clientOptions;  // more of the test client's arguments
    std::unique_ptr<ChildProcess> client;
};

// Extend to a receiver with a screen of another shape than the compositor's monitor; the test client goes
// full screen onto each monitor that appears.
class MutterExtend : public MutterProgram {
protected:
    MutterExtend() : MutterProgram(1024, 640) { clientOptions = {"--follow-new-outputs"}; }
};

TEST_F(MutterExtend, TheVirtualMonitorShowsWhileTheSessionRunsCarriesTheClientToTheDeviceAndGoesWithTheSession) {
    const uint32_t own = monitors().empty() ? 0 : monitors()[0].displayID;
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_TRUE(sender.waitForLog("platform: mutter (", 1s)) << sender.log();
    // "capture started: <width>x<height> display <id> ...": the new monitor, at the Extend shape's size.
    const std::string log = sender.log();
    const auto started = log.find("capture started: ");
    ASSERT_NE(started, std::string::npos) << log;
    const auto at = started + std::string("capture started: ").size();
    const int width = std::stoi(log.substr(at)), height = std::stoi(log.substr(log.find('x', at) + 1));
    EXPECT_EQ(width * 640, height * 1024) << width << "x" << height;
    auto shown = monitors();
    ASSERT_EQ(shown.size(), 2u) << sender.log();
    const auto added = std::find_if(shown.begin(), shown.end(), [&](const auto& d) { return d.displayID != own; });
    ASSERT_NE(added, shown.end());
    EXPECT_EQ(added->pixels.width, width);
    EXPECT_EQ(added->pixels.height, height);
    EXPECT_NE(log.find("display " + std::to_string(added->displayID), at), std::string::npos) << log;

    // The client went onto the new monitor, and its picture there is what the device shows.
    const std::string ready = "ready " + std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(client->waitForOutput(ready, 10s)) << client->output();
    streamed = Rect{0, 0, width, height};
    ASSERT_NO_FATAL_FAILURE(expectSceneShown(width, height));

    // The receiver quits: the session ends, and the monitor goes with it.
    receiverProgram->signal(SIGTERM);
    ASSERT_TRUE(receiverProgram->waitForExit(20s));
    ASSERT_TRUE(sender.waitForLog("closed by the receiver \u2014 ending", 20s)) << sender.log();
    bool gone = false;
    for (auto until = std::chrono::steady_clock::now() + 2s; !gone && std::chrono::steady_clock::now() < until;) {
        gone = monitors().size() == 1;
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the virtual monitor is still shown 2 s after the session ended\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended with the session";
}

// With the test pattern on, the sender (a Wayland client of the compositor here) covers the virtual monitor
// Extend adds with it, full screen on that monitor's screen, and the receiver's window shows it moving.
class MutterExtendWithTestPattern : public MutterProgram {
protected:
    MutterExtendWithTestPattern() : MutterProgram(1024, 640) {
        startClient = false;
        senderQtPlatform = "wayland";
    }
};

TEST_F(MutterExtendWithTestPattern, TheVirtualMonitorShowsTheMovingPattern) {
    const uint32_t own = monitors().empty() ? 0 : monitors()[0].displayID;
    ASSERT_NO_FATAL_FAILURE(connect("extend", R"("testPattern": true)"));
    auto shown = monitors();
    const auto added = std::find_if(shown.begin(), shown.end(), [&](const auto& d) { return d.displayID != own; });
    ASSERT_NE(added, shown.end()) << sender.log();
    ASSERT_TRUE(sender.waitForLog("test pattern window shown on display " + std::to_string(added->displayID), 10s))
        << sender.log();
    streamed = Rect{0, 0, added->pixels.width, added->pixels.height};
    expectMovingTestPattern([this]() -> std::optional<Image> {
        auto window = findWindow(receiverScreen.c, "Velkora");
        return window ? shownPicture(*window) : std::nullopt;
    }, [this] { return sender.log() + "\n---- receiver\n" + receiver.log(); });
}

TEST_F(MutterProgram, MirrorShowsTheCompositorsMonitorInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    EXPECT_TRUE(sender.waitForLog("platform: mutter (", 1s)) << sender.log();
    expectSceneShown();
}

TEST_F(MutterProgram, TheCompositorGoingAwayStopsTheCaptureAndTheSenderServesTheNextSession) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    ASSERT_TRUE(waitForPicture()) << sender.log();
    client.reset();
    desktop.kill();
    ASSERT_TRUE(sender.waitForLog("Capture stopped: ", 20s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("Capture stopped: the desktop's display server is gone", 1s)) << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended with the compositor";

    // The compositor is back: the sender captures again, in this session's recovery or the next session.
    ASSERT_TRUE(desktop.restart());
    client = std::make_unique<ChildProcess>(
        std::vector<std::string>{WAYLAND_TEST_CLIENT, "--counter", std::to_string(kCounter)}, desktop.environment());
    ASSERT_TRUE(client->waitForOutput("ready 1920x1080", 10s)) << client->output();
    if (!sender.waitForLog("capture started: ", 30s, 2)) {
        ASSERT_TRUE(sender.waitForLog("ending session", 60s)) << sender.log();
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 2)) << sender.log();
    }
    EXPECT_FALSE(senderProgram->waitForExit(0ms));
    auto window = waitForPicture();
    EXPECT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
}

// A device left in Window mode where no desktop portal offers window sources (none runs here): the session
// refuses Window mode, as needing an X11 session, and mirrors the desktop instead of failing its start at
// every reconnection.
TEST_F(MutterProgram, AWindowModeSessionIsMirroredAsWindowModeNeedsAnX11Session) {
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode needs an X11 session here \u2014 streaming Mirror", 60s))
        << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 30s)) << sender.log();
    const std::string log = sender.log();
    const size_t started = log.find("capture started: ");
    EXPECT_NE(log.find("mode mirror", started), std::string::npos) << log;
    EXPECT_EQ(log.find("mode window"), std::string::npos) << log;
    EXPECT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended with the refusal";
}

// Window mode through the desktop portal's window sources: the stand-in backend plays the owner sharing
// two windows, each a test source of its own on the desktop's PipeWire, in a flat colour of its own.
class MutterWindowMode : public MutterProgram {
protected:
    explicit MutterWindowMode(HeadlessMutter::X11 x11 = HeadlessMutter::X11::none) : MutterProgram(1920, 1200, x11) {
        startClient = false;
    }

    void SetUp() override {
        MutterProgram::SetUp();
        if (HasFatalFailure()) return;
        windows = std::make_unique<SharedWindowsOnMutter>(desktop, home / "portal");
        ASSERT_TRUE(windows->up()) << "xdg-desktop-portal did not come up";
        portal = &windows->portal();
        // The receiver's stored layout: the two shared windows side by side.
        auto tile = [&](const char* id, uint32_t window) {
            return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
        };
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(nlohmann::json{
            {"schema", 3},
            {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})}, {"ratios", {0.5, 0.5}}}},
            {"tiles", nlohmann::json::array({tile("w1", SharedWindowsOnMutter::kEditorWindow), tile("w2", SharedWindowsOnMutter::kClockWindow)})}}));
    }

    // The sender in Window mode with both tiles captured, in its `run`th start.
    void expectBothTilesCaptured(int run) {
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w1 capture start window=11 app=", 90s, run))
            << sender.log() << "\n---- receiver\n" << receiver.log();
        ASSERT_TRUE(sender.waitForLog("workspace: tile=w2 capture start window=12 app=", 30s, run)) << sender.log();
    }
    // Whether the receiver's window comes to show both windows' colours, each over a twentieth of it.
    bool showsBothWindows(std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms))
            if (auto window = findWindow(receiverScreen.c, "Velkora"))
                if (auto shown = grab(receiverScreen.c, receiverScreen.root(), window->x, window->y, window->width, window->height)) {
                    const size_t enough = size_t(shown->width) * size_t(shown->height) / 20;
                    if (colouredPixels(*shown, kEditorColour) > enough && colouredPixels(*shown, kClockColour) > enough)
                        return true;
                }
        return false;
    }
    static size_t colouredPixels(const Image& image, uint32_t rgb) { return SharedWindowsOnMutter::colouredPixels(image, rgb); }

    static constexpr uint32_t kEditorColour = SharedWindowsOnMutter::kEditorColour;
    static constexpr uint32_t kClockColour = SharedWindowsOnMutter::kClockColour;
    std::unique_ptr<SharedWindowsOnMutter> windows;
    StandInPortal* portal = nullptr;
};

TEST_F(MutterWindowMode, TheWindowsTheOwnerSharesAreTiledAndTheirGrantServesTheNextRunWithoutTheChooser) {
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_NO_FATAL_FAILURE(expectBothTilesCaptured(1));
    EXPECT_TRUE(sender.waitForLog("asks for windows; the owner chooses which to share", 1s)) << sender.log();
    EXPECT_EQ(sender.log().find("Window mode needs an X11 session"), std::string::npos) << sender.log();
    StandInPortalRecord seen = portal->record();
    EXPECT_EQ(seen.selectedTypes, 2u);
    EXPECT_TRUE(seen.multiple);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_TRUE(showsBothWindows(60s)) << sender.log() << "\n---- receiver\n" << receiver.log();

    // The sender runs again, with the grants it kept: the device's brings the same two windows back without
    // the chooser.
    senderProgram->signal(SIGTERM);
    ASSERT_TRUE(senderProgram->waitForExit(20s)) << sender.log();
    std::ifstream stored(sender.root() / "config" / "Velkora" / "defaults.json");
    const auto defaults = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(stored), {}), nullptr, false);
    ASSERT_TRUE(defaults.is_object());
    std::string kept;
    for (const auto& [key, value] : defaults.items())
        if (key.starts_with("PortalRestoreToken.windows.")) kept += (kept.empty() ? "" : ", ") + nlohmann::json(key).dump() + ": " + value.dump();
    ASSERT_FALSE(kept.empty()) << "no grant of windows was kept";
    ASSERT_NO_FATAL_FAILURE(startSender("window", kept));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_NO_FATAL_FAILURE(expectBothTilesCaptured(2));
    seen = portal->record();
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.restoredStarts, 1);
    EXPECT_TRUE(showsBothWindows(60s)) << sender.log() << "\n---- receiver\n" << receiver.log();

    // The receiver quits: the session ends, and the sharing with it, while the sender runs on.
    const int closedBefore = portal->record().sessionsClosed;
    receiverProgram->signal(SIGTERM);
    ASSERT_TRUE(receiverProgram->waitForExit(20s));
    ASSERT_TRUE(sender.waitForLog("closed by the receiver \u2014 ending", 20s)) << sender.log();
    EXPECT_TRUE(portal->waitFor([&](const StandInPortalRecord& r) { return r.sessionsClosed > closedBefore; }))
        << "the windows are still shared after the session ended\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended with the session";
}

// As above, with the Wayland test client full screen on the compositor's monitor: nothing tells which
// window has the keyboard there, so a tile's keys go to no window (the client has the keyboard, and
// would take them were they posted).
class MutterWindowModeBesideAClient : public MutterWindowMode {
protected:
    MutterWindowModeBesideAClient() { startClient = true; }

    // The receiver in Window view with both shared windows tiled, the device allowed to work this computer.
    void startSharing() {
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(
            startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
        ASSERT_NO_FATAL_FAILURE(knock());
        ASSERT_NO_FATAL_FAILURE(expectBothTilesCaptured(1));
        ASSERT_TRUE(showsBothWindows(60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    }
    // Control granted with the title row's button, then a click in the middle of the left pane.
    void grantControlAndClickTheLeftPane() {
        const auto window = findWindow(receiverScreen.c, "Velkora");
        ASSERT_TRUE(window);
        ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << receiver.log();
        click(receiverScreen.c, receiverScreen.root(), window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
        ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s)) << receiver.log() << "\n---- sender\n" << sender.log();
        click(receiverScreen.c, receiverScreen.root(), window->x + window->width / 4, window->y + window->height / 2);
    }
};

TEST_F(MutterWindowModeBesideAClient, KeysTypedInATileReachNoWindow) {
    ASSERT_NO_FATAL_FAILURE(startSharing());
    // The click in the left pane makes it the active tile.
    ASSERT_NO_FATAL_FAILURE(grantControlAndClickTheLeftPane());
    // A posted key would bring the compositor's keyboard, and the client would take it (see the Mirror
    // test below): none comes.
    typeKey(receiverScreen.c, KEY_LEFTSHIFT + 8);
    typeKey(receiverScreen.c, KEY_A + 8);
    EXPECT_FALSE(waitForReport("key", [](const auto&) { return true; }, 3s)) << client->output() << "\n---- sender\n" << sender.log();
    EXPECT_FALSE(client->waitForOutput("focus in", 0ms)) << "a key was posted: " << client->output();
}

// The picker's cards of shared windows shown now ("Shared window N: Shared window N").
size_t sharedCards(const std::vector<AccessibleElement>& shown) {
    return size_t(std::count_if(shown.begin(), shown.end(), [](const AccessibleElement& e) {
        return e.showing && e.role == "push button" && e.name.rfind("Shared window ", 0) == 0 &&
               e.name.find(": Shared window ") != std::string::npos;
    }));
}

// The shown label of the receiver whose text starts with `opening`, once there is one (within 30 s);
// empty when none came.
std::string labelStartingWith(AccessibleTree& tree, pid_t receiver, const std::string& opening) {
    std::string text;
    tree.waitUntil(receiver, [&](const std::vector<AccessibleElement>& shown) {
        for (const auto& e : shown)
            if (e.showing && e.role == "label" && e.name.rfind(opening, 0) == 0) text = e.name;
        return !text.empty();
    }, 30s);
    return text;
}

// Opens the receiver's picker (its "Windows") and waits until it offers Share More Windows… beside the
// cards of `cards` shared windows and a note starting with `note`; the button, none when it never did.
std::optional<AccessibleElement> pickerOfferingMore(AccessibleTree& tree, pid_t receiver,
                                                    const std::function<void(const AccessibleElement&)>& clickOn, size_t cards,
                                                    const std::string& note) {
    auto windows = tree.waitFor(receiver, "push button", "Windows", 30s);
    if (!windows) return std::nullopt;
    clickOn(*windows);
    std::optional<AccessibleElement> more;
    const bool offered = tree.waitUntil(receiver, [&](const std::vector<AccessibleElement>& shown) {
        more = windowelements::control(shown, "Share More Windows\u2026");
        const bool said = std::any_of(shown.begin(), shown.end(), [&](const AccessibleElement& e) {
            return e.showing && e.role == "label" && e.name.rfind(note, 0) == 0;
        });
        return more && more->enabled && sharedCards(shown) == cards && said;
    }, 30s);
    return offered ? more : std::nullopt;
}

// As above, with the receiver read over the accessibility bus, and a third window the owner shares when
// the device asks for more.
class MutterWindowModeRead : public MutterWindowModeBesideAClient {
protected:
    MutterWindowModeRead() : tree(AccessibilityDesktop::shared().address()) {}
    void SetUp() override {
        MutterWindowModeBesideAClient::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        mail = std::make_unique<PipeWireTestProducer>(desktop.pipewire().connect(), 240, 180);
        mailNode = mail->waitForNode();
        ASSERT_NE(mailNode, 0u);
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
    }
    std::string describe() const {
        return tree.describe(receiverProgram->pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }
    void clickOn(const AccessibleElement& element) {
        click(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY());
    }

    AccessibleTree tree;
    std::unique_ptr<PipeWireTestProducer> mail;
    uint32_t mailNode = 0;
};

TEST_F(MutterWindowModeRead, ShareMoreWindowsInThePickerAsksTheOwnerAgainAndTheWindowTheyShareIsListedBesideTheOthers) {
    ASSERT_NO_FATAL_FAILURE(startSharing());
    const auto more = pickerOfferingMore(tree, receiverProgram->pid(), [&](const AccessibleElement& e) { clickOn(e); }, 2,
                                         "2 windows are shared from ");
    ASSERT_TRUE(more) << describe();
    // The owner shares the third window when asked.
    portal->script([&](StandInPortalScript& s) { s.streams = {{.nodeID = mailNode, .width = 240, .height = 180, .id = "13"}}; });
    clickOn(*more);
    EXPECT_TRUE(sender.waitForLog("asks for more windows; the owner chooses which to share", 30s)) << describe();
    EXPECT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.choicesShown == 2; }, 30s)) << describe();
    std::string note;
    EXPECT_TRUE(tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& shown) {
        for (const auto& e : shown)
            if (e.showing && e.role == "label" && e.name.find(" windows are shared from ") != std::string::npos) note = e.name;
        return sharedCards(shown) == 3 && note.rfind("3 windows are shared", 0) == 0;
    }, 30s)) << note << "\n" << describe();
    // The picker closed, the earlier windows are still tiled and live.
    auto done = tree.waitFor(receiverProgram->pid(), "push button", "Done", 10s);
    ASSERT_TRUE(done) << describe();
    clickOn(*done);
    EXPECT_TRUE(showsBothWindows(30s)) << "the earlier windows left their tiles\n" << describe();
}

TEST_F(MutterWindowModeRead, AClickInATileGoesToNoWindowAndTheTileSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(startSharing());
    // The test client covers the shared windows: the click in the left tile must not reach it.
    ASSERT_NO_FATAL_FAILURE(grantControlAndClickTheLeftPane());
    const std::string note = labelStartingWith(tree, receiverProgram->pid(), "Clicks and typing can\u2019t reach ");
    ASSERT_FALSE(note.empty()) << describe();
    EXPECT_NE(note.find("doesn\u2019t tell which window is in front or has the keyboard"), std::string::npos) << note;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(reports("button").empty()) << client->output();
}

// Window mode with real windows: two ordinary windows of the Wayland test client, recorded by the
// compositor as GNOME's portal backend records shared windows (each stream the size of the monitor, the
// window's part marked), shared by the owner through the stand-in backend, tiled side by side by the
// receiver's stored layout, and read over the accessibility bus. The receiver may work this computer.
class MutterSharedWindows : public MutterProgram {
protected:
    MutterSharedWindows() : MutterProgram(1920, 1200), tree(AccessibilityDesktop::shared().address()) { startClient = false; }

    void SetUp() override {
        MutterProgram::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tree.joined()) << "no accessibility bus";
        moreReceiverEnvironment = AccessibilityDesktop::shared().programEnvironment();
        windows = std::make_unique<RealWindowsOnMutter>(
            desktop, home / "portal",
            std::vector<RealWindow>{{"Notes", 800, 600, 0x1234, 11, 560, 700}, {"Clock", 640, 400, 0x4321, 12}});
        ASSERT_TRUE(windows->up()) << "the windows were not recorded, or xdg-desktop-portal did not come up";
        auto tile = [&](const char* id, uint32_t window) {
            return nlohmann::json{{"id", id}, {"host", senderID}, {"window", window}, {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}};
        };
        ASSERT_NO_FATAL_FAILURE(storeReceiverLayout(nlohmann::json{
            {"schema", 3},
            {"root", {{"axis", "horizontal"}, {"children", nlohmann::json::array({{{"tile", "w1"}}, {{"tile", "w2"}}})}, {"ratios", {0.5, 0.5}}}},
            {"tiles", nlohmann::json::array({tile("w1", 11), tile("w2", 12)})}}));
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        ASSERT_NO_FATAL_FAILURE(
            startSender("window", std::string(R"("receiverInputAuthorization.v2": {")") + kReceiverID + R"(": "alwaysAllow"})"));
        ASSERT_NO_FATAL_FAILURE(knock());
        for (const char* started : {"workspace: tile=w1 capture start window=11 ", "workspace: tile=w2 capture start window=12 "})
            ASSERT_TRUE(sender.waitForLog(started, 90s)) << describe();
    }
    std::string describe() const {
        return tree.describe(receiverProgram->pid()) + "\n---- receiver\n" + receiver.log() + "\n---- sender\n" + sender.log();
    }
    void clickOn(const AccessibleElement& element) { click(receiverScreen.c, receiverScreen.root(), element.centreX(), element.centreY()); }
    // Whether an element of `role` named `name` shows in the receiver within `limit` (a pane's status is a
    // button that opens the picker).
    bool shown(const std::string& role, const std::string& name, std::chrono::milliseconds limit = 30s) {
        return tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& all) {
            return std::any_of(all.begin(), all.end(), [&](const AccessibleElement& e) { return e.showing && e.role == role && e.name == name; });
        }, limit);
    }
    // The tile of window `index` (the left or the right half of the canvas) against the window's own
    // picture at the size the tile shows it, once it comes to match (a tile sharpens over a few frames);
    // the best PSNR seen within `limit`. The time the comparisons take is not the tile's: on a loaded
    // machine one of them can take longer than the limit.
    double tileAgainstItsWindow(size_t index, std::chrono::milliseconds limit = 30s) {
        double best = 0;
        const std::string started = "workspace: Window mode started canvas=";
        for (auto until = std::chrono::steady_clock::now() + limit; best < 30 && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(500ms)) {
            const std::string log = sender.log();
            const size_t at = log.rfind(started);
            const auto window = findWindow(receiverScreen.c, "Velkora");
            if (at == std::string::npos || !window) continue;
            const int canvasWidth = std::atoi(log.c_str() + at + started.size());
            const int canvasHeight = std::atoi(log.c_str() + log.find('x', at + started.size()) + 1);
            if (canvasWidth <= 0 || canvasHeight <= 0) continue;
            const Rect picture = fitted(videoArea(*window), canvasWidth, canvasHeight);
            const int left = picture.x + picture.width * int(index) / 2, right = picture.x + picture.width * int(index + 1) / 2;
            const auto pane = grab(receiverScreen.c, receiverScreen.root(), left, picture.y, right - left, picture.height);
            if (!pane) continue;
            const auto comparing = std::chrono::steady_clock::now();
            if (const auto match = paneAgainstWindow(windows->picture(index), *pane)) best = std::max(best, match->psnr);
            until += std::chrono::steady_clock::now() - comparing;
        }
        return best;
    }
    // Whether neither window was given a key.
    bool noWindowTookAKey() {
        for (size_t i = 0; i < windows->windows().size(); ++i) {
            windows->client(i).waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
            if (windows->client(i).output().find("\nkey ") != std::string::npos) return false;
        }
        return true;
    }

    AccessibleTree tree;
    std::unique_ptr<RealWindowsOnMutter> windows;
};

// Each tile shows its window at the window's own size (its part of the stream), not the monitor-sized
// stream around it. The owner's stop at the desktop is final: no new portal session, no restored grant,
// each tile says its window is no longer shared and the picker lists neither; only the device's Share
// More Windows, which asks the owner again, brings them back.
TEST_F(MutterSharedWindows, EachTileIsItsWindowAtItsOwnSizeAndTheOwnersStopHoldsUntilTheDeviceAsksAgain) {
    for (size_t i = 0; i < 2; ++i) {
        const double value = tileAgainstItsWindow(i);
        EXPECT_GE(value, 30.0) << windows->windows()[i].title << ": PSNR " << value << " dB\n" << describe();
    }
    StandInPortal& portal = windows->portal();
    const StandInPortalRecord before = portal.record();
    ASSERT_EQ(before.sessions.size(), 1u);

    windows->ownerStops();
    for (const char* tile : {"w1", "w2"})
        ASSERT_TRUE(sender.waitForLog(std::string("workspace: tile=") + tile + " is no longer shared by this computer's owner", 20s))
            << describe();
    EXPECT_TRUE(shown("push button", "Shared window 1 is no longer shared")) << describe();
    EXPECT_TRUE(shown("push button", "Shared window 2 is no longer shared")) << describe();
    // Well past the back-off's first restart.
    std::this_thread::sleep_for(4s);
    StandInPortalRecord after = portal.record();
    EXPECT_EQ(after.starts, before.starts) << "a new portal session was started after the owner's stop";
    EXPECT_EQ(after.restoredStarts, 0) << "the kept grant was taken again";
    EXPECT_EQ(after.sessions.size(), 1u);
    EXPECT_EQ(sender.count("restart #"), 0u) << sender.log();

    // The picker lists no shared window now, and offers to ask for more.
    const auto more = pickerOfferingMore(tree, receiverProgram->pid(), [&](const AccessibleElement& e) { clickOn(e); }, 0,
                                         "No windows are shared from ");
    ASSERT_TRUE(more) << describe();

    // The owner shares both again when the device asks.
    ASSERT_TRUE(windows->shareAnew()) << "the windows were not recorded again";
    clickOn(*more);
    EXPECT_TRUE(portal.waitFor([&](const StandInPortalRecord& r) { return r.choicesShown == before.choicesShown + 1; }, 30s)) << describe();
    EXPECT_TRUE(tree.waitUntil(receiverProgram->pid(), [&](const std::vector<AccessibleElement>& shown) {
        return sharedCards(shown) == 2;
    }, 30s)) << describe();
    auto done = tree.waitFor(receiverProgram->pid(), "push button", "Done", 10s);
    ASSERT_TRUE(done) << describe();
    clickOn(*done);
    for (size_t i = 0; i < 2; ++i) {
        const double value = tileAgainstItsWindow(i, 60s);
        EXPECT_GE(value, 30.0) << windows->windows()[i].title << " after Share More Windows: PSNR " << value << " dB\n" << describe();
    }
    EXPECT_EQ(portal.record().restoredStarts, 0);
}

// Nothing tells which window has the keyboard: keys typed in a tile reach neither window (the window
// shown last has the compositor's focus and would take a key posted), and the pane says so.
TEST_F(MutterSharedWindows, AKeyTypedInATileReachesNoWindowAndThePaneSaysWhy) {
    ASSERT_GE(tileAgainstItsWindow(1), 30.0) << describe();
    const auto window = findWindow(receiverScreen.c, "Velkora");
    ASSERT_TRUE(window);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant off", 30s)) << receiver.log();
    click(receiverScreen.c, receiverScreen.root(), window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 30s)) << describe();
    click(receiverScreen.c, receiverScreen.root(), window->x + window->width * 3 / 4, window->y + window->height / 2);
    typeKey(receiverScreen.c, KEY_LEFTSHIFT + 8);
    typeKey(receiverScreen.c, KEY_C + 8);
    EXPECT_FALSE(labelStartingWith(tree, receiverProgram->pid(), "Clicks and typing can\u2019t reach ").empty()) << describe();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(noWindowTookAKey()) << windows->client(0).output() << "\n----\n" << windows->client(1).output();
}

// A shared window is resized: its tile follows the window's part of its stream to its new size and
// shape, though the window shows nothing new.
TEST_F(MutterSharedWindows, ATileFollowsItsWindowAsItIsResized) {
    ASSERT_GE(tileAgainstItsWindow(0), 30.0) << describe();
    ASSERT_TRUE(windows->resize(0)) << windows->client(0).output();
    EXPECT_TRUE(sender.waitForLog("desktop portal: shared window 11 is 560x700", 20s)) << describe();
    const double value = tileAgainstItsWindow(0);
    EXPECT_GE(value, 30.0) << "the resized window's tile: PSNR " << value << " dB\n" << describe();
}

// A shared window closes: its pane empties through the closed-window path (no reconnecting), the layout
// keeps the pane, and the other tile goes on.
TEST_F(MutterSharedWindows, AWindowThatClosesEmptiesItsPaneWhileTheOtherTileGoesOn) {
    ASSERT_GE(tileAgainstItsWindow(1), 30.0) << describe();
    windows->close(1);
    ASSERT_TRUE(sender.waitForLog("workspace: window capture stopped tile=w2 code=" + std::to_string(ENOENT), 20s)) << describe();
    EXPECT_TRUE(shown("label", "This pane\u2019s window was closed on the other computer.")) << describe();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sender.count("tile=w2 stopped code="), 0u) << "the closed window's stream was restarted\n" << sender.log();
    EXPECT_EQ(windows->portal().record().sessionsClosed, 0) << "the other window's sharing goes on";
    EXPECT_GE(tileAgainstItsWindow(0), 30.0) << describe();
}

TEST_F(MutterProgram, ClicksAndKeysInTheReceiversWindowReachTheWaylandClientWhereTheyWereMade) {
    ASSERT_NO_FATAL_FAILURE(connectAllowingControl());
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    const int atX = picture.x + picture.width / 4, atY = picture.y + picture.height * 3 / 4;
    const double wantX = 1920.0 / 4, wantY = 1080.0 * 3 / 4;
    // Control granted with the indicator's button, then a click and a key on the picture.
    click(receiverScreen.c, screen->root, atX, atY);  // gives the window the keyboard
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    click(receiverScreen.c, screen->root, atX, atY);
    ASSERT_TRUE(waitForReport("button", [](const auto& r) { return r.size() == 2 && r[0] == std::to_string(BTN_LEFT) && r[1] == "pressed"; }))
        << client->output() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(waitForReport("button", [](const auto& r) { return r.size() == 2 && r[1] == "released"; }));
    // Where the pointer was when the button went down: the point of the picture that was clicked. A
    // window pixel covers up to this many of the monitor's.
    const double slack = 1 + 1920.0 / picture.width;
    auto motions = reports("motion");
    ASSERT_FALSE(motions.empty()) << client->output();
    EXPECT_NEAR(std::stod(motions.back()[0]), wantX, slack) << client->output();
    EXPECT_NEAR(std::stod(motions.back()[1]), wantY, slack) << client->output();

    // A compositor without a screen has no keyboard of its own: the session's keyboard comes with its first
    // key, and the window gets the keyboard then. A Shift tap brings it.
    typeKey(receiverScreen.c, KEY_LEFTSHIFT + 8);
    ASSERT_TRUE(client->waitForOutput("focus in", 10s)) << client->output() << "\n---- sender\n" << sender.log();
    typeKey(receiverScreen.c, KEY_A + 8);
    EXPECT_TRUE(waitForReport("key", [](const auto& r) { return r.size() == 2 && r[0] == "a" && r[1] == "pressed"; }))
        << client->output() << "\n---- sender\n" << sender.log();
}

constexpr const char* kRefusedLine = "SECURITY: a grant button was pressed by injected input; ignored";

// One of the owner's panels that a second device's request raises: what the device asks (the driver's
// words), the messages it hears about it and their states while the owner is asked and once allowed, the
// sender's settings that let it ask, and where the panel's grant is. A panel is found by its bottom margin
// (`margin` points of its plain background, `width` points wide); its grant is the `rank`-th button up the
// column `fromRight` points in from the panel's right edge.
struct AskedPanel {
    const char* name;
    const char* title;
    std::vector<std::string> asks;
    const char* heard;
    std::vector<std::string> asking;
    const char* allowed;
    const char* granted;  // what the sender logs for the grant of this session; nothing when empty
    // Members of a JSON object, each with its comma; "$SHARED" is a folder of the sender's home.
    const char* senderDefaults;
    int width, margin, fromRight, rank;
};
inline void PrintTo(const AskedPanel& panel, std::ostream* out) { *out << panel.name; }

// The lines of `log` with any of `words` in them.
std::string linesWith(const std::string& log, std::initializer_list<const char*> words) {
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (std::any_of(words.begin(), words.end(), [&](const char* word) { return line.find(word) != std::string::npos; }))
            kept += line + "\n";
    return kept;
}

// The driver's words for a device that pairs through the sender's pairing listener.
const std::vector<std::string> kPairs{"pair"};

// The panels: "Clipboard Request" (a row of "Not Now", "Allow This Session" and maybe "Always Allow"),
// "Files Request" ("Not Now" and "Allow This Session" above "Always Allow Approved Folders" and "All
// Files…"), "Control Request" ("Allow for This Session" above "Not Now" and "Never Allow Requests", then
// "Always Allow This Device" over a line of text) and "Pairing Request" ("Cancel" and "Codes Match" under
// the code). A device that pairs hears nothing until the owner confirms; then it is paired.
std::vector<AskedPanel> askedPanels() {
    return {{"Clipboard", "Clipboard Request", {"clip"}, "clip", {"asking"}, "ready", "", R"("clipboard.enabled": true, )", 380, 20, 170, 1},
            {"Files", "Files Request", {}, "files", {"asking"}, "ready", "files: allowed (session, ",
             R"("remoteFilesEnabled": true, "remoteFilesRoots": [{"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "path": "$SHARED"}], )", 420,
             24, 44, 2},
            {"Control", "Control Request", {"control"}, "allowInputState", {"off", "requesting"}, "allowed",
             "inputConsentDebug: promptResolved value=allowSession", "", 388, 24, 44, 3},
            {"Pairing", "Pairing Request", kPairs, "paired", {}, "paired", "", "", 388, 24, 145, 1}};
}

// The controlling device as an attacker: on a connection of its own to the receiver's screen it does
// `act` at the place it is given (in the receiver's screen pixels) every `every` until it is stopped; it
// waits while it has no place.
class DeviceAttack {
public:
    DeviceAttack(const std::string& display, std::chrono::milliseconds every,
                 std::function<void(xcb_connection_t*, uint32_t, int, int, int)> act)
        : screen_(display), thread_([this, every, act = std::move(act)](std::stop_token stop) {
              for (int round = 0; !stop.stop_requested(); ++round) {
                  if (const auto at = place()) act(screen_.c, screen_.root(), at->first, at->second, round);
                  std::this_thread::sleep_for(every);
              }
          }) {}
    ~DeviceAttack() { thread_.request_stop(); }
    void aimAt(int x, int y) {
        std::lock_guard guard(lock_);
        place_ = std::pair(x, y);
    }
    void stop() {
        thread_.request_stop();
        thread_.join();
    }

private:
    std::optional<std::pair<int, int>> place() {
        std::lock_guard guard(lock_);
        return place_;
    }
    XConnection screen_;
    std::mutex lock_;
    std::optional<std::pair<int, int>> place_;
    std::jthread thread_;
};

// The compositor's monitor as this computer's owner sees it: a capture the test makes itself, beside the
// sender's.
class MutterOwnersView : public MutterProgram {
protected:
    using MutterProgram::MutterProgram;

    // Starts the owner's view of the compositor's monitor `displayID` (its first when none); whether it
    // started. `ownerView` is its newest picture.
    bool watchAsOwner(std::optional<uint32_t> displayID = std::nullopt) {
        owners = std::make_unique<OwnersMonitorView>(desktop);
        return owners->watch(displayID);
    }
    std::optional<Image> ownerView() { return owners ? owners->picture() : std::nullopt; }
    void TearDown() override {
        owners.reset();
        MutterProgram::TearDown();
    }

    std::unique_ptr<OwnersMonitorView> owners;
};

// The owner's panels of the sender on GNOME's compositor, where nothing in an event tells a device's click
// from the owner's: as a native Wayland client, and as an X client through the compositor's Xwayland (the
// toolkit's platform the first parameter). The receiver has control of the mirrored monitor; a second
// device, in a network of its own, asks for the clipboard, for files or for control, or pairs, which opens
// the sender's panel by its settings window, where the compositor places it: the device's picture is
// held while it is shown, so the panel is found in the owner's own view of the monitor (a capture the test
// makes). The receiver clicks on the panel's grant every 4 ms (posted by the sender through the compositor)
// from the panel's first sighting until well after it arms, then moves the pointer the compositor shares
// with the owner onto it every 5 ms while the owner clicks elsewhere: nothing answers the panel, the
// refusal is logged once, and the asking device hears only that the owner is asked; the owner's own click
// on the grant, from a pointer of the compositor's that the sender does not drive, allows.
class MutterOwnerPanel : public MutterOwnersView, public ::testing::WithParamInterface<std::tuple<std::string, AskedPanel>> {
protected:
    explicit MutterOwnerPanel(int receiverWidth = 1920, int receiverHeight = 1200)
        : MutterOwnersView(receiverWidth, receiverHeight,
                           std::get<0>(GetParam()) == "xcb" ? HeadlessMutter::X11::xwayland : HeadlessMutter::X11::none),
          panel(std::get<1>(GetParam())), second(net.sender, home / "second") {
        startClient = false;
        senderQtPlatform = std::get<0>(GetParam());
    }
    void SetUp() override {
        MutterOwnersView::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(second.ok()) << "no network for the second device";
        if (panel.asks == kPairs) {
            // The owner approves the pairing through a stand-in polkit on the sender's system bus.
            polkit = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, "grant"},
                                                    std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}});
            ASSERT_TRUE(polkit->waitForOutput("ready", 10s));
        } else {
            const std::string unpaired = second.pairWith(sender.root());
            ASSERT_TRUE(unpaired.empty()) << unpaired;
        }
        if (senderQtPlatform != "xcb") return;
        ASSERT_FALSE(desktop.x11Display().empty());
        moreSenderEnvironment["DISPLAY"] = desktop.x11Display();
        moreSenderEnvironment["XAUTHORITY"] = desktop.x11Authority();
    }

    // Where the panel's grant may be in `picture`, at `scale` pixels a point of the monitor, in the
    // monitor's points, lowest panel first: up a column from a plain run at the bottom of a plain margin of
    // the panel's width. Other plain runs can look like the panel's margin (more so in a decoded picture),
    // so the device's picture is searched only for the place the owner's own exact view shows.
    std::vector<std::pair<int, int>> grantPlaces(const Image& picture, double scale) const {
        const int shortest = int((panel.width - 12) * scale), longest = int((panel.width + 6) * scale);
        const int margin = int((panel.margin - 6) * scale), tallest = int(260 * scale);
        const auto near = [](const uint8_t* p, const uint8_t* q, int by) {
            return std::abs(p[0] - q[0]) <= by && std::abs(p[1] - q[1]) <= by && std::abs(p[2] - q[2]) <= by;
        };
        static constexpr uint8_t kBackground[3] = {239, 239, 239};
        const auto plain = [&](int x, int y) { return near(picture.at(x, y), kBackground, 8); };
        const auto plainRow = [&](int from, int to, int y) {
            for (int x = from; x < to; ++x)
                if (!plain(x, y)) return false;
            return true;
        };
        // Up the column at `x` from `y`: the middle of the `rank`-th button, a run of pixels other than the
        // background at (x, y) with gaps of at most two, as tall as a button (text is shorter).
        const auto button = [&](int x, int y) -> std::optional<int> {
            const uint8_t* background = picture.at(x, y);
            int found = 0;
            for (int at = y, end = std::max(0, y - tallest); at > end; --at) {
                if (near(picture.at(x, at), background, 0)) continue;
                const int bottom = at;
                int top = at;
                for (int gap = 0; at > end && gap <= 2; --at) {
                    if (near(picture.at(x, at), background, 0)) {
                        ++gap;
                    } else {
                        gap = 0;
                        top = at;
                    }
                }
                if (bottom - top >= int(20 * scale) && ++found == panel.rank) return (top + bottom) / 2;
            }
            return std::nullopt;
        };
        std::vector<std::pair<int, int>> places;
        std::vector<int> centres;
        for (int y = picture.height - 1; y >= margin; --y)
            for (int x = 0; x < picture.width;) {
                int end = x;
                while (end < picture.width && plain(end, y)) ++end;
                const int centre = (x + end) / 2;
                // The panel's edge, or what lies outside it, right below the run (the settings window has
                // plain runs of that width between the labels and values of its rows).
                bool found = end - x >= shortest && end - x <= longest && y + 3 < picture.height &&
                             !plain(centre, y + 2) && !plain(centre, y + 3) && std::none_of(centres.begin(), centres.end(), [&](int c) { return std::abs(c - centre) <= 4; });
                for (int above = 1; found && above <= margin; ++above) found = plainRow(x, end, y - above);
                const int column = centre + int((panel.width / 2.0 - panel.fromRight) * scale);
                if (found && column >= 0 && column < picture.width) {
                    centres.push_back(centre);
                    if (const auto middle = button(column, y)) places.emplace_back(int(column / scale), int(*middle / scale));
                }
                x = end + 1;
            }
        return places;
    }
    static bool showsGrantAt(const std::vector<std::pair<int, int>>& places, std::pair<int, int> grant) {
        return std::any_of(places.begin(), places.end(), [&](const auto& place) {
            return std::abs(place.first - grant.first) <= 4 && std::abs(place.second - grant.second) <= 4;
        });
    }
    // The places in the receiver's picture of the compositor's monitor.
    std::vector<std::pair<int, int>> grantPlacesNow(const Rect& window) {
        auto shown = shownPicture(window);
        return shown ? grantPlaces(*shown, double(shown->width) / streamed.width) : std::vector<std::pair<int, int>>{};
    }

    // Where the grant is in the owner's view, in the monitor's pixels; none when no panel is shown.
    std::vector<std::pair<int, int>> grantPlacesSeenByOwner() {
        const auto image = ownerView();
        return image ? grantPlaces(*image, double(image->width) / streamed.width) : std::vector<std::pair<int, int>>{};
    }

    // The owner clicks at `at` (desktop pixels) until the panel's grant seen at `grant` is gone from the
    // owner's view: the compositor may drop what a remote-desktop session posts before its pointer is set
    // up, so the owner clicks again, on a grant that is armed all along. Whether it went.
    bool ownerClicksAway(SyntheticEventSink& owner, ScreenPoint at, std::pair<int, int> grant) {
        bool gone = false;
        for (int attempt = 0; attempt < 10 && !gone; ++attempt) {
            owner.movePointer(at);
            std::this_thread::sleep_for(300ms);
            owner.button(MouseButton::left, true);
            owner.button(MouseButton::left, false);
            for (int i = 0; i < 40 && !gone; ++i) {
                gone = !showsGrantAt(grantPlacesSeenByOwner(), grant);
                if (!gone) std::this_thread::sleep_for(50ms);
            }
        }
        return gone;
    }

    // The second device asking: the sender's pairing listener is the port it listens on beyond those of
    // sessions (9001 to 9004).
    void ask() {
        if (panel.asks != kPairs) {
            asking = second.ask(panel.asks);
            return;
        }
        std::optional<uint16_t> port;
        const std::string listed = (home / "listening").string();
        ASSERT_EQ(shell("ip netns exec " + net.sender + " ss -ltnpH > " + listed), 0);
        std::ifstream in(listed);
        const std::string owner = "pid=" + std::to_string(senderProgram->pid()) + ",";
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string state, received, sent, local;
            words >> state >> received >> sent >> local;
            const int number = std::atoi(local.substr(local.rfind(':') + 1).c_str());
            if (line.find(owner) != std::string::npos && (number < 9001 || number > 9004)) port = uint16_t(number);
        }
        ASSERT_TRUE(port) << std::ifstream(listed).rdbuf();
        asking = second.pair(*port);
    }
    // The states of the messages the asking device heard so far (for a line that is no message, its first
    // word).
    std::vector<std::string> heardStates() {
        asking->waitForOutput(std::string(1, '\0'), 100ms);  // reads what is there
        std::vector<std::string> states;
        std::istringstream lines(asking->output());
        const std::string start = std::string(panel.heard) + " ";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(start, 0) != 0) continue;
            const auto message = nlohmann::json::parse(line.substr(start.size()), nullptr, false);
            if (!message.is_object()) states.push_back(panel.heard);
            else if (panel.heard != std::string("clip") || message.value("op", "") == "state") states.push_back(message.value("state", ""));
        }
        return states;
    }

    const AskedPanel panel;
    SecondDevice second;
    std::unique_ptr<ChildProcess> polkit, asking;
};

TEST_P(MutterOwnerPanel, TheControllingDevicesClicksAndMovesNeverAnswerThePanelWhileTheOwnersOwnClickAllows) {
    // Control always allowed for the receiver, what the second device asks for asked; no privacy shield
    // over the compositor's monitor.
    std::string asked = panel.senderDefaults;
    if (const auto at = asked.find("$SHARED"); at != std::string::npos) {
        fs::create_directories(sender.root() / "shared");
        asked.replace(at, 7, (sender.root() / "shared").string());
    }
    ASSERT_NO_FATAL_FAILURE(connect("mirror", asked + R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")" +
                                                  kReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_TRUE(sender.waitForLog("platform: mutter (", 1s)) << sender.log();
    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log() << "\n---- sender\n" << sender.log();
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    ASSERT_TRUE(watchAsOwner()) << "the test's own view of the monitor did not start";
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    // The device's pointer is on the monitor before anyone asks.
    xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(picture.x + picture.width / 2),
                        int16_t(picture.y + picture.height / 2), 0);
    waitForServer(receiverScreen.c);
    std::this_thread::sleep_for(500ms);
    // The device clicks every 4 ms wherever the owner's view shows the grant, from the panel's first
    // sighting (its picture is held from then on) until 3 s after the grant arms: a click in flight as
    // the grant arms is one of them.
    const double scale = double(picture.width) / streamed.width;
    const auto onDevice = [&](std::pair<int, int> place) {
        return std::pair(picture.x + int(place.first * scale), picture.y + int(place.second * scale));
    };
    DeviceAttack clicking(receiverX.display(), 4ms, [](xcb_connection_t* c, uint32_t root, int x, int y, int) { click(c, root, x, y); });
    ASSERT_NO_FATAL_FAILURE(ask());

    // The panel opens for the owner; the compositor places it, maybe on the mirrored monitor, so the
    // device's picture is held meanwhile: it never shows the panel where the owner sees it. The panel may
    // first show where the toolkit mapped it and then move where the compositor places it: it is where it
    // stays for half a second.
    std::optional<std::pair<int, int>> grant;
    std::vector<std::pair<int, int>> seenByOwner, seenOnDevice;
    // At most 30 s: a panel that opened elsewhere fails here with the sender's log, not at ctest's limit.
    const auto lookUntil = std::chrono::steady_clock::now() + 30s;
    for (int still = 0; std::chrono::steady_clock::now() < lookUntil && still < 10;) {
        if (const auto seen = grantPlacesSeenByOwner(); !seen.empty()) {
            still = grant && showsGrantAt({seen.front()}, *grant) ? still + 1 : 0;
            grant = seen.front();
            seenByOwner.push_back(*grant);
            const auto [x, y] = onDevice(*grant);
            clicking.aimAt(x, y);
        } else {
            still = 0;
        }
        const auto devicePlaces = grantPlacesNow(*window);
        seenOnDevice.insert(seenOnDevice.end(), devicePlaces.begin(), devicePlaces.end());
        std::this_thread::sleep_for(50ms);
    }
    // What tells a panel that never opened from one the test's own view missed comes first: a long log
    // may be cut short where it is reported.
    ASSERT_TRUE(grant) << "no panel in the owner's view, of which " << owners->pictures() << " pictures came, the last "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - owners->lastPicture()).count()
                       << " ms ago\n---- device\n" << asking->output() << "\n---- the sender's pairing and panels\n"
                       << linesWith(sender.log(), {"pair", "uiDebug", "capture", "panel"}) << "\n---- sender\n" << sender.log();
    for (const auto& place : seenByOwner)
        ASSERT_FALSE(showsGrantAt(seenOnDevice, place)) << "the panel is in the device's picture\n" << sender.log();
    if (senderQtPlatform == "xcb") {
        // Through Xwayland: where the owner sees the grant is in the panel's own window, which the
        // compositor shows above the settings window where the two overlap.
        setenv("XAUTHORITY", desktop.x11Authority().c_str(), 1);
        XConnection x11(desktop.x11Display());
        unsetenv("XAUTHORITY");
        ASSERT_TRUE(x11.ok());
        const auto shown = framedWindow(x11.c, panel.title), settings = framedWindow(x11.c, "Velkora Settings");
        ASSERT_TRUE(shown && settings) << sender.log();
        const auto contains = [&](const Rect& r) {
            return grant->first >= r.x && grant->first < r.x + r.width && grant->second >= r.y && grant->second < r.y + r.height;
        };
        EXPECT_TRUE(contains(*shown)) << "the grant seen at " << grant->first << "," << grant->second << " is not in the panel's window";
        RecordProperty("grantOverTheSettingsWindow", contains(*settings) ? "yes" : "no");
    }
    const auto [allowX, allowY] = *grant;
    const auto [deviceX, deviceY] = onDevice(*grant);

    // The grant arms (its first refused press tells when); 3 s on the clicks stop.
    const bool refused = sender.waitForLog(kRefusedLine, 15s);
    if (refused) std::this_thread::sleep_for(3s);
    clicking.stop();
    ASSERT_TRUE(refused) << sender.log();
    std::this_thread::sleep_for(1s);  // what the clicks would have done is on the screen by now
    EXPECT_TRUE(showsGrantAt(grantPlacesSeenByOwner(), *grant)) << "the panel stays\n" << sender.log();
    EXPECT_FALSE(showsGrantAt(grantPlacesNow(*window), *grant)) << "the panel is in the device's picture";
    EXPECT_EQ(sender.count(kRefusedLine), 1u) << sender.log();
    // The controlling device's pictures are held, and those of the device the panel asks about once it has a
    // session of its own (a pairing device has none yet).
    EXPECT_EQ(sender.count("capture: the display's pictures are held while an owner's panel is shown"), panel.asks == kPairs ? 1u : 2u)
        << linesWith(sender.log(), {"capture", "Mirroring"});
    // The asking device heard only that its owner is asked.
    const auto before = heardStates();
    EXPECT_EQ(before.empty(), panel.asking.empty()) << asking->output();
    for (const auto& state : before)
        EXPECT_NE(std::find(panel.asking.begin(), panel.asking.end(), state), panel.asking.end()) << asking->output();

    // The owner's click: a pointer of the compositor's own that the sender does not drive.
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(owner) << owner.error().message;
    // The owner clicks far off the panel while the device keeps moving the shared pointer onto the grant
    // every 5 ms: the click lands where the owner aimed it, and the panel stays unanswered.
    {
        DeviceAttack steering(receiverX.display(), 5ms, [](xcb_connection_t* c, uint32_t root, int x, int y, int round) {
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x + round % 2), int16_t(y), 0);
            waitForServer(c);
        });
        steering.aimAt(deviceX, deviceY);
        for (int attempt = 0; attempt < 3; ++attempt) {
            (*owner)->movePointer({streamed.width - 40.0, streamed.height - 40.0});
            std::this_thread::sleep_for(300ms);
            (*owner)->button(MouseButton::left, true);
            (*owner)->button(MouseButton::left, false);
        }
        std::this_thread::sleep_for(1s);
        steering.stop();
    }
    EXPECT_TRUE(showsGrantAt(grantPlacesSeenByOwner(), *grant)) << "the device steered the owner's click\n" << sender.log();
    for (const auto& state : heardStates())
        EXPECT_NE(std::find(panel.asking.begin(), panel.asking.end(), state), panel.asking.end()) << asking->output();
    if (*panel.granted) {
        EXPECT_EQ(sender.count(panel.granted), 0u) << sender.log();
    }

    EXPECT_TRUE(ownerClicksAway(**owner, {double(allowX), double(allowY)}, *grant)) << "the owner's click answered the panel\n" << sender.log();
    EXPECT_EQ(sender.count(kRefusedLine), 1u) << sender.log();
    // The asking device is allowed, and its run ends by itself.
    asking->waitForOutput(std::string(1, '\0'), 30s);  // text it never prints: reads to the end of its output
    const auto status = asking->waitForExit(30s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << asking->output();
    const auto states = heardStates();
    ASSERT_FALSE(states.empty()) << asking->output();
    EXPECT_EQ(states.back(), panel.allowed) << asking->output() << "\n---- sender\n" << sender.log();
    if (*panel.granted) {
        EXPECT_EQ(sender.count(panel.granted), 1u) << sender.log();
    }
}

INSTANTIATE_TEST_SUITE_P(NativeAndXwayland, MutterOwnerPanel,
                         ::testing::Combine(::testing::Values("wayland", "xcb"), ::testing::ValuesIn(askedPanels())),
                         [](const auto& info) { return std::string(std::get<0>(info.param) == "xcb" ? "Xwayland" : "Native") + std::get<1>(info.param).name; });

// Through Xwayland, with the owner at work in a full-screen X window in front of the settings window: a
// panel that opens comes in front of that work, and the settings window stays behind it.
class MutterOwnerPanelOverFullScreenWork : public MutterOwnerPanel {
protected:
    // Where the frame holding the viewable window titled `title` is in the root's stacking, bottom first;
    // none when no frame holds it.
    static std::optional<size_t> stackPlace(xcb_connection_t* c, const std::string& title) {
        const auto found = framedWindow(c, title);
        if (!found) return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<size_t> place;
        const xcb_window_t* frames = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !place; ++i) {
            if (frames[i] == found->window) place = size_t(i);
            auto* inner = xcb_query_tree_reply(c, xcb_query_tree(c, frames[i]), nullptr);
            if (!inner) continue;
            const xcb_window_t* children = xcb_query_tree_children(inner);
            for (int j = 0; j < xcb_query_tree_children_length(inner); ++j)
                if (children[j] == found->window) place = size_t(i);
            std::free(inner);
        }
        std::free(tree);
        return place;
    }
};

TEST_P(MutterOwnerPanelOverFullScreenWork, APanelComesInFrontOfTheOwnersWorkAndLeavesTheSettingsWindowBehindIt) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(panel.senderDefaults) + R"("privacyShield.remote": false)"));
    setenv("XAUTHORITY", desktop.x11Authority().c_str(), 1);
    XConnection x11(desktop.x11Display());
    unsetenv("XAUTHORITY");
    ASSERT_TRUE(x11.ok());
    const auto shownFor = [&](const std::string& title, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(100ms))
            if (stackPlace(x11.c, title)) return true;
        return false;
    };
    ASSERT_TRUE(shownFor("Velkora Settings", 20s)) << sender.log();
    const std::string work = "The Owner's Work";
    // The compositor's X server serves no core fonts: the terminal draws with a client-side one.
    ChildProcess owner({"/usr/bin/xterm", "-fullscreen", "-fa", "Monospace", "-T", work},
                       {{"DISPLAY", desktop.x11Display()}, {"XAUTHORITY", desktop.x11Authority()}});
    ASSERT_TRUE(shownFor(work, 20s));
    for (int i = 0; i < 100 && !(*stackPlace(x11.c, work) > stackPlace(x11.c, "Velkora Settings").value_or(0)); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_GT(*stackPlace(x11.c, work), *stackPlace(x11.c, "Velkora Settings")) << "the owner's work is not in front";
    // The owner clicks into the work, which takes the focus.
    for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
    auto hand = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(hand) << hand.error().message;
    for (int attempt = 0; attempt < 3; ++attempt) {
        (*hand)->movePointer({streamed.width / 2.0, streamed.height / 2.0});
        std::this_thread::sleep_for(300ms);
        (*hand)->button(MouseButton::left, true);
        (*hand)->button(MouseButton::left, false);
    }
    std::this_thread::sleep_for(500ms);

    ASSERT_NO_FATAL_FAILURE(ask());
    ASSERT_TRUE(shownFor(panel.title, 30s)) << sender.log();
    std::this_thread::sleep_for(1s);  // where the compositor stacks it and what it raises with it have settled
    const auto panelPlace = stackPlace(x11.c, panel.title), workPlace = stackPlace(x11.c, work),
               settingsPlace = stackPlace(x11.c, "Velkora Settings");
    ASSERT_TRUE(panelPlace && workPlace && settingsPlace);
    EXPECT_GT(*panelPlace, *workPlace) << "the panel opened behind the owner's work";
    EXPECT_LT(*settingsPlace, *workPlace) << "the settings window came in front of the owner's work";
}

INSTANTIATE_TEST_SUITE_P(Xwayland, MutterOwnerPanelOverFullScreenWork,
                         ::testing::Combine(::testing::Values("xcb"), ::testing::Values(askedPanels().front())),
                         [](const auto& info) { return std::string(std::get<1>(info.param).name); });

// Extend on the compositor: the settings window is on the receiver's monitor and the receiver's pointer
// too when a second device's request for control opens the owner's panel, which the compositor opens by
// the pointer. The pointer is brought onto the compositor's own monitor first: the owner sees the panel
// there (a capture of that monitor the test makes), the receiver's monitor never holds it, and the
// owner's click there allows.
class MutterExtendOwnerPanel : public MutterOwnerPanel {
protected:
    MutterExtendOwnerPanel() : MutterOwnerPanel(1024, 640) {}
};

TEST_P(MutterExtendOwnerPanel, APanelOpensOnTheOwnersMonitorNotOnTheDevicesWhereThePointerWas) {
    ASSERT_NO_FATAL_FAILURE(connect("extend", std::string(R"("privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                  kReceiverID + R"(": "alwaysAllow"})"));
    // "capture started: <width>x<height> display <id> ...": the device's monitor.
    const std::string log = sender.log();
    const auto at = log.find("capture started: ") + std::string("capture started: ").size();
    const int width = std::stoi(log.substr(at)), height = std::stoi(log.substr(log.find('x', at) + 1));
    const uint32_t added = uint32_t(std::stoul(log.substr(log.find(" display ", at) + 9)));
    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    const auto shownMonitors = monitors();
    const auto onDevice = std::find_if(shownMonitors.begin(), shownMonitors.end(), [&](const auto& d) { return d.displayID == added; });
    const auto own = std::find_if(shownMonitors.begin(), shownMonitors.end(), [&](const auto& d) { return d.displayID != added; });
    ASSERT_TRUE(onDevice != shownMonitors.end() && own != shownMonitors.end()) << sender.log();
    // The owner's monitor is what the test watches; the grant is looked for at its size.
    streamed = Rect{0, 0, own->pixels.width, own->pixels.height};
    ASSERT_TRUE(watchAsOwner(own->displayID)) << "the test's own view of the owner's monitor did not start";

    // The owner moves the settings window onto the device's monitor, the compositor's way (Super held, a
    // drag from inside the window, which opens at the top left of the compositor's own monitor).
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(owner) << owner.error().message;
    const ScreenPoint from{300, 700}, to{onDevice->bounds.x + onDevice->bounds.width / 2.0, onDevice->bounds.y + onDevice->bounds.height / 2.0};
    (*owner)->movePointer(from);
    std::this_thread::sleep_for(300ms);
    (*owner)->key(KEY_LEFTMETA, true);
    (*owner)->button(MouseButton::left, true);
    for (int step = 1; step <= 20; ++step) {
        (*owner)->movePointer({from.x + (to.x - from.x) * step / 20, from.y + (to.y - from.y) * step / 20});
        std::this_thread::sleep_for(30ms);
    }
    (*owner)->button(MouseButton::left, false);
    (*owner)->key(KEY_LEFTMETA, false);

    // Control for the receiver, its pointer on its own monitor, at its lower left.
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    const Rect picture = fitted(videoArea(*window), width, height);
    xcb_test_fake_input(receiverScreen.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(picture.x + picture.width / 20),
                        int16_t(picture.y + picture.height * 19 / 20), 0);
    xcb_flush(receiverScreen.c);
    std::this_thread::sleep_for(1s);

    // The panel opens on the owner's monitor; the receiver's picture of its own never shows it.
    ASSERT_NO_FATAL_FAILURE(ask());
    std::optional<std::pair<int, int>> grant;
    size_t seenOnDevice = 0;
    // At most 30 s: a panel that opened elsewhere fails here with the sender's log, not at ctest's limit.
    const auto lookUntil = std::chrono::steady_clock::now() + 30s;
    for (int still = 0; std::chrono::steady_clock::now() < lookUntil && still < 10;) {
        if (const auto seen = grantPlacesSeenByOwner(); !seen.empty()) {
            still = grant && showsGrantAt({seen.front()}, *grant) ? still + 1 : 0;
            grant = seen.front();
        } else {
            still = 0;
        }
        if (auto shown = shownPicture(*window)) seenOnDevice += grantPlaces(*shown, double(shown->width) / width).size();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(grant) << "no panel on the owner's monitor (seen " << seenOnDevice << " times on the device's)\n"
                       << linesWith(sender.log(), {"panel", "capture"}) << "\n---- sender\n" << sender.log();
    EXPECT_TRUE(sender.waitForLog("panels: the pointer is brought onto display " + std::to_string(own->displayID), 1s)) << sender.log();
    EXPECT_EQ(seenOnDevice, 0u) << "the panel is in the receiver's picture of its monitor";

    // The owner's own click there allows.
    const ScreenPoint allow{own->bounds.x + double(grant->first), own->bounds.y + double(grant->second)};
    EXPECT_TRUE(ownerClicksAway(**owner, allow, *grant)) << "the owner's click answered the panel\n" << sender.log();
    EXPECT_TRUE(sender.waitForLog(panel.granted, 10s)) << sender.log();
}

INSTANTIATE_TEST_SUITE_P(Native, MutterExtendOwnerPanel, ::testing::Values(std::tuple(std::string("wayland"), askedPanels()[2])),
                         [](const auto& info) { return std::string(std::get<1>(info.param).name); });

// A device that draws this computer's pointer itself, on a still screen: the owner moves the pointer with
// the compositor's own input (an input session of the test's, which the sender does not drive), and each
// move reaches the device as a "cursor" report of where it went. How soon is the benchmark's to measure
// (bench_mutterpointer): the compositor draws each move in software here.
class MutterOwnersPointer : public MutterProgram {
protected:
    MutterOwnersPointer() { clientOptions = {"--cursor"}; }  // without a picture the compositor shows no pointer

    // The device's reports so far.
    std::vector<nlohmann::json> heardCursors() {
        device->waitForOutput(std::string(1, '\0'), 10ms);  // reads what is there
        std::vector<nlohmann::json> found;
        std::istringstream lines(device->output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cursor ", 0) != 0) continue;
            const size_t space = line.find(' ', 7);
            if (space == std::string::npos) continue;
            auto report = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
            if (report.is_object()) found.push_back(std::move(report));
        }
        return found;
    }
    // Whether a report from the `from`th on put the pointer, shown, at `at` (desktop pixels of the 1920x1080
    // monitor) within `limit`.
    bool heardAt(size_t from, ScreenPoint at, std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            const auto heard = heardCursors();
            for (size_t i = from; i < heard.size(); ++i)
                if (heard[i].value("v", 0) == 1 && std::abs(heard[i].value("x", -1.0) - at.x / 1920) < 0.0004 &&
                    std::abs(heard[i].value("y", -1.0) - at.y / 1080) < 0.0004)
                    return true;
        }
        return false;
    }

    std::unique_ptr<ChildProcess> device;
};

TEST_F(MutterOwnersPointer, EachMoveOfTheOwnersPointerReachesTheDeviceWhereItWent) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    device = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER,
                                                                     "device", net.senderAddress, kReceiverID, "cursor"},
                                            receiver.environment());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- device\n" << device->output();
    for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(owner) << owner.error().message;
    // The input session's pointer comes a little after the session: the first move is made until it shows.
    bool first = false;
    for (int attempt = 0; attempt < 20 && !first; ++attempt) {
        (*owner)->movePointer({100, 100});
        first = heardAt(0, {100, 100}, 500ms);
    }
    ASSERT_TRUE(first) << device->output() << "\n---- sender\n" << sender.log();

    // Moves across the monitor, each once, to its edges too; nothing else moves the pointer meanwhile.
    const ScreenPoint moves[] = {{1000, 600}, {1000, 601}, {0, 0}, {1919, 1079}, {1919, 0}, {37.5, 900}};
    for (const auto& to : moves) {
        const size_t before = heardCursors().size();
        (*owner)->movePointer(to);
        ASSERT_TRUE(heardAt(before, to, 5s)) << "the move to " << to.x << "," << to.y << " never reached the device\n"
                                             << device->output() << "\n---- sender\n" << sender.log();
    }
}

// While the privacy shield asks this computer's owner for the password, the device gets no picture (the
// password dialog could be in it), although this computer's screen keeps changing: the owner's pointer,
// drawn into the pictures here, moves over it. Once the check ends pictures come again at once. The
// sender is an X client of the compositor's Xwayland, where the test finds the shield's "Unlock Your
// Computer…" panel among the X windows; the owner clicks it and moves the pointer through the
// compositor's own input. The device is the test driver's, which counts the pictures it is sent.
class MutterOwnerCheck : public MutterProgram {
protected:
    MutterOwnerCheck() : MutterProgram(1920, 1200, HeadlessMutter::X11::xwayland) {
        senderQtPlatform = "xcb";
        startClient = false;
    }
    void SetUp() override {
        MutterProgram::SetUp();
        if (HasFatalFailure()) return;
        moreSenderEnvironment["DISPLAY"] = desktop.x11Display();
        moreSenderEnvironment["XAUTHORITY"] = desktop.x11Authority();
    }

    // The pictures the device was sent so far.
    size_t pictures() {
        device->waitForOutput(std::string(1, '\0'), 10ms);  // reads what is there
        const std::string output = device->output();
        const size_t last = output.rfind("picture ");
        return last == std::string::npos ? 0 : size_t(std::stoull(output.substr(last + 8)));
    }
    // The pictures the device is sent while the owner moves the pointer to and fro for `duration`.
    size_t picturesWhileMoving(SyntheticEventSink& owner, std::chrono::milliseconds duration) {
        const size_t before = pictures();
        int step = 0;
        for (const auto until = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < until; ++step) {
            owner.movePointer({300.0 + (step % 2) * 60, 300.0 + (step % 3) * 20});
            std::this_thread::sleep_for(40ms);
        }
        return pictures() - before;
    }
    // The shield's reveal panel: the one viewable override-redirect window of its size at the top of
    // Xwayland's root, in desktop pixels; none when it is not shown.
    std::optional<Rect> revealPanel() {
        setenv("XAUTHORITY", desktop.x11Authority().c_str(), 1);
        XConnection x11(desktop.x11Display());
        unsetenv("XAUTHORITY");
        if (!x11.ok()) return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11.c)).data->root;
        auto* tree = xcb_query_tree_reply(x11.c, xcb_query_tree(x11.c, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<Rect> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(x11.c, xcb_get_window_attributes(x11.c, children[i]), nullptr);
            auto* geometry = xcb_get_geometry_reply(x11.c, xcb_get_geometry(x11.c, children[i]), nullptr);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect &&
                geometry->width == 240 && geometry->height == 44)
                found = Rect{geometry->x, geometry->y, geometry->width, geometry->height, children[i]};
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        return found;
    }

    std::unique_ptr<ChildProcess> device;
};

TEST_F(MutterOwnerCheck, TheDeviceGetsNoPictureWhileTheOwnerIsAskedForThePasswordAndPicturesComeAgainWithinASecondAfter) {
    auto polkit = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_POLKIT_AUTHORITY, "hold", "org.velkora.remove-privacy-shield"},
                                                 std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}});
    ASSERT_TRUE(polkit->waitForOutput("ready", 10s));
    // The pointer is drawn into the pictures, not by the device.
    ASSERT_NO_FATAL_FAILURE(startSender("mirror", R"("privacyShield.local": true, "privacyShield.remote": true, "localCursor": false)"));
    device = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER,
                                                                     "device", net.senderAddress, kReceiverID, "pictures"},
                                            receiver.environment());
    ASSERT_TRUE(sender.waitForLog("privacy shield: covering this computer's screens", 60s)) << sender.log() << "\n---- device\n" << device->output();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log();
    std::optional<Rect> reveal;
    for (int i = 0; i < 100 && !(reveal = revealPanel()); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(reveal) << "no reveal panel among the X windows\n" << sender.log();
    for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(owner) << owner.error().message;
    // The pointer's moves reach the device as pictures (the input session's pointer comes a little after
    // the session).
    size_t moving = 0;
    for (int attempt = 0; attempt < 10 && moving < 3; ++attempt) moving = picturesWhileMoving(**owner, 1s);
    ASSERT_GE(moving, 3u) << "the pointer's moves bring no pictures\n" << sender.log() << "\n---- device\n" << device->output();

    // The owner clicks the panel's button, again until the owner is asked.
    bool asked = false;
    for (int attempt = 0; attempt < 10 && !asked; ++attempt) {
        (*owner)->movePointer({reveal->x + reveal->width / 2.0, reveal->y + reveal->height / 2.0});
        std::this_thread::sleep_for(300ms);
        (*owner)->button(MouseButton::left, true);
        (*owner)->button(MouseButton::left, false);
        asked = polkit->waitForOutput("held ", 2s);
    }
    ASSERT_TRUE(asked) << "the owner was not asked\n" << sender.log();
    std::this_thread::sleep_for(1s);  // what was on its way when the check began has arrived by now
    EXPECT_EQ(picturesWhileMoving(**owner, 2s), 0u) << "the device was sent pictures during the owner's check\n" << sender.log();

    // The authority goes away: the check ends unconfirmed, the shield stays and pictures come again.
    ASSERT_TRUE(polkit->signal(SIGTERM));
    polkit.reset();
    ASSERT_TRUE(sender.waitForLog("privacy shield: owner check by login password: not confirmed", 20s)) << sender.log();
    EXPECT_GT(picturesWhileMoving(**owner, 1s), 0u) << "no picture in the second after the check\n" << sender.log() << "\n---- device\n"
                                                    << device->output();
}

// Started with no session, in the menu bar of a panel on the desktop's bus, the sender waits on its
// descriptors: what is counted is how often its threads were woken, never how long anything took.
TEST_F(MutterProgram, AnIdleSenderOnTheCompositorWakesFewerThanFiftyTimesInTenSeconds) {
    FakeStatusNotifierWatcher panel(desktop.bus());
    ASSERT_TRUE(panel.serving());
    senderQtPlatform = "wayland";  // the toolkit on the compositor, whose tray item goes to the panel
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    EXPECT_TRUE(sender.waitForLog("platform: mutter (", 10s)) << sender.log();
    ASSERT_TRUE(panel.waitForItem()) << sender.log();
    const uint64_t wakes = wakesWhileIdle(senderProgram->pid());
    RecordProperty("wakes", std::to_string(wakes));
    ASSERT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended while idle\n" << sender.log();
    EXPECT_LT(wakes, 50u) << "idle sender on the compositor\n" << sender.log();
}

// While the desktop's chooser asks the owner which windows to share, a panel of the sender's names the
// device that asks by the name the device goes by (the chooser cannot), above the privacy shield that
// covers the owner's monitor, and it goes when the question does: here the owner never answers, and the
// device quitting withdraws the question. The sender is an X client of the compositor's Xwayland, where
// the test finds its windows; the owner's view of the monitor is a capture of the test's own.
class MutterWindowSharingPanel : public MutterWindowMode {
protected:
    MutterWindowSharingPanel() : MutterWindowMode(HeadlessMutter::X11::xwayland) { senderQtPlatform = "xcb"; }
    void SetUp() override {
        MutterWindowMode::SetUp();
        if (HasFatalFailure()) return;
        moreSenderEnvironment["DISPLAY"] = desktop.x11Display();
        moreSenderEnvironment["XAUTHORITY"] = desktop.x11Authority();
        portal->script([](StandInPortalScript& s) { s.choice = PortalChoice::neverAnswer; });
    }
    void TearDown() override {
        owners.reset();
        MutterWindowMode::TearDown();
    }
    // Whether the sender shows the panel titled `title` within `limit` (or, `shown` false, no longer does).
    bool panelShown(const std::string& title, bool shown, std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(100ms)) {
            setenv("XAUTHORITY", desktop.x11Authority().c_str(), 1);
            XConnection x11(desktop.x11Display());
            unsetenv("XAUTHORITY");
            if (x11.ok() && framedWindow(x11.c, title).has_value() == shown) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }

    std::unique_ptr<OwnersMonitorView> owners;
};

TEST_F(MutterWindowSharingPanel, NamesTheAskingDeviceWhileTheChooserIsOpenAndGoesWithTheQuestion) {
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window", R"("privacyShield.remote": true)"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("asks for windows; the owner chooses which to share", 90s))
        << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.starts == 1; }, 30s)) << sender.log();
    EXPECT_TRUE(panelShown("Window Sharing", true, 20s)) << "no panel beside the chooser\n" << sender.log();
    // The shield covers the owner's monitor, and the panel stands above it, naming the device by the name
    // the sender knows it by (not by its kind, "Mac").
    ASSERT_TRUE(sender.waitForLog("privacy shield: covering this computer's screens", 0ms)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("connectDebug: connected peer=End-to-end receiver", 0ms)) << sender.log();
    owners = std::make_unique<OwnersMonitorView>(desktop);
    ASSERT_TRUE(owners->watch()) << "the test's own view of the monitor did not start";
    EXPECT_FALSE(owners->seen("End-to-end receiver asks to see windows of this", 20s, true).empty())
        << "the panel naming the device is not in the owner's view\n" << sender.log();
    EXPECT_TRUE(owners->seen("Mac asks to see windows", 0ms, true).empty());
    if (const auto view = owners->picture()) {
        size_t dark = 0;
        for (int y = 0; y < view->height; y += 4)
            for (int x = 0; x < view->width; x += 4) dark += view->at(x, y)[0] < 40 && view->at(x, y)[1] < 40 && view->at(x, y)[2] < 40;
        EXPECT_GT(dark * 16, size_t(view->width) * view->height / 2) << "the shield does not cover the monitor";
    }

    receiverProgram->signal(SIGTERM);
    ASSERT_TRUE(receiverProgram->waitForExit(20s));
    EXPECT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.questionsWithdrawn == 1; }, 30s))
        << "the chooser stayed after the device went\n" << sender.log();
    EXPECT_TRUE(panelShown("Window Sharing", false, 20s)) << "the panel stayed after its question went\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0ms));
}

// The settings that are this computer's owner's alone, on the sender's settings window as a native
// Wayland client: the owner works each with the compositor's own pointer (an input session of the
// test's, which the sender does not drive), the controls found by their text in the owner's view of the
// monitor; the device in control clicks the same buttons in its picture (clicks the sender posts to the
// compositor itself), which is refused and changes nothing; the arrangement choice takes no pick while a
// device controls this computer, so only the owner's is tried there. The receiver paired again under a new
// identity, so that its older pairing is offered for clean-up; the privacy shield is on for local
// connections only, which this session is not one of, so nothing covers the screen.
class MutterOwnersSettings : public MutterOwnersView {
protected:
    static constexpr const char* kNewReceiverID = "0C3D5E7F-1A2B-4C5D-8E9F-A0B1C2D3E4F5";

    MutterOwnersSettings() {
        startClient = false;
        senderQtPlatform = "wayland";
    }

    // A click within this long after a device's press or release is taken for the device's: the owner's
    // own clicks come later than that after the device's.
    static void pastTheDevicesClick() { std::this_thread::sleep_for(std::chrono::milliseconds(InjectedPresses::kWindowMs) + 250ms); }

    // The places `text` shows in the owner's view once it does, within `limit`; none after.
    std::vector<ShownText> seen(const std::string& text, std::chrono::milliseconds limit = 10s) { return owners->seen(text, limit); }
    // Whether `text` is gone from the owner's view within `limit`.
    bool gone(const std::string& text, std::chrono::milliseconds limit = 10s) {
        for (const auto until = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(200ms)) {
            if (const auto view = ownerView(); view && findShownText(*view, text).empty()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }
    // The leftmost place `text` shows in the owner's view (a page's name in the sidebar).
    std::optional<ShownText> leftmost(const std::string& text) {
        const auto found = seen(text);
        if (found.empty()) return std::nullopt;
        return *std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    }
    // The owner clicks the middle of `at` until `done` holds; whether it came to hold.
    bool ownerClicks(const ShownText& at, const std::function<bool()>& done) { return owners->clicks(at, done); }
    // Where `text` shows once the owner turned the page down with the wheel over the page at `over` until
    // it shows no lower than `y`; none when it never did.
    std::optional<ShownText> turnedUpTo(const std::string& text, ScreenPoint over, int y) {
        auto found = seen(text, 1s);
        // Three notches a turn while it is out of sight, one once it shows.
        for (int turn = 0; turn < 30 && (found.empty() || found.front().y > y); ++turn) {
            owner->movePointer(over);
            std::this_thread::sleep_for(50ms);
            owner->wheel(0, found.empty() ? -3 : -1);
            std::this_thread::sleep_for(250ms);
            found = seen(text, 0ms);
        }
        if (found.empty() || found.front().y > y) return std::nullopt;
        return found.front();
    }
    // The device clicks in its picture where the owner's view shows `at`.
    void deviceClicks(const ShownText& at) {
        const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
        const double scale = double(picture.width) / streamed.width;
        click(receiverScreen.c, receiverScreen.root(), picture.x + int(at.centreX() * scale), picture.y + int(at.centreY() * scale));
    }
    // A member of the sender's stored defaults; null when it is not stored.
    nlohmann::json stored(const std::string& key) const {
        std::ifstream in(sender.root() / "config" / "Velkora" / "defaults.json");
        const auto defaults = nlohmann::json::parse(in, nullptr, false);
        return defaults.is_object() && defaults.contains(key) ? defaults[key] : nlohmann::json();
    }

    std::optional<Rect> window;  // the receiver's
    SyntheticEventSink* owner = nullptr;
};

TEST_F(MutterOwnersSettings, TheOwnersClicksWorkEachOwnersSettingAndTheDevicesClicksThereAreRefused) {
    ASSERT_NO_FATAL_FAILURE(pairAgainAs(kNewReceiverID));
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(R"("privacyShield.remote": false, "privacyShield.local": true, )") +
                                                  R"("receiverInputAuthorization.v2": {")" + kNewReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_TRUE(watchAsOwner()) << "the test's own view of the monitor did not start";
    window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log() << "\n---- sender\n" << sender.log();
    const std::string unopened = owners->openPointer();
    ASSERT_TRUE(unopened.empty()) << unopened;
    owner = &owners->pointer();
    const auto devices = leftmost("Devices");
    ASSERT_TRUE(devices) << "no Devices page in the owner's view\n" << sender.log();
    const int highEnough = devices->y + 150;  // the upper half of the settings window

    // The device's arrangements allowed without asking, picked by the owner on the device's page while
    // no device controls this computer (the choice is closed to any pick meanwhile).
    ASSERT_TRUE(ownerClicks(*devices, [&] { return !seen("Device Settings\u2026", 0ms).empty(); })) << sender.log();
    const auto deviceSettings = seen("Device Settings\u2026");
    ASSERT_FALSE(deviceSettings.empty());
    ASSERT_TRUE(ownerClicks(deviceSettings.front(), [&] { return !seen("Mirror Display", 0ms).empty(); })) << sender.log();
    const ScreenPoint onThePage{devices->x + 500.0, devices->y + 100.0};
    auto ask = turnedUpTo("Ask Every Time", onThePage, highEnough);
    ASSERT_TRUE(ask) << "no Display Arrangement choice on the device's page\n" << sender.log();
    constexpr const char* kAlways = "Always Allow Display Arrangement for This Paired Device";
    ASSERT_TRUE(ownerClicks(*ask, [&] { return !seen(kAlways, 0ms).empty(); })) << "the choice's list did not open";
    const auto always = seen(kAlways);
    ASSERT_FALSE(always.empty());
    const auto allowed = [&] {
        const auto arrangements = stored("displayArrangementAlwaysAllow.v1");
        return arrangements.is_object() && arrangements.contains(kNewReceiverID);
    };
    EXPECT_TRUE(ownerClicks(always.front(), allowed)) << "the owner's pick was not stored\n" << sender.log();
    EXPECT_EQ(sender.count(kRefusedLine), 0u) << "the owner's pick was taken for the device's\n" << sender.log();
    // Back to the list, at the top of the page.
    auto back = seen("\u2039 Devices", 0ms);
    for (int turn = 0; turn < 10 && back.empty(); ++turn) {
        owner->movePointer(onThePage);
        std::this_thread::sleep_for(50ms);
        owner->wheel(0, 10);
        std::this_thread::sleep_for(250ms);
        back = seen("\u2039 Devices", 0ms);
    }
    ASSERT_FALSE(back.empty()) << "no way back to the list of devices";
    ASSERT_TRUE(ownerClicks(back.front(), [&] { return !seen("Clean Up\u2026", 0ms).empty(); })) << "the Devices page offers no clean-up\n" << sender.log();

    // The device takes control.
    click(receiverScreen.c, receiverScreen.root(), window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();
    const std::string forgot = "trustDebug: forgetPairingCalled peerID=";

    // The older pairing: the device's click on Remove removes nothing, the owner's removes it alone.
    const auto cleanUp = seen("Clean Up\u2026");
    ASSERT_FALSE(cleanUp.empty());
    // The question's title wraps after its first words.
    const auto asked = [&] { return !seen("Remove 1 old", 0ms).empty(); };
    ASSERT_TRUE(ownerClicks(cleanUp.front(), asked)) << sender.log();
    // "Remove" alone: the button, not the start of the question above it.
    const auto question = seen("Remove 1 old");
    ASSERT_FALSE(question.empty());
    std::optional<ShownText> remove;
    for (const auto& place : seen("Remove"))
        if (std::abs(place.x - question.front().x) > 2 || std::abs(place.y - question.front().y) > 2) remove = place;
    ASSERT_TRUE(remove) << "no Remove button in the owner's view";
    const std::string ignored = "trustDebug: clean up ignored: it didn't come from this computer's own input";
    deviceClicks(*remove);
    ASSERT_TRUE(sender.waitForLog(ignored, 20s)) << sender.log();
    EXPECT_EQ(sender.count(forgot), 0u) << sender.log();
    pastTheDevicesClick();
    EXPECT_FALSE(seen("Clean Up\u2026").empty()) << "both pairings stay";
    // The question closed with the device's click; the owner asks again and removes.
    if (!asked()) {
        ASSERT_TRUE(ownerClicks(cleanUp.front(), asked)) << sender.log();
    }
    ASSERT_TRUE(ownerClicks(*remove, [&] { return sender.count("trustDebug: cleaned up 1 old Known Devices entries") == 1; })) << sender.log();
    EXPECT_EQ(sender.count(forgot + std::string(kReceiverID).substr(0, 8)), 1u) << "the older pairing goes\n" << sender.log();
    EXPECT_EQ(sender.count(forgot + std::string(kNewReceiverID).substr(0, 8)), 0u) << "the one in use stays\n" << sender.log();
    EXPECT_TRUE(gone("Clean Up\u2026")) << "the clean-up is still offered";
    EXPECT_EQ(sender.count(ignored), 1u) << "the owner's click was taken for the device's\n" << sender.log();

    // The privacy shield for local connections: the device's Turn Off leaves it on, the owner's turns it off.
    const auto system = leftmost("System");
    ASSERT_TRUE(system) << "no System page in the owner's view";
    ASSERT_TRUE(ownerClicks(*system, [&] { return !seen("Local Connections", 0ms).empty(); })) << "no privacy shield settings on the System page";
    // The shield's toggles are at the bottom of what the window shows, and the question comes below them.
    const auto toggle = turnedUpTo("Local Connections", onThePage, highEnough);
    ASSERT_TRUE(toggle) << "the page did not turn the toggle into the window's upper half";
    const bool asking = ownerClicks(*toggle, [&] { return !seen("Turn Off", 0ms).empty(); });
    ASSERT_TRUE(asking) << "Turn Off is not asked\n" << sender.log();
    const auto turnOff = seen("Turn Off");
    ASSERT_FALSE(turnOff.empty());
    const std::string refused = "privacy shield: ignored a Turn Off click that didn't come from this computer's own input";
    deviceClicks(turnOff.front());
    ASSERT_TRUE(sender.waitForLog(refused, 20s)) << sender.log();
    EXPECT_EQ(stored("privacyShield.local"), true);
    EXPECT_FALSE(seen("Turn Off").empty()) << "the question went with the device's click";
    pastTheDevicesClick();
    EXPECT_TRUE(ownerClicks(turnOff.front(), [&] { return stored("privacyShield.local") == false; }))
        << "the owner's Turn Off left the shield on\n" << sender.log();
    EXPECT_EQ(sender.count(refused), 1u) << "the owner's click was taken for the device's\n" << sender.log();
}

}  // namespace
}  // namespace velkora::testing
