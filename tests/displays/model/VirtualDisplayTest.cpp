// A virtual display's life on in-memory monitors and displays: creation, resizing within its reserve,
// the upkeep's mode back-off, origin hold and report, mirror-set detachment, and its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "displays/virtual/VirtualDisplay.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::FakeDisplayConfiguration;
using testing::FakeVirtualMonitors;
using testing::ManualScheduler;

// Gives each test its own desktop, monitors, registry and hand-driven clock. The display gets
// pointers to these members through services(), and the test's local display is destroyed before
// the fixture, so the pointers outlive it.
class VirtualDisplayTest : public ::testing::Test {
protected:
    // The main display fills x from 0 to 1920, which is why a new display without a target first
    // appears at (1920,0).
    void SetUp() override { displays.add(1, {0, 0, 1920, 1080}, true); }

    // Builds the display most tests start from. The 1366 points allowed per axis equal its width,
    // so it has no room to grow wider; at two pixels per point they reserve 1366 * 2 = 2732
    // pixels. Moves it reports are collected in reports.
    std::shared_ptr<VirtualDisplay> make(std::optional<DisplayPoint> target = std::nullopt, double statedScale = 2) {
        VirtualDisplay::Parameters p;
        p.name = "Velkora — Tablet";
        p.pointsWide = 1366;
        p.pointsHigh = 1024;
        p.maxPointsPerAxis = 1366;
        p.declaredSizeInMillimeters = {304, 228};
        p.refreshRate = 60;
        p.identity = {42, 20307};
        p.originTarget = target;
        p.statedScale = statedScale;
        p.onOriginChange = [this](DisplayPoint origin, DisplaySize size) { reports.push_back({origin, size}); };
        return VirtualDisplay::create(p, owner, services());
    }
    VirtualDisplay::Services services() {
        return {&monitors, &displays, &registry, queue, [this](std::string_view line) { lines.emplace_back(line); }};
    }
    size_t count(const std::string& prefix) const {
        // rfind with position 0 can match only at the start of the line, so a caller may leave out
        // a line's variable ending.
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    // displays comes before monitors because the fake monitors are constructed with its address.
    FakeDisplayConfiguration displays;
    FakeVirtualMonitors monitors{&displays};
    VirtualDisplayRegistry registry;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::vector<std::string> lines;
    std::vector<std::pair<DisplayPoint, DisplaySize>> reports;
    // Only the address matters: it is the owner under which the registry files the display.
    int ownerObject = 0;
    const void* owner = &ownerObject;
};

TEST_F(VirtualDisplayTest, CreationShowsRegistersAndLogsTheDisplay) {
    auto display = make();
    ASSERT_TRUE(display);
    // made keeps a monitor's state after the display has ended, which lets the last line of this
    // test read alive.
    const auto& state = *monitors.made.front();
    EXPECT_EQ(state.descriptor.vendorID, 20547u);
    EXPECT_EQ(state.descriptor.serial, 42u);
    EXPECT_EQ(state.descriptor.productID, 20307u);
    EXPECT_EQ(state.descriptor.maxPixelsWide, 2732);
    EXPECT_EQ(state.settings, (VirtualMonitorSettings{1366, 1024, 60, 2}));
    EXPECT_EQ(registry.displayIDs(owner), std::set<uint32_t>{display->displayID()});
    // The address of lines is merely some owner other than the fixture's.
    EXPECT_TRUE(registry.isIdentityHeldByOther({42, 20307}, &lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "virtual display created: id=" + std::to_string(display->displayID()) +
                                 " 1366x1024pt @2x declared=304x228mm reserve=2732px density=4.5pt/mm");

    // The id is copied first because reset() empties the pointer. Letting go of the last reference
    // must take down the monitor and the registry record at once, so work waiting on the queue
    // cannot be what keeps the display alive.
    const uint32_t id = display->displayID();
    display.reset();
    EXPECT_TRUE(registry.allDisplayIDs().empty());
    EXPECT_FALSE(displays.facts(id).isOnline);
    EXPECT_FALSE(monitors.made.front()->alive);
}

// The display takes what the desktop gives the receiver's stated scale: its pixels, its reserve, the mode
// the upkeep keeps, and the lines that name its scale.
TEST_F(VirtualDisplayTest, TakesThePixelsPerPointTheDesktopGivesTheStatedScale) {
    struct Case {
        const char* name;
        double stated;
        std::optional<double> desktop;  // none: the desktop scales each monitor on its own
        double pixelsPerPoint;
        int pixelsWide, pixelsHigh, reserve;
        std::string scaleText;
    };
    // A scale set by the desktop wins over the stated one, and the stated one counts only where
    // the desktop has none. Pixels and reserve follow from it: at 1.5, 1366 * 1.5 = 2049 and 1024
    // * 1.5 = 1536. NaN is treated as 1, so no size is computed from it.
    const Case cases[] = {
        {"a monitor scaled on its own takes the stated scale", 2, std::nullopt, 2, 2732, 2048, 2732, "2"},
        {"a desktop at one pixel per point keeps its own", 2, 1, 1, 1366, 1024, 1366, "1"},
        {"a desktop at two pixels per point, a receiver at one", 1, 2, 2, 2732, 2048, 2732, "2"},
        {"a fractional desktop", 2, 1.5, 1.5, 2049, 1536, 2049, "1.5"},
        {"a stated scale that is none", std::numeric_limits<double>::quiet_NaN(), std::nullopt, 1, 1366, 1024, 1366, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        monitors.desktopScale = c.desktop;
        auto display = make(std::nullopt, c.stated);
        ASSERT_TRUE(display);
        // Each case creates another monitor, so the current one is the last in the list.
        const auto& state = *monitors.made.back();
        EXPECT_EQ(display->pixelsPerPoint(), c.pixelsPerPoint);
        EXPECT_EQ(state.settings->pixelsPerPoint, c.pixelsPerPoint);
        EXPECT_EQ(state.descriptor.maxPixelsWide, c.reserve);
        EXPECT_EQ(display->pixelsWide(), c.pixelsWide);
        EXPECT_EQ(display->pixelsHigh(), c.pixelsHigh);
        EXPECT_EQ(displays.facts(display->displayID()).bounds.size(), (DisplaySize{double(c.pixelsWide), double(c.pixelsHigh)}));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(" 1366x1024pt @" + c.scaleText + "x declared="), std::string::npos) << lines.front();
        // Its mode is the one the upkeep looks for: current at once, nothing re-applied.
        EXPECT_TRUE(display->runUpkeepPass(true));
        // The single application is the one made at creation. A second would mean that the upkeep
        // looked for a mode of a different scale than the one applied.
        EXPECT_EQ(state.applications, 1);
        EXPECT_EQ(count("@" + c.scaleText + "x mode vanished"), 0u);
        // A resize keeps the scale.
        ASSERT_TRUE(display->resize(1000, 600, std::nullopt, std::nullopt));
        EXPECT_EQ(state.settings->pixelsPerPoint, c.pixelsPerPoint);
        EXPECT_TRUE(display->runUpkeepPass(true));
    }
}

// A mode of another scale than the display's is not its mode: the upkeep re-applies the settings.
TEST_F(VirtualDisplayTest, AModeOfAnotherScaleIsNotTheDisplaysMode) {
    monitors.desktopScale = 1;
    auto display = make();
    ASSERT_TRUE(display);
    auto& state = *monitors.made.back();
    // The only mode on offer has the right points but 2732x2048 pixels, two per point, while this
    // display runs at one. Matching by points alone would accept it.
    state.offeredModes = std::vector<ScaledDisplayMode>{{1366, 1024, 2732, 2048, 60}};
    EXPECT_FALSE(display->runUpkeepPass(true));
    EXPECT_EQ(count("@1x mode vanished from display " + std::to_string(display->displayID())), 1u);
    // One application came from creation and one from the pass, which repeats the display's own
    // scale rather than adopting the offered one.
    EXPECT_EQ(state.applications, 2);
    EXPECT_EQ(state.settings->pixelsPerPoint, 1);
}

// A failed creation must leave nothing behind: a leftover record would keep the identity occupied,
// and a queued pass would run for a display that does not exist.
TEST_F(VirtualDisplayTest, RefusedSettingsGiveNoDisplay) {
    monitors.refuseSettings = 1;
    EXPECT_FALSE(make());
    EXPECT_EQ(lines, std::vector<std::string>{"virtual display applySettings FAILED"});
    EXPECT_TRUE(registry.allDisplayIDs().empty());
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(VirtualDisplayTest, ResizesOnlyWithinItsReserve) {
    struct Case {
        const char* name;
        int wide, high;
        std::optional<int> rate;
        int refuse;
        bool applied;
        std::string line;
    };
    // The reserve limits each axis to 1366 points and is fixed at creation, as is the declared
    // size in millimetres, which the log repeats unchanged after each resize. A size beyond the
    // reserve is turned down with a different message than a refusal by the desktop.
    const Case cases[] = {
        {"exactly the reserve", 1366, 768, std::nullopt, 0, true, " resized to 1366x768pt declared=304x228mm (fixed at creation)"},
        {"one point wider", 1367, 768, std::nullopt, 0, false, " cannot resize beyond its descriptor"},
        {"one point higher", 1000, 1367, 30, 0, false, " cannot resize beyond its descriptor"},
        {"refused by the desktop", 1000, 700, 30, 1, false, " applySettings FAILED during resize"},
        {"new rate", 1092, 614, 30, 0, true, " resized to 1092x614pt declared=304x228mm (fixed at creation)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto display = make();
        ASSERT_TRUE(display);
        // A copy rather than a reference, so that it still holds the old settings after the
        // resize.
        const auto before = *monitors.made.back()->settings;
        lines.clear();
        // Set after make(), since the refusal would otherwise hit the creation.
        monitors.refuseSettings = c.refuse;
        EXPECT_EQ(display->resize(c.wide, c.high, c.rate, std::nullopt), c.applied);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "virtual display " + std::to_string(display->displayID()) + c.line);
        if (c.applied) {
            EXPECT_EQ(display->pointsWide(), c.wide);
            // A resize without a rate keeps the 60 Hz of creation.
            EXPECT_EQ(display->refreshRate(), c.rate.value_or(60));
        } else {
            // A failed resize leaves the monitor and the display's own idea of its size as they
            // were, so the two stay in agreement.
            EXPECT_EQ(*monitors.made.back()->settings, before);
            EXPECT_EQ(display->pointsWide(), 1366);
        }
    }
}

TEST_F(VirtualDisplayTest, ResizeWithAnOriginHoldsWhereTheDisplaySettled) {
    auto display = make();
    const uint32_t id = display->displayID();
    // The hook runs as the move completes, so the display asks for x = 1921 and ends up at 1930.
    // What it holds from then on is 1930; holding the requested value would have it contest the
    // desktop's choice on later passes.
    displays.onComplete = [&] { displays.at(id).facts.bounds.x = 1930; };  // the desktop nudges it
    ASSERT_TRUE(display->resize(1092, 614, std::nullopt, DisplayPoint{1921, -10}));
    EXPECT_EQ(lines.back(), "virtual display " + std::to_string(id) +
                                " resized to 1092x614pt at (1921,-10), settled (1930,-10) (result 0) declared=304x228mm (fixed at creation)");
    // With the hook still in place, x would return to 1930 whatever the pass asked for, and the
    // check below would prove nothing.
    displays.onComplete = nullptr;
    displays.at(id).facts.bounds.x = 0;
    display->runUpkeepPass(true);
    EXPECT_EQ(displays.facts(id).bounds.origin(), (DisplayPoint{1930, -10}));

    // No transaction: the new size stands, the skipped move is logged.
    displays.failBegin = true;
    EXPECT_TRUE(display->resize(1000, 600, std::nullopt, DisplayPoint{0, 0}));
    EXPECT_EQ(display->pointsWide(), 1000);
    EXPECT_NE(lines.back().find("the move to (0,0) was skipped"), std::string::npos) << lines.back();
}

TEST_F(VirtualDisplayTest, RepeatedModeSelectionErrorsBackOff) {
    auto display = make();
    queue->drain();  // the first pass finds the mode current: passes every 2 s from here
    auto& state = *monitors.made.front();
    // An explicit current mode overrides the fake's normal answer; resetting it further down makes
    // the display's own mode current again.
    state.current = ScaledDisplayMode{1366, 1024, 1366, 1024, 60};  // the 1x mode is selected
    monitors.selectModeError = 1000;
    const std::string backoff = "HiDPI enforcement on display " + std::to_string(display->displayID()) +
                                " failed 5 times in a row — backing off, probing every 30s";
    lines.clear();
    // Passes at 2, 4, 6, 8 and 10 s each try to select the mode and get error 1000. The fifth
    // failure in a row starts the back-off, so the next try is due at 40 s.
    queue->advance(10s);
    EXPECT_EQ(count("HiDPI mode (re)selected: 1366x1024@2x (result 1000)"), 5u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), backoff), 1);
    EXPECT_EQ(display->hiDPIBackoff().retryAfter, queue->now() + 30s);

    // Backing off: nothing is tried until 30 s after the fifth failure; the sixth logs no second notice.
    queue->advance(28s);
    EXPECT_EQ(state.selections, 5);
    queue->advance(2s);
    EXPECT_EQ(state.selections, 6);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), backoff), 1);
    EXPECT_EQ(display->hiDPIBackoff().retryAfter, queue->now() + 30s);

    // The mode found current resets the back-off; five more failures log the notice again.
    state.current.reset();
    // Backing off suspends only the selecting. The passes still look at the mode every 2 s, so one
    // that has become current is noticed at 42 s, long before the next try at 70 s.
    queue->advance(2s);
    EXPECT_EQ(display->hiDPIBackoff(), HiDPIEnforcementBackoff{});
    state.current = ScaledDisplayMode{1366, 1024, 1366, 1024, 60};
    queue->advance(10s);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), backoff), 2);
}

