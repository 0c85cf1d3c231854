/*
 * Checks how RandrDisplayConfiguration reads and changes displays on a real but dummy X server.
 * Each test gets a fresh fixture with its own 1920x1080 server, so no layout carries over between
 * tests. Extra monitors are set up with the xrandr tool, outside the object under test, which must
 * then report them through facts() and activeDisplays(). Changes go through beginConfiguration(),
 * one or more configure calls and complete(), and are then read back from the same object and,
 * where framebuffer positions or sizes matter, from xrandr.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "displays/topology/DisplayReading.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "support/TestXServer.h"
#include "XrandrTool.h"

namespace velkora {
namespace {

using testing::TestXServer;
using testing::xrandr;

// server_ is declared before displays_, so it is destroyed after it and the connection closes
// while the server is still there. A fatal assertion in SetUp keeps the test body from running, so
// tests can rely on displays_ and main_.
class RandrDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty()) << "the dummy Xorg did not start";
        displays_ = std::make_unique<RandrDisplayConfiguration>(server_.display());
        ASSERT_TRUE(displays_->connected());
        auto active = displays_->activeDisplays();
        ASSERT_EQ(active.size(), 1u);
        main_ = active.front();
    }
    // Looks a monitor up by its reported name, since its ID is not known in advance. A miss
    // records a failure but does not stop the test; the caller gets 0.
    DisplayID monitorNamed(const std::string& name) {
        for (DisplayID id : displays_->activeDisplays())
            if (displays_->facts(id).name == name) return id;
        ADD_FAILURE() << "no monitor " << name;
        return 0;
    }

    TestXServer server_ = TestXServer::dummyXorg(1920, 1080);
    std::unique_ptr<RandrDisplayConfiguration> displays_;
    DisplayID main_ = 0;
};

TEST_F(RandrDisplays, OneOutputReadsAsTheUsableMainDisplay) {
    const DisplayFacts facts = displays_->facts(main_);
    EXPECT_TRUE(facts.isOnline);
    EXPECT_TRUE(facts.isActive);
    EXPECT_TRUE(facts.isMain);
    EXPECT_EQ(facts.name, "DUMMY0");
    EXPECT_EQ(facts.bounds, (DisplayRect{0, 0, 1920, 1080}));
    ASSERT_TRUE(facts.mode);
    EXPECT_EQ(facts.mode->width, 1920);
    // The test server's mode line: a dot clock of 60 Hz over htotal x vtotal, which the server keeps in kHz.
    const double totals = 1944.0 * 1083.0;
    // 1944 x 1083 x 60 is 126321.12 kHz, which rounds to 126321 kHz and gives about 59.99994 Hz.
    // The tolerance is tight enough that a plain 60 would fail.
    EXPECT_NEAR(facts.mode->refreshRate, std::round(totals * 60 / 1000) * 1000 / totals, 1e-6);
    EXPECT_FALSE(displays_->modes(main_).empty());
    EXPECT_EQ(displays_->mainDisplay(), main_);

    EXPECT_EQ(DisplayReading::read(*displays_, main_).usability(), DisplayUsability::ok());
    EXPECT_TRUE(hasUsablePhysicalDisplay(*displays_, {}));
    // The set holds displays to leave out; without the main one, none is left.
    EXPECT_FALSE(hasUsablePhysicalDisplay(*displays_, {main_}));
    EXPECT_EQ(DisplayReading::read(*displays_, 12345).usability(), DisplayUsability::stale("online=false"));
}

TEST_F(RandrDisplays, TwoMonitorsOnOneRectangleMirrorTheMain) {
    // The geometry is width/mm x height/mm + x + y, and "none" ties the monitor to no output. It
    // covers exactly the main display's rectangle.
    xrandr(server_.display(), {"--setmonitor", "COPY", "1920/508x1080/286+0+0", "none"});
    const DisplayID copy = monitorNamed("COPY");
    ASSERT_NE(copy, 0u);

    const DisplayReading reading = DisplayReading::read(*displays_, copy);
    EXPECT_EQ(reading.mirrorsDisplay, main_);
    EXPECT_EQ(reading.usability(), DisplayUsability::stale("in a system mirror set"));
    EXPECT_EQ(DisplayReading::read(*displays_, main_).usability(), DisplayUsability::ok());
    // With the main display left out only COPY remains, and a mirror does not count as usable.
    EXPECT_FALSE(hasUsablePhysicalDisplay(*displays_, {main_}));

    std::vector<std::string> lines;
    logDisplayTopology(*displays_, "setupExtend", std::nullopt, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "displayDebug: topologyDiag reason=setupExtend mainDisplayID=" + std::to_string(main_) +
                            " vdID=none vdIsMain=false");
    EXPECT_NE(lines[2].find("mirror=mirrored isMain=false"), std::string::npos) << lines[2];
}

TEST_F(RandrDisplays, MovesAMonitorLeftOfTheMainAndShiftsTheDesktop) {
    // Makes room for two 1920-pixel monitors side by side before SIDE is placed at x 1920.
    xrandr(server_.display(), {"--fb", "3840x1080"});
    xrandr(server_.display(), {"--setmonitor", "SIDE", "1920/508x1080/286+1920+0", "none"});
    const DisplayID side = monitorNamed("SIDE");
    EXPECT_EQ(displays_->facts(side).bounds, (DisplayRect{1920, 0, 1920, 1080}));

    auto change = displays_->beginConfiguration();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->configureOrigin(side, -1920, 0), 0);
    EXPECT_EQ(change->complete(DisplayConfigureOption::forSession), 0);

    // Bounds are relative to the main display: SIDE now starts at framebuffer x 0 and the main
    // display at 1920, so SIDE reads as 0 - 1920 = -1920.
    EXPECT_EQ(displays_->facts(side).bounds, (DisplayRect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(displays_->facts(main_).bounds, (DisplayRect{0, 0, 1920, 1080}));
    // Nothing may sit left of the framebuffer: the main output's CRTC moved right instead.
    const std::string monitors = xrandr(server_.display(), {"--listmonitors"});
    EXPECT_NE(monitors.find("+1920+0  DUMMY0"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("SIDE 1920/508x1080/286+0+0"), std::string::npos) << monitors;

    // And back again, to the right, through a mode of the same size.
    change = displays_->beginConfiguration();
    EXPECT_EQ(change->configureOrigin(side, 1920, 0), 0);
    EXPECT_EQ(change->complete(DisplayConfigureOption::permanently), 0);
    EXPECT_EQ(displays_->facts(side).bounds, (DisplayRect{1920, 0, 1920, 1080}));
    EXPECT_NE(xrandr(server_.display(), {"--listmonitors"}).find("+0+0  DUMMY0"), std::string::npos);
}

TEST_F(RandrDisplays, GrowsTheFramebufferForAMoveBeyondIt) {
    xrandr(server_.display(), {"--setmonitor", "BELOW", "800/200x600/150+0+0", "none"});
    const DisplayID below = monitorNamed("BELOW");
    auto change = displays_->beginConfiguration();
    change->configureOrigin(below, 100, 1080);
    ASSERT_EQ(change->complete(DisplayConfigureOption::forSession), 0);
    EXPECT_EQ(displays_->facts(below).bounds, (DisplayRect{100, 1080, 800, 600}));
    // The height grows to 1080 + 600 = 1680; the width stays 1920, as BELOW ends at 100 + 800 =
    // 900.
    EXPECT_NE(xrandr(server_.display(), {}).find("current 1920 x 1680"), std::string::npos);
}

TEST_F(RandrDisplays, ModesAndMirroring) {
    DisplayMode smaller;
    for (const auto& mode : displays_->modes(main_))
        if (mode.width == 1600 && mode.height == 1200) smaller = mode;
    // An id of 0 means the loop found no 1600x1200 mode.
    ASSERT_NE(smaller.id, 0u);
    auto change = displays_->beginConfiguration();
    change->configureMode(main_, smaller);
    ASSERT_EQ(change->complete(DisplayConfigureOption::forSession), 0);
    EXPECT_EQ(displays_->facts(main_).mode, smaller);
    EXPECT_EQ(displays_->facts(main_).bounds, (DisplayRect{0, 0, 1600, 1200}));

    xrandr(server_.display(), {"--setmonitor", "SIDE", "800/200x600/150+1600+0", "none"});
    const DisplayID side = monitorNamed("SIDE");
    change = displays_->beginConfiguration();
    change->configureMirror(side, main_);
    ASSERT_EQ(change->complete(DisplayConfigureOption::forSession), 0);
    // Only the origin is compared, as SIDE was created at 800x600 and the main display is
    // 1600x1200.
    EXPECT_EQ(displays_->facts(side).bounds.origin(), (DisplayPoint{0, 0}));

    // A mode the display does not have is refused and changes nothing.
    change = displays_->beginConfiguration();
    change->configureMode(main_, DisplayMode{0xFFFFFF, 10, 10, 60});
    // The refusal is checked on complete(), not on the configure call.
    EXPECT_NE(change->complete(DisplayConfigureOption::forSession), 0);
    EXPECT_EQ(displays_->facts(main_).mode, smaller);
}

}  // namespace
}  // namespace velkora
