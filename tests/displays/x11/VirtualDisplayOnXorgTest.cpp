// Virtual displays as RandR monitors on a private Xorg (dummy driver): one appears beside the main display
// at the desktop's pixels per point (two here, unless a test says otherwise), its pixels can be captured, it is rebuilt for a new size or a rotation, it moves,
// and it leaves nothing behind.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "displays/virtual/VirtualDisplay.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "foundation/Executor.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "support/TestXServer.h"
#include "support/XRootSize.h"
#include "support/XPainter.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::TestXServer;
using testing::XPainter;

class VirtualDisplayOnXorg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "the dummy Xorg did not start";
        displays = std::make_unique<RandrDisplayConfiguration>(server.display());
        monitors = std::make_unique<RandrVirtualMonitors>(server.display(), [this] { return desktopScale; });
        ASSERT_TRUE(displays->connected());
        ASSERT_TRUE(monitors->connected());
        main = displays->mainDisplay();
    }

    // The Extend display of a 2732 x 2048 device at 16:9: 1366 x 768 points.
    std::shared_ptr<VirtualDisplay> makeDisplay() {
        VirtualDisplay::Parameters p;
        p.name = "Velkora — Tablet";
        p.pointsWide = 1366;
        p.pointsHigh = 768;
        p.maxPointsPerAxis = 1366;
        p.declaredSizeInMillimeters = virtualDisplayPhysicalSize(1366, 768);
        p.identity = {42, 20307};
        VirtualDisplay::Services services{monitors.get(), displays.get(), &registry, nullptr,
                                          [this](std::string_view line) { lines.emplace_back(line); }};
        return VirtualDisplay::create(p, &registry, services);
    }

    TestXServer server = TestXServer::dummyXorg(1920, 1080);
    double desktopScale = 2;  // what the desktop tells the monitors
    std::unique_ptr<RandrDisplayConfiguration> displays;
    std::unique_ptr<RandrVirtualMonitors> monitors;
    VirtualDisplayRegistry registry;
    std::vector<std::string> lines;
    DisplayID main = 0;
};

TEST_F(VirtualDisplayOnXorg, AppearsBesideTheMainDisplayAndGoesWithoutATrace) {
    auto display = makeDisplay();
    ASSERT_TRUE(display) << (lines.empty() ? "" : lines.back());
    const DisplayID id = display->displayID();
    const auto active = displays->activeDisplays();
    EXPECT_EQ(active, (std::vector<DisplayID>{main, id}));
    const DisplayFacts facts = displays->facts(id);
    EXPECT_EQ(facts.bounds, (DisplayRect{1920, 0, 2732, 1536}));
    EXPECT_EQ(facts.name, "Velkora — Tablet [5043:4F53:0000002A]");
    EXPECT_FALSE(facts.isMain);
    // Shown by an output nothing is plugged into, and online all the same.
    EXPECT_TRUE(facts.isOnline);
    EXPECT_TRUE(facts.isActive);
    EXPECT_EQ(testing::rootWindowSize(server.display()), std::make_pair(4652, 1536));
    EXPECT_EQ(registry.allDisplayIDs(), std::set<uint32_t>{id});
    // X shows the monitor at the desktop's two pixels per point: that is its current mode, found on the first pass.
    EXPECT_TRUE(display->runUpkeepPass(false));

    display.reset();
    EXPECT_EQ(displays->activeDisplays(), std::vector<DisplayID>{main});
    EXPECT_EQ(testing::rootWindowSize(server.display()), std::make_pair(1920, 1080));
    EXPECT_TRUE(registry.allDisplayIDs().empty());
}

