// The real program on a GNOME Wayland desktop: the sender runs on GNOME's compositor without a screen
// (no X display of its own), the receiver role on Xvfb, each in a network namespace of its own. The
// sender chooses the compositor's backend set by itself and mirrors its monitor, or extends the desktop
// by a virtual monitor, showing the Wayland test client's picture, into the receiver's window.
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "support/ScreenSampleRecorder.h"
#include "platform/linux/dbus/SystemBus.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/HeadlessMutter.h"
#include "support/ThreadWakes.h"
#include "support/wayland/ScenePicture.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kCounter = 0x5a5a;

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
    static Image scene(int width = 1920, int height = 1080) {
        const auto pixels = scenePicture(width, height, kCounter);
        Image image{width, height, std::vector<uint8_t>(pixels.size() * 3)};
        for (size_t i = 0; i < pixels.size(); ++i) {
            image.rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
            image.rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
            image.rgb[i * 3 + 2] = uint8_t(pixels[i]);
        }
        return image;
    }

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

TEST_F(MutterProgram, WindowModeIsRefusedAsNeedingAnX11SessionAndTheSenderKeepsServing) {
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture start failed: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("capture start failed: Window mode needs an X11 session", 1s)) << sender.log();
    EXPECT_FALSE(sender.waitForLog("capture started: ", 0ms)) << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0ms)) << "the sender ended with the refusal";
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

// The owner's panels of the sender on GNOME's compositor, where nothing in an event tells a device's click
// from the owner's: as a native Wayland client, and as an X client through the compositor's Xwayland (the
// toolkit's platform the parameter). The receiver in control asks to share the clipboard, which opens the
// sender's "Clipboard Request" panel over its settings window, where the compositor places it: the
// device's picture is held while it is shown, so the panel is found in the owner's own view of the
// monitor (a capture the test makes). The receiver's clicks on the panel's armed "Allow This Session"
// (posted by the sender through the compositor) are held back and logged once; the owner's own click
// there, from a pointer of the compositor's that the sender does not drive, answers.
class MutterOwnerPanel : public MutterProgram, public ::testing::WithParamInterface<std::string> {
protected:
    MutterOwnerPanel()
        : MutterProgram(1920, 1200, GetParam() == "xcb" ? HeadlessMutter::X11::xwayland : HeadlessMutter::X11::none) {
        startClient = false;
        senderQtPlatform = GetParam();
    }
    void SetUp() override {
        MutterProgram::SetUp();
        if (HasFatalFailure() || GetParam() != "xcb") return;
        ASSERT_FALSE(desktop.x11Display().empty());
        moreSenderEnvironment["DISPLAY"] = desktop.x11Display();
        moreSenderEnvironment["XAUTHORITY"] = desktop.x11Authority();
    }

