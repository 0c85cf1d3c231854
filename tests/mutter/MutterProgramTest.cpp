// The real program on a GNOME Wayland desktop: the sender runs on GNOME's compositor without a screen
// (no X display of its own), the receiver role on Xvfb, each in a network namespace of its own. The
// sender chooses the compositor's backend set by itself and mirrors its monitor, showing the Wayland
// test client's picture, into the receiver's window.
#include <linux/input-event-codes.h>

#include <sstream>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/HeadlessMutter.h"
#include "support/wayland/ScenePicture.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kCounter = 0x5a5a;

class MutterProgram : public EndToEnd {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.up()) << "mutter --headless did not start";
        EndToEnd::SetUp();
        if (HasFatalFailure()) return;
        // The sender sees the Wayland desktop only: no X display.
        moreSenderEnvironment = desktop.environment();
        moreSenderEnvironment["DISPLAY"] = "";
        streamed = Rect{0, 0, 1920, 1080};
        client = std::make_unique<ChildProcess>(
            std::vector<std::string>{WAYLAND_TEST_CLIENT, "--counter", std::to_string(kCounter)}, desktop.environment());
        ASSERT_TRUE(client->waitForOutput("ready 1920x1080", 10s)) << client->output();
        // The compositor's short transition for a new window is over before the capture starts.
        std::this_thread::sleep_for(1s);
    }

    // The scene as the client draws it, as an RGB image.
    static Image scene() {
        const auto pixels = scenePicture(1920, 1080, kCounter);
        Image image{1920, 1080, std::vector<uint8_t>(pixels.size() * 3)};
        for (size_t i = 0; i < pixels.size(); ++i) {
            image.rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
            image.rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
            image.rgb[i * 3 + 2] = uint8_t(pixels[i]);
        }
        return image;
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

    HeadlessMutter desktop{home / "desktop"};
    std::unique_ptr<ChildProcess> client;
};

TEST_F(MutterProgram, MirrorShowsTheCompositorsMonitorInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    EXPECT_TRUE(sender.waitForLog("platform: mutter (", 1s)) << sender.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    // The still picture: the receiver shows the client's counter, and the picture matches the scene.
    for (int i = 0; i < 500 && shownCounter(*window) != kCounter; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(shownCounter(*window), kCounter) << sender.log();
    std::this_thread::sleep_for(1s);  // the encoder refines a still picture over its next frames
    auto shown = shownPicture(*window);
    ASSERT_TRUE(shown);
    const double value = psnr(resample(scene(), shown->width, shown->height), *shown);
    EXPECT_GE(value, 30.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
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

}  // namespace
}  // namespace velkora::testing