// X scales the whole desktop alike: a receiver's display takes the desktop's pixels per point, whatever
// scale the receiver states, so a window moved there keeps its size.
TEST_F(VirtualDisplayOnXorg, TakesTheDesktopsPixelsPerPointWhateverTheReceiverStates) {
    struct Case {
        const char* name;
        double desktop, stated;
        DisplayRect bounds;
        std::pair<int, int> screen;
    };
    const Case cases[] = {
        {"a 1600x1000 receiver at one pixel per point, announced at two", 1, 2, {1920, 0, 1600, 1000}, {3520, 1080}},
        {"the same receiver on a desktop at two", 2, 2, {1920, 0, 3200, 2000}, {5120, 2000}},
        {"a desktop at one and a half", 1.5, 2, {1920, 0, 2400, 1500}, {4320, 1500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktopScale = c.desktop;
        lines.clear();
        VirtualDisplay::Parameters p;
        p.name = "Velkora — Laptop";
        p.pointsWide = 1600;
        p.pointsHigh = 1000;
        p.maxPointsPerAxis = 1600;
        p.statedScale = c.stated;
        p.declaredSizeInMillimeters = virtualDisplayPhysicalSize(1600, 1000);
        p.identity = {43, 20307};
        VirtualDisplay::Services services{monitors.get(), displays.get(), &registry, nullptr,
                                          [this](std::string_view line) { lines.emplace_back(line); }};
        auto display = VirtualDisplay::create(p, &registry, services);
        ASSERT_TRUE(display) << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(displays->facts(display->displayID()).bounds, c.bounds);
        EXPECT_EQ(testing::rootWindowSize(server.display()), c.screen);
        EXPECT_EQ(display->pixelsWide(), int(c.bounds.width));
        // Its one mode is the one the upkeep keeps: nothing vanishes, nothing is re-applied.
        EXPECT_TRUE(display->runUpkeepPass(true));
        for (const auto& line : lines) EXPECT_EQ(line.find("mode vanished"), std::string::npos) << line;
        display.reset();
        EXPECT_EQ(testing::rootWindowSize(server.display()), std::make_pair(1920, 1080));
    }
}

TEST_F(VirtualDisplayOnXorg, IsRebuiltForANewSizeAndARotation) {
    auto display = makeDisplay();
    ASSERT_TRUE(display);
    const DisplayID id = display->displayID();
    struct Case {
        int wide, high;
        DisplayRect bounds;
        std::pair<int, int> screen;
    };
    const Case cases[] = {
        {1092, 614, {1920, 0, 2184, 1228}, {4104, 1228}},   // larger text on the same device
        {768, 1366, {1920, 0, 1536, 2732}, {3456, 2732}},   // the device turned upright
        {1366, 768, {1920, 0, 2732, 1536}, {4652, 1536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wide) + "x" + std::to_string(c.high));
        ASSERT_TRUE(display->resize(c.wide, c.high, std::nullopt, std::nullopt));
        EXPECT_EQ(displays->facts(id).bounds, c.bounds);
        EXPECT_EQ(testing::rootWindowSize(server.display()), c.screen);
        EXPECT_TRUE(display->runUpkeepPass(true));
    }
    // Beyond the reserve nothing changes on the server.
    EXPECT_FALSE(display->resize(1367, 768, std::nullopt, std::nullopt));
    EXPECT_EQ(displays->facts(id).bounds, (DisplayRect{1920, 0, 2732, 1536}));
}

TEST_F(VirtualDisplayOnXorg, MovesLeftOfTheMainDisplayAndStaysListedUnderItsID) {
    auto display = makeDisplay();
    ASSERT_TRUE(display);
    const DisplayID id = display->displayID();
    ASSERT_TRUE(display->resize(1366, 768, std::nullopt, DisplayPoint{-2732, 0}));
    EXPECT_EQ(displays->facts(id).bounds, (DisplayRect{-2732, 0, 2732, 1536}));
    EXPECT_EQ(displays->facts(main).bounds, (DisplayRect{0, 0, 1920, 1080}));
    EXPECT_NE(lines.back().find("settled (-2732,0) (result 0)"), std::string::npos) << lines.back();
}

TEST_F(VirtualDisplayOnXorg, ItsPixelsAreCaptured) {
    auto display = makeDisplay();
    ASSERT_TRUE(display);
    XPainter painter(server.display(), 4652, 1536, 0x202020);
    ASSERT_TRUE(painter.ok());
    painter.fill(1920 + 100, 200, 64, 64, 0xff0000);  // inside the virtual display
    painter.fill(100, 200, 64, 64, 0x00ff00);         // on the main display

    std::mutex lock;
    std::condition_variable changed;
    std::optional<PixelBuffer> pixels;
    ScreenCaptureOutput output;
    output.onScreen = [&](ScreenSample sample) {
        std::lock_guard guard(lock);
        if (sample.pixels && !pixels) pixels = sample.pixels;
        changed.notify_all();
    };
    ScreenCaptureConfiguration configuration;
    configuration.width = 2732;
    configuration.height = 1536;
    configuration.minimumFrameInterval = 1.0 / 30;
    auto stream = std::make_shared<XShmScreenCapture>(server.display(), display->displayID(), configuration, output,
                                                      std::make_shared<SerialQueue>("test.capture"), SystemAudioCaptureFactory{});
    stream->start([](std::optional<Error> error) { EXPECT_FALSE(error) << error->message; });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return pixels.has_value(); }));
    }
    stream->stop();
    ASSERT_EQ(pixels->width, 2732);
    ASSERT_EQ(pixels->height, 1536);
    auto at = [&](int x, int y) {
        const uint8_t* p = pixels->base + size_t(y) * size_t(pixels->bytesPerRow) + size_t(x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(130, 230), 0xff0000u);
    EXPECT_EQ(at(10, 10), 0x202020u);
    EXPECT_EQ(at(2700, 1500), 0x202020u);
}

}  // namespace
}  // namespace velkora
