// A sender on a Wayland desktop other than GNOME's reaches its desktop through the desktop portal: the real portal on a
// private session bus, its owner played by the tests' stand-in backend, its stream a test source on a
// private PipeWire. The receiver is the real program in the receiver role, as in the other end-to-end tests.
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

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

TestVideoBuffer bandedPicture(int height) {
    TestVideoBuffer picture{.pixel = bandColour(0)};
    for (int y = 0; y < height; ++y) picture.rows.emplace_back(y, bandColour(y));
    return picture;
}

Image expectedPicture(int width, int height) {
    Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t value = bandColour(y);
            uint8_t* rgb = &image.rgb[(size_t(y) * width + x) * 3];
            rgb[0] = uint8_t(value >> 16);
            rgb[1] = uint8_t(value >> 8);
            rgb[2] = uint8_t(value);
        }
    return image;
}

class PortalProgram : public EndToEnd {
protected:
    PortalProgram() = default;
    PortalProgram(int receiverWidth, int receiverHeight) : EndToEnd(receiverWidth, receiverHeight) {}

    // The portal with its stream: a picture of `width` x `height`.
    void startPortal(StandInPortalScript script, int width = kSenderWidth, int height = kSenderHeight) {
        ASSERT_TRUE(portalBus.up());
        ASSERT_TRUE(pipewire.up()) << "pipewire did not start";
        pictureWidth = width;
        pictureHeight = height;
        producer = std::make_unique<PipeWireTestProducer>(pipewire.connect(), width, height);
        node = script.nodeID = producer->waitForNode();
        ASSERT_NE(node, 0u);
        script.width = width;
        script.height = height;
        portal = std::make_unique<StandInPortal>(portalBus, home / "portal", script, pipewire.runtime());
        ASSERT_TRUE(portal->up()) << "xdg-desktop-portal did not come up";
        // The sender runs on a Wayland desktop other than GNOME's, with no X display; its session bus is
        // the portal's. (No compositor is needed: everything goes through the portal.)
        moreSenderEnvironment = {{"DISPLAY", ""},
                                 {"XDG_SESSION_TYPE", "wayland"},
                                 {"WAYLAND_DISPLAY", "wayland-velkora-test"},
                                 {"DBUS_SESSION_BUS_ADDRESS", portalBus.address()}};
        feeder = std::thread([this] {
            const TestVideoBuffer picture = bandedPicture(pictureHeight);
            while (!stopFeeding) {
                producer->send(picture);
                std::this_thread::sleep_for(66ms);
            }
        });
    }
    // The receiver's picture compared with the stream's until it matches or 30 s passed; the best PSNR.
    double bestMatch(const Rect& window) {
        const Image expected = expectedPicture(pictureWidth, pictureHeight);
        double best = 0;
        for (auto until = std::chrono::steady_clock::now() + 30s; best < 30 && std::chrono::steady_clock::now() < until;) {
            if (auto shown = shownPicture(window)) best = std::max(best, psnr(resample(expected, shown->width, shown->height), *shown));
            if (best < 30) std::this_thread::sleep_for(100ms);
        }
        return best;
    }
    void TearDown() override {
        stopFeeding = true;
        if (feeder.joinable()) feeder.join();
    }

    PrivateBus portalBus{home / "portalbus"};
    PrivatePipeWire pipewire{home / "pipewire", portalBus};
    std::unique_ptr<PipeWireTestProducer> producer;
    uint32_t node = 0;  // the stream's PipeWire node
    int pictureWidth = 0, pictureHeight = 0;
    std::unique_ptr<StandInPortal> portal;
    std::atomic<bool> stopFeeding{false};
    std::thread feeder;
};

TEST_F(PortalProgram, MirrorThroughThePortalShowsItsStreamInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(startPortal({}));
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    EXPECT_TRUE(sender.waitForLog("platform: portal (Wayland session without org.gnome.Mutter.ScreenCast, through the desktop portal)", 1s))
        << sender.log();
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    EXPECT_GE(bestMatch(*window), 30.0) << sender.log() << "\n---- receiver\n" << receiver.log();
    const StandInPortalRecord seen = portal->record();
    EXPECT_EQ(seen.selectSources, 1);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.selectDevices, 1);
}

// The portal offers no window list: a device that asks this sender for its windows is told it cannot list
// them, and why, rather than waiting for an answer that never comes.
TEST_F(PortalProgram, ADeviceAskingForWindowsIsToldWindowModeNeedsAnX11Session) {
    ASSERT_NO_FATAL_FAILURE(startPortal({}));
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "model", net.senderAddress, kReceiverID},
                        receiver.environment());
    ASSERT_TRUE(device.waitForOutput("event catalog ", 120s)) << device.output() << "\n---- sender\n" << sender.log();
    // The first catalogs may say the listing is still starting; the answer follows within seconds.
    std::optional<nlohmann::json> told;
    for (int second = 0; second < 30 && !told; ++second) {
        std::istringstream lines(device.output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("event catalog ", 0) != 0) continue;
            auto catalog = nlohmann::json::parse(line.substr(14), nullptr, false);
            if (catalog.is_object() && catalog.value("unavailable", false)) told = catalog;
        }
        if (!told) device.waitForOutput(std::string(1, '\0'), 1s);  // text it never prints: reads for a second
    }
    ASSERT_TRUE(told) << device.output() << "\n---- sender\n" << sender.log();
    EXPECT_TRUE((*told)["needsX11Session"]) << told->dump();
    EXPECT_TRUE((*told)["windows"].empty()) << told->dump();
}