TEST_F(VirtualDisplayTest, AModeThatNeverAppearedIsWaitedForQuietly) {
    auto display = make();
    auto& state = *monitors.made.front();
    // An empty list means that the monitor offers no mode at all, whereas an unset one gives the
    // fake's usual modes.
    state.offeredModes = std::vector<ScaledDisplayMode>{};
    lines.clear();
    // The loop passes every 0.2 s while the mode has not been seen.
    queue->advance(1s);
    // Six reads, because the first pass runs at 0 s and the others at 0.2, 0.4, 0.6, 0.8 and 1 s.
    EXPECT_EQ(state.modeReads, 6);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(display->hiDPIBackoff(), HiDPIEnforcementBackoff{});

    // Seen once, then every 2 s; when it vanishes the settings are applied again and counted.
    state.offeredModes.reset();
    queue->advance(200ms);
    const int reads = state.modeReads;
    // The mode was seen at 1.2 s, so the next look is due at 3.2 s: nothing is read in the first
    // 1.9 s, and one read follows in the last 0.1 s.
    queue->advance(1900ms);
    EXPECT_EQ(state.modeReads, reads);
    queue->advance(100ms);
    EXPECT_EQ(state.modeReads, reads + 1);
    state.offeredModes = std::vector<ScaledDisplayMode>{};
    const int applications = state.applications;
    queue->advance(2s);
    EXPECT_EQ(lines.back(), "@2x mode vanished from display " + std::to_string(display->displayID()) + " — re-applying settings");
    EXPECT_EQ(state.applications, applications + 1);
    // A vanished mode feeds the same failure count as a failed selection.
    EXPECT_EQ(display->hiDPIBackoff().consecutiveFailures, 1);

    // Gone: the loop ends without touching the display again.
    display.reset();
    queue->advance(10s);
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(VirtualDisplayTest, HoldsItsOriginForSixSecondsThenReportsMoves) {
    // The display is 2732 pixels wide, so this target puts it directly to the left of the main
    // display.
    auto display = make(DisplayPoint{-2732, 0});
    const uint32_t id = display->displayID();
    queue->drain();  // first pass: moved to the target
    EXPECT_EQ(displays.facts(id).bounds.origin(), (DisplayPoint{-2732, 0}));
    EXPECT_EQ(lines.back(), "display " + std::to_string(id) + " origin (1920,0) → restored (-2732,0), settled (-2732,0) (result 0)");

    displays.at(id).facts.bounds.x = 500;  // moved by someone within the hold
    queue->advance(2s);
    EXPECT_EQ(displays.facts(id).bounds.x, -2732);
    // Moves undone during the hold are not reported; otherwise the listener would learn of a
    // position that no longer applies.
    EXPECT_TRUE(reports.empty());

    queue->advance(6s);  // past the hold
    displays.at(id).facts.bounds.x = 1920;
    queue->advance(2s);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, (DisplayPoint{1920, 0}));
    EXPECT_EQ(reports[0].second, (DisplaySize{2732, 2048}));
    // Three more passes see the same origin, and a report is made only when it changes.
    queue->advance(6s);
    EXPECT_EQ(reports.size(), 1u);
}