    // Where a panel's "Allow This Session" may be in `picture`, at `scale` pixels a point of the monitor, in
    // the monitor's points, lowest first. The panel's bottom margin (20 points) is a run of its plain
    // background as wide as the panel (380 points) that stays plain over the rows above it, with the panel's
    // edge and what lies outside it below; its row of buttons ("Not Now", "Allow This Session", and "Always
    // Allow" when offered) sits centred on that margin, the grant a little right of the middle. Other plain
    // rows can look the same (the settings window's, above a button and below a line of text, more so in a
    // decoded picture), so the device's picture is searched only for the place the owner's own exact view
    // shows.
    std::vector<std::pair<int, int>> grantPlaces(const Image& picture, double scale) const {
        const int shortest = int(370 * scale), longest = int(390 * scale), margin = int(14 * scale);
        const auto plain = [&](int x, int y) {
            const uint8_t* p = picture.at(x, y);
            return std::abs(p[0] - 239) <= 8 && std::abs(p[1] - 239) <= 8 && std::abs(p[2] - 239) <= 8;
        };
        const auto plainRow = [&](int from, int to, int y) {
            for (int x = from; x < to; ++x)
                if (!plain(x, y)) return false;
            return true;
        };
        std::vector<std::pair<int, int>> places;
        for (int y = picture.height - 1; y >= margin; --y)
            for (int x = 0; x < picture.width;) {
                int end = x;
                while (end < picture.width && plain(end, y)) ++end;
                bool found = end - x >= shortest && end - x <= longest && y + 3 < picture.height &&
                             !plain((x + end) / 2, y + 2) && !plain((x + end) / 2, y + 3);
                for (int above = 1; found && above <= margin; ++above) found = plainRow(x, end, y - above);
                if (found) places.emplace_back(int(((x + end) / 2 + 20 * scale) / scale), int((y - 30 * scale) / scale));
                x = end + 1;
            }
        return places;
    }
    // Whether one of `places` is the panel whose grant is at `grant` (monitor points): the same centre, and
    // a plain row between the panel's text and its bottom. The lowest of those runs through the rounding of
    // the panel's lower corners, so from one picture to the next it may fall short of the panel's width and
    // the next one up, above the buttons, be the lowest.
    static bool showsGrantAt(const std::vector<std::pair<int, int>>& places, std::pair<int, int> grant) {
        return std::any_of(places.begin(), places.end(), [&](const auto& place) {
            return std::abs(place.first - grant.first) <= 4 && place.second <= grant.second + 4 &&
                   place.second >= grant.second - 60;
        });
    }
    // The places in the receiver's picture of the compositor's monitor.
    std::vector<std::pair<int, int>> grantPlacesNow(const Rect& window) {
        auto shown = shownPicture(window);
        return shown ? grantPlaces(*shown, double(shown->width) / streamed.width) : std::vector<std::pair<int, int>>{};
    }

    // The owner's own view of the compositor's monitor: a capture the test makes itself, beside the
    // sender's. Where the grant is there, in the monitor's pixels; none when no panel is shown.
    bool watchAsOwner() {
        for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
        auto bus = platform::linux_bus::openSessionBus(desktop.bus().address());
        if (!bus) return false;
        auto state = MutterDisplayState::read(bus->get());
        if (!state || state->descriptions().empty()) return false;
        ownerStream = ownerCapture.makeDisplayStream(state->descriptions()[0].displayID, ScreenCaptureConfiguration{},
                                                     ownerSeen.output(), ownerQueue);
        ownerStream->start(ownerSeen.onStart());
        return ownerSeen.waitFor([&] { return ownerSeen.started.has_value(); }, 10s) && !*ownerSeen.started;
    }
    std::vector<std::pair<int, int>> grantPlacesSeenByOwner() {
        {
            std::lock_guard guard(ownerSeen.lock);
            for (auto& sample : ownerSeen.samples)
                if (sample.status == ScreenSampleStatus::complete && sample.pixels) ownerNewest = sample.pixels;
            ownerSeen.samples.clear();
        }
        if (!ownerNewest) return {};
        const PixelBuffer& pixels = *ownerNewest;
        Image image{pixels.width, pixels.height, std::vector<uint8_t>(size_t(pixels.width) * pixels.height * 3)};
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const uint8_t* from = pixels.base + size_t(y) * pixels.bytesPerRow + size_t(x) * 4;
                uint8_t* to = &image.rgb[(size_t(y) * pixels.width + x) * 3];
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        return grantPlaces(image, double(pixels.width) / streamed.width);
    }

    MutterScreenCaptureService ownerCapture;
    std::shared_ptr<SerialQueue> ownerQueue = std::make_shared<SerialQueue>("test.owner");
    testing::ScreenSampleRecorder ownerSeen;
    std::shared_ptr<ScreenCaptureStream> ownerStream;
    std::optional<PixelBuffer> ownerNewest;
    void TearDown() override {
        if (ownerStream) ownerStream->stop();
        MutterProgram::TearDown();
    }
};

