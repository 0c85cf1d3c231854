// A sender without an X display reaches its desktop through the desktop portal: the real portal on a
// private session bus, its owner played by the tests' stand-in backend, its stream a test source on a
// private PipeWire. The receiver is the real program in the receiver role, as in the other end-to-end tests.
#include <atomic>
#include <thread>

#include "EndToEndFixture.h"
#include "ReceiverDesktop.h"
#include "support/PipeWireTestProducer.h"
#include "support/PrivatePipeWire.h"
#include "support/StandInPortal.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Bands of colour down the picture, each as the stream's BGRx value.
uint32_t bandColour(int y) {
    const uint32_t band = uint32_t(y / 30);
    return ((band * 53 + 40) & 0xff) << 16 | ((230 - band * 11) & 0xff) << 8 | ((band * 97 + 10) & 0xff);
}

TestVideoBuffer bandedPicture() {
    TestVideoBuffer picture{.pixel = bandColour(0)};
    for (int y = 0; y < kSenderHeight; ++y) picture.rows.emplace_back(y, bandColour(y));
    return picture;
}

Image expectedPicture() {
    Image image{kSenderWidth, kSenderHeight, std::vector<uint8_t>(size_t(kSenderWidth) * kSenderHeight * 3)};
    for (int y = 0; y < kSenderHeight; ++y)
        for (int x = 0; x < kSenderWidth; ++x) {
            const uint32_t value = bandColour(y);
            uint8_t* rgb = &image.rgb[(size_t(y) * kSenderWidth + x) * 3];
            rgb[0] = uint8_t(value >> 16);
            rgb[1] = uint8_t(value >> 8);
            rgb[2] = uint8_t(value);
        }
    return image;
}

class PortalProgram : public EndToEnd {
protected:
    void startPortal(StandInPortalScript script) {
        ASSERT_TRUE(portalBus.up());
        ASSERT_TRUE(pipewire.up()) << "pipewire did not start";
        producer = std::make_unique<PipeWireTestProducer>(pipewire.connect(), kSenderWidth, kSenderHeight);
        node = script.nodeID = producer->waitForNode();
        ASSERT_NE(node, 0u);
        script.width = kSenderWidth;
        script.height = kSenderHeight;
        portal = std::make_unique<StandInPortal>(portalBus, home / "portal", script, pipewire.runtime());
        ASSERT_TRUE(portal->up()) << "xdg-desktop-portal did not come up";
        // The sender has no X display; its session bus is the portal's.
        moreSenderEnvironment = {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", portalBus.address()}};
        feeder = std::thread([this] {
            const TestVideoBuffer picture = bandedPicture();
            while (!stopFeeding) {
                producer->send(picture);
                std::this_thread::sleep_for(66ms);
            }
        });
    }
    void TearDown() override {
        stopFeeding = true;
        if (feeder.joinable()) feeder.join();
    }

    PrivateBus portalBus{home / "portalbus"};
    PrivatePipeWire pipewire{home / "pipewire", portalBus};
    std::unique_ptr<PipeWireTestProducer> producer;
    uint32_t node = 0;  // the stream's PipeWire node
    std::unique_ptr<StandInPortal> portal;
    std::atomic<bool> stopFeeding{false};
    std::thread feeder;
};

TEST_F(PortalProgram, MirrorThroughThePortalShowsItsStreamInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(startPortal({}));
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    EXPECT_TRUE(sender.waitForLog("platform: portal (no X11 session)", 1s)) << sender.log();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    const Image expected = expectedPicture();
    double best = 0;
    for (int i = 0; i < 300 && best < 30; ++i) {
        if (auto shown = shownPicture(*window)) best = std::max(best, psnr(resample(expected, shown->width, shown->height), *shown));
        if (best < 30) std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(best, 30.0) << sender.log() << "\n---- receiver\n" << receiver.log();
    const StandInPortalRecord seen = portal->record();
    EXPECT_EQ(seen.selectSources, 1);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.selectDevices, 1);
}

// A click in the receiver's window, once the sender granted control, reaches the portal as a pointer move
// on the session's stream at the place it was made on the picture, then the button.
TEST_F(PortalProgram, AClickInTheReceiversWindowArrivesAsAMoveOnTheStreamAtTheMappedPoint) {
    ASSERT_NO_FATAL_FAILURE(startPortal({}));
    ASSERT_NO_FATAL_FAILURE(connectAllowingControl());
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(receiverScreen.c)).data;
    const Rect picture = fitted(videoArea(*window), streamed.width, streamed.height);
    click(receiverScreen.c, screen->root, window->x + window->width - 8 - 12, window->y + kIndicatorHeight / 2);
    ASSERT_TRUE(receiver.waitForLog("receiverInput: grant allowed", 20s)) << receiver.log() << "\n---- sender\n" << sender.log();

    const int atX = picture.x + picture.width / 4, atY = picture.y + picture.height * 3 / 4;
    click(receiverScreen.c, screen->root, atX, atY);
    std::optional<std::pair<double, double>> moved;
    bool pressed = false;
    for (int i = 0; i < 200 && !(moved && pressed); ++i) {
        std::this_thread::sleep_for(50ms);
        for (const std::string& line : portal->record().input) {
            uint32_t stream = 0;
            double x = 0, y = 0;
            if (std::sscanf(line.c_str(), "motion %u %lf %lf", &stream, &x, &y) == 3 && stream == node) moved = {x, y};
            if (moved && line == "button 272 1") pressed = true;
        }
    }
    ASSERT_TRUE(moved) << "no move reached the portal\n" << sender.log();
    EXPECT_TRUE(pressed) << "no press followed the move";
    // The picture is scaled into the window: a window pixel covers up to this many of the stream's.
    const double slack = 1 + double(kSenderWidth) / picture.width;
    EXPECT_NEAR(moved->first, kSenderWidth / 4.0, slack);
    EXPECT_NEAR(moved->second, kSenderHeight * 3 / 4.0, slack);
}

TEST_F(PortalProgram, TheOwnersCancelRefusesTheCaptureOnceWithOneLogLine) {
    ASSERT_NO_FATAL_FAILURE(startPortal({.choice = PortalChoice::cancel}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    const std::string line =
        "desktop portal: capture unavailable: the desktop portal answered 1 (cancelled by the owner) to Start";
    ASSERT_TRUE(sender.waitForLog(line, 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    // Whatever the sender does next, it does not ask the owner again.
    std::this_thread::sleep_for(8s);
    const std::string log = sender.log();
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(portal->record().starts, 1);
    EXPECT_EQ(log.find("capture started: "), std::string::npos) << log;
    ASSERT_TRUE(senderProgram->signal(0)) << "the sender ended\n" << log;
}

}  // namespace
}  // namespace velkora::testing