// Time is passed in with each observation, so the rules can be checked without a display or a
// queue. An empty Outcome means that there is nothing to do.
TEST(OriginRestoreTest, ObservationsGiveRestoreReportOrNothing) {
    const Instant t0{Duration(1'000'000'000)};
    const DisplayPoint a{0, 0}, b{100, 0};
    {
        OriginRestore restore;  // nothing held or remembered: the first look reports
        EXPECT_EQ(restore.observe(t0, a), OriginRestore::Outcome(OriginRestore::Report{a}));
        EXPECT_EQ(restore.observe(t0 + 1s, a), OriginRestore::Outcome{});
    }
    {
        // The three fields are the target, the start of the hold and the origin last seen. With no
        // start given, the hold begins at the first look: 5 s later it still restores, while
        // exactly 6 s counts as over and clears the target.
        OriginRestore restore{a, std::nullopt, std::nullopt};
        EXPECT_EQ(restore.observe(t0, a), OriginRestore::Outcome{});  // at the target: no change
        EXPECT_EQ(restore.observe(t0 + 5s, b), OriginRestore::Outcome(OriginRestore::Restore{a}));
        EXPECT_EQ(restore.observe(t0 + 6s, a), OriginRestore::Outcome{});  // hold over, not moved
        EXPECT_FALSE(restore.target);
        EXPECT_EQ(restore.observe(t0 + 7s, b), OriginRestore::Outcome(OriginRestore::Report{b}));
    }
    {
        // The hold ends before any look: the origin found then is remembered, not reported.
        OriginRestore restore{a, t0, std::nullopt};
        EXPECT_EQ(restore.observe(t0 + 6s, b), OriginRestore::Outcome{});
        EXPECT_EQ(restore.lastObserved, b);
    }
}

TEST_F(VirtualDisplayTest, LeavesAMirrorSetWithEveryDisplayCopyingIt) {
    auto display = make();
    const uint32_t id = display->displayID();
    displays.add(7, {1920, 0, 2732, 2048});
    // A chain: display 7 copies the virtual one, which itself copies the main display. Freeing
    // only the virtual display from the main one would leave it in a set with 7.
    displays.at(7).facts.mirrors = id;
    displays.at(7).facts.inMirrorSet = 1;
    displays.at(id).facts.inMirrorSet = 1;
    displays.at(id).facts.mirrors = 1;
    display->runUpkeepPass(true);
    // One completed entry shows that both displays were released in a single transaction.
    EXPECT_EQ(displays.completed, std::vector<DisplayConfigureOption>{DisplayConfigureOption::forSession});
    EXPECT_EQ(displays.facts(7).mirrors, 0u);
    EXPECT_EQ(displays.facts(id).mirrors, 0u);
    EXPECT_EQ(count("virtual display " + std::to_string(id) + " was in a mirror set — detached to extend (result 0)"), 1u);
    display->runUpkeepPass(true);
    EXPECT_EQ(displays.completed.size(), 1u);
}

TEST(VirtualDisplayUUIDTest, LaysTheIdentityOutInUUIDFields) {
    // The leading 5043 is the vendor 20547 in hexadecimal. The product fills the second and third
    // groups, high half first, so 0x12345678 reads 1234-5678, and the serial ends the last group,
    // 42 being 2A.
    EXPECT_EQ(virtualDisplayUUID({42, 20307}), "00005043-0000-4F53-0000-00000000002A");
    EXPECT_EQ(virtualDisplayUUID({0xFFFFFFFF, 0x12345678}), "00005043-1234-5678-0000-0000FFFFFFFF");
}

}  // namespace
}  // namespace velkora