TEST_P(MutterOwnerPanel, TheControllingDevicesClickOnAnArmedGrantIsHeldBackWhileTheOwnersOwnClickAllows) {
    // Clipboard sharing on in both programs; control always allowed for this receiver, the clipboard asked;
    // no privacy shield over the compositor's monitor.
    std::ifstream in(receiver.root() / "config" / "Velkora" / "defaults.json");
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.front(), '{');
    receiver.storeDefaults("{\"clipboard.enabled\": true, " + stored.substr(1));
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(R"("clipboard.enabled": true, "privacyShield.remote": false, "receiverInputAuthorization.v2": {")") +
                                                  kReceiverID + R"(": "alwaysAllow"})"));
    ASSERT_TRUE(sender.waitForLog("platform: mutter (", 1s)) << sender.log();
    const auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log() << "\n---- sender\n" << sender.log();
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    ASSERT_TRUE(watchAsOwner()) << "the test's own view of the monitor did not start";
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    // The panel opens for the owner; the compositor places it, maybe on the mirrored monitor, so the
    // device's picture is held meanwhile: it never shows the panel where the owner sees it. The panel may
    // first show where the toolkit mapped it and then move where the compositor places it: it is where it
    // stays for half a second.
    std::optional<std::pair<int, int>> grant;
    std::vector<std::pair<int, int>> seenByOwner, seenOnDevice;
    for (int i = 0, still = 0; i < 600 && still < 10; ++i) {
        if (const auto seen = grantPlacesSeenByOwner(); !seen.empty()) {
            still = grant && showsGrantAt({seen.front()}, *grant) ? still + 1 : 0;
            grant = seen.front();
            seenByOwner.push_back(*grant);
        } else {
            still = 0;
        }
        const auto onDevice = grantPlacesNow(*window);
        seenOnDevice.insert(seenOnDevice.end(), onDevice.begin(), onDevice.end());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(grant) << "no panel in the owner's view\n" << sender.log();
    for (const auto& place : seenByOwner)
        ASSERT_FALSE(showsGrantAt(seenOnDevice, place)) << "the panel is in the device's picture\n" << sender.log();
    const double scale = double(picture.width) / streamed.width;
    const auto [allowX, allowY] = *grant;
    const int deviceX = picture.x + int(allowX * scale), deviceY = picture.y + int(allowY * scale);

    // The device clicks there until the grant is armed: before, the click meets a disabled button; from
    // then on, it is held back before it reaches the compositor.
    bool refused = false;
    for (int i = 0; i < 30 && !refused; ++i) {
        click(receiverScreen.c, screen->root, deviceX, deviceY);
        refused = sender.waitForLog(kRefusedLine, 500ms);
    }
    ASSERT_TRUE(refused) << sender.log();
    for (int i = 0; i < 3; ++i) click(receiverScreen.c, screen->root, deviceX, deviceY);
    std::this_thread::sleep_for(1s);  // what the clicks would have done is on the screen by now
    EXPECT_TRUE(showsGrantAt(grantPlacesSeenByOwner(), *grant)) << "the panel stays\n" << sender.log();
    EXPECT_FALSE(showsGrantAt(grantPlacesNow(*window), *grant)) << "the panel is in the device's picture";
    EXPECT_EQ(sender.count(kRefusedLine), 1u) << sender.log();

    // The owner's click: a pointer of the compositor's own that the sender does not drive.
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    ASSERT_TRUE(owner) << owner.error().message;
    // The compositor may drop what a remote-desktop session posts before its pointer is set up: the owner
    // clicks again until the panel goes, on a grant that is armed all along.
    const ScreenPoint at{double(allowX), double(allowY)};
    bool gone = false;
    for (int attempt = 0; attempt < 10 && !gone; ++attempt) {
        (*owner)->movePointer(at);
        std::this_thread::sleep_for(300ms);
        (*owner)->button(MouseButton::left, true);
        (*owner)->button(MouseButton::left, false);
        for (int i = 0; i < 40 && !gone; ++i) {
            gone = !showsGrantAt(grantPlacesSeenByOwner(), *grant);
            if (!gone) std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(gone) << "the owner's click answered the panel\n" << sender.log();
    EXPECT_EQ(sender.count(kRefusedLine), 1u) << sender.log();
}

INSTANTIATE_TEST_SUITE_P(NativeAndXwayland, MutterOwnerPanel, ::testing::Values("wayland", "xcb"));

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

}  // namespace
}  // namespace velkora::testing
