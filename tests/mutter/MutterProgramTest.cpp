// The real program on a GNOME Wayland desktop: the sender runs on GNOME's compositor without a screen
// (no X display of its own), the receiver role on Xvfb, each in a network namespace of its own. The
// sender chooses the compositor's backend set by itself and mirrors its monitor, showing the Wayland
// test client's picture, into the receiver's window.
#include "EndToEndFixture.h"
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

}  // namespace
}  // namespace velkora::testing