// A click in the receiver's window, once the sender granted control, reaches the portal as a pointer move
// on the session's stream at the place it was made on the picture, then the button.
// Where the portal keeps the owner's grant (a desktop whose portal casts screens but takes no input), a
// sender started again passes the restore token it stored and the owner is not asked again.
TEST_F(PortalProgram, ARestartedSenderTakesTheOwnersKeptGrantWithoutAskingAgain) {
    ASSERT_NO_FATAL_FAILURE(startPortal({.remoteDesktop = false}));
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    EXPECT_GE(bestMatch(*window), 30.0) << sender.log() << "\n---- receiver\n" << receiver.log();
    StandInPortalRecord seen = portal->record();
    EXPECT_EQ(seen.selectSources, 1);
    EXPECT_EQ(seen.selectSourcesWithPersist, 1);
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.selectDevices, 0);

    ASSERT_TRUE(senderProgram->signal(SIGTERM));
    ASSERT_TRUE(senderProgram->waitForExit(30s)) << sender.log();
    std::ifstream stored(sender.root() / "config" / "Velkora" / "defaults.json");
    const std::string defaults((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_NE(defaults.find("\"PortalRestoreToken.mirror\""), std::string::npos) << defaults;
    // The same program home, its stored settings as the first run left them.
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", senderQtPlatform}, {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}};
    for (const auto& [name, value] : moreSenderEnvironment) env[name] = value;
    senderProgram = startProgram(net.sender, sender, std::move(env));
    ASSERT_TRUE(sender.waitForLog("appDebug: launch: performance-lab start checked", 30s, ++senderStarts)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 2)) << sender.log() << "\n---- receiver\n" << receiver.log();
    seen = portal->record();
    EXPECT_EQ(seen.selectSourcesWithPersist, 2);
    EXPECT_EQ(seen.choicesShown, 1) << "the owner was asked again";
    EXPECT_EQ(seen.restoredStarts, 1);
}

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

// The device goes away while the owner is still asked to share the screen: the sender takes the question
// back at once instead of leaving it up until the owner's time runs out, and nothing of that start runs or
// is reported as a failure afterwards.
TEST_F(PortalProgram, ADeviceThatLeavesWhileTheOwnerIsAskedTakesTheQuestionBack) {
    ASSERT_NO_FATAL_FAILURE(startPortal({.choice = PortalChoice::neverAnswer}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.choicesShown == 1; }, 60s))
        << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(portal->record().questionsWithdrawn, 0);

    ASSERT_TRUE(receiverProgram->signal(SIGTERM));
    ASSERT_TRUE(receiverProgram->waitForExit(20s)) << receiver.log();
    // Well inside the minute the owner has to choose: the question went with the session.
    EXPECT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.questionsWithdrawn == 1; }, 20s))
        << sender.log();
    EXPECT_TRUE(portal->waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed >= 1; }, 10s));
    std::this_thread::sleep_for(2s);  // time for anything the late answer would still set off
    const std::string log = sender.log();
    for (const char* line : {"capture start failed: ", "capture started: ", "desktop portal: capture unavailable"})
        EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(portal->record().starts, 1);
    ASSERT_TRUE(senderProgram->signal(0)) << "the sender ended\n" << log;
}

// Extend where the portal offers virtual monitors: the session asks for one, sized for the receiver's
// screen, and the receiver shows its stream.
class PortalExtend : public PortalProgram {
protected:
    PortalExtend() : PortalProgram(1024, 640) {}
};

TEST_F(PortalExtend, ExtendAsksThePortalForAVirtualMonitorAndShowsItsStream) {
    // The virtual monitor's stream in the shape of the receiver's screen.
    ASSERT_NO_FATAL_FAILURE(startPortal({.sourceTypes = 1 | 4}, 1024, 640));
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    const std::string log = sender.log();
    const auto at = log.find("capture started: ") + std::string("capture started: ").size();
    streamed = Rect{0, 0, std::stoi(log.substr(at)), std::stoi(log.substr(log.find('x', at) + 1))};
    EXPECT_EQ(streamed.width * 640, streamed.height * 1024) << streamed.width << "x" << streamed.height;
    EXPECT_EQ(portal->record().selectedTypes, 4u);
    auto window = waitForReceiverWindow();
    ASSERT_TRUE(window) << receiver.log();
    EXPECT_GE(bestMatch(*window), 30.0) << sender.log() << "\n---- receiver\n" << receiver.log();
}

TEST_F(PortalExtend, WithoutAVirtualMonitorExtendIsRefusedWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(startPortal({.sourceTypes = 1}));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("extend"));
    ASSERT_NO_FATAL_FAILURE(knock());
    EXPECT_TRUE(sender.waitForLog("desktop portal: Extend needs a virtual monitor, and this desktop's portal offers none", 60s))
        << sender.log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(portal->record().selectSources, 0);
    EXPECT_EQ(sender.log().find("capture started: "), std::string::npos) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
