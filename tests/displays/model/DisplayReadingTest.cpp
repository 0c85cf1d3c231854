/*
 * Checks how a display's state is judged usable, described in log lines and turned into a frame
 * rate. A fake configuration supplies the facts; a reading copies them for one display and runs
 * its checks in a fixed order, so the reason given is the first that fails. The search for a
 * usable physical display depends on the same kinds of facts, less the ids it is told to ignore.
 * The frame rate helpers take their inputs directly and need no configuration.
 */
#include <gtest/gtest.h>

#include "displays/topology/DisplayFrameRate.h"
#include "displays/topology/DisplayReading.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "support/FakeDisplayConfiguration.h"

namespace velkora {
namespace {

using testing::FakeDisplayConfiguration;

TEST(DisplayReading, FirstFailingCheckIsTheReason) {
    auto reading = [](bool online, bool active, bool empty, bool mode, int mirrorSet) {
        DisplayReading r;
        r.id = 7;
        r.isOnline = online;
        r.isActive = active;
        r.boundsEmpty = empty;
        r.hasValidMode = mode;
        // The number is 0 for not mirrored and 1 for mirrored; 2 stands for a state that is not
        // known.
        r.mirrorState = mirrorStateFrom(mirrorSet);
        return r;
    };
    struct Case {
        const char* name;
        DisplayReading reading;
        DisplayUsability expected;
    };
    // Each row repairs one more fact than the row before, while the faults further down stay, so
    // the order of the checks shows in the reason.
    const Case cases[] = {
        {"everything bad: offline wins", reading(false, false, true, false, 1),
         DisplayUsability::stale("online=false")},
        {"inactive before empty bounds", reading(true, false, true, false, 1),
         DisplayUsability::stale("active=false")},
        {"empty bounds before the mode", reading(true, true, true, false, 1), DisplayUsability::stale("bounds empty")},
        {"no mode", reading(true, true, false, false, 1), DisplayUsability::stale("no valid display mode")},
        {"mirroring another display", reading(true, true, false, true, 1),
         DisplayUsability::stale("in a system mirror set")},
        {"mirror state not known counts as usable", reading(true, true, false, true, 2), DisplayUsability::ok()},
        {"usable", reading(true, true, false, true, 0), DisplayUsability::ok()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reading.usability(), c.expected);
    }
    // Equality covers the reason as well as the state, and a stale result with an empty reason is
    // still not ok.
    EXPECT_NE(DisplayUsability::stale("a"), DisplayUsability::stale("b"));
    EXPECT_NE(DisplayUsability::stale(""), DisplayUsability::ok());
}

TEST(DisplayReading, ReadAndDescribe) {
    FakeDisplayConfiguration displays;
    displays.add(4, {0, 0, 1440, 900}, true);
    // Display 9 is active, online and has bounds, so being in the mirror set is the only thing
    // that makes it stale.
    displays.add(9, {0, 0, 1440, 900}).facts.inMirrorSet = 1;
    displays.at(9).facts.mirrors = 4;

    const DisplayReading mirror = DisplayReading::read(displays, 9);
    EXPECT_EQ(mirror.usability(), DisplayUsability::stale("in a system mirror set"));
    EXPECT_EQ(mirror.logDescription(), "displayID=9 inMirrorSet=mirrored mirrors=4 active=true online=true main=false");
    EXPECT_EQ(DisplayReading::read(displays, 4).logDescription(),
              "displayID=4 inMirrorSet=notMirrored mirrors=0 active=true online=true main=true");

    // An id the configuration does not have still gives a reading, and it fails the first check as
    // offline.
    const DisplayReading gone = DisplayReading::read(displays, 77);
    EXPECT_EQ(gone.usability(), DisplayUsability::stale("online=false"));
}

TEST(DisplayReading, UsablePhysicalDisplay) {
    FakeDisplayConfiguration displays;
    EXPECT_FALSE(hasUsablePhysicalDisplay(displays, {}));

    displays.add(30, {0, 0, 1920, 1080}, true);  // say, our own virtual display
    EXPECT_TRUE(hasUsablePhysicalDisplay(displays, {}));
    // The set holds ids that do not count as physical, so the same display stops counting once it
    // is named there.
    EXPECT_FALSE(hasUsablePhysicalDisplay(displays, {30}));

    // Having a second display is not enough: without a mode it is not usable, and giving it one
    // below flips the answer.
    displays.add(31, {1920, 0, 1280, 800}).facts.mode.reset();
    EXPECT_FALSE(hasUsablePhysicalDisplay(displays, {30}));
    displays.at(31).facts.mode = DisplayMode{1, 1280, 800, 60};
    EXPECT_TRUE(hasUsablePhysicalDisplay(displays, {30}));
}

TEST(DisplayTopologyLog, Lines) {
    FakeDisplayConfiguration displays;
    displays.add(5, {0, 0, 1512, 982}, true).facts.isBuiltin = true;
    // The half point shows that bounds are logged cut toward zero: -1440.5 appears as -1440.
    displays.add(8, {-1440.5, 0, 1440, 900});
    std::vector<std::string> lines;
    auto collect = [&](std::string_view line) { lines.emplace_back(line); };

    // Lines go to the callback one by one: a summary first, then one per display. With no virtual
    // display given, the summary says none and false.
    logDisplayTopology(displays, "setupExtend", std::nullopt, collect);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "displayDebug: topologyDiag reason=setupExtend mainDisplayID=5 vdID=none vdIsMain=false");
    EXPECT_EQ(lines[1], "displayDebug: topologyDiag display id=5 builtin=true online=true active=true "
                        "bounds=(0,0,1512,982) mirror=notMirrored isMain=true");
    EXPECT_EQ(lines[2], "displayDebug: topologyDiag display id=8 builtin=false online=true active=true "
                        "bounds=(-1440,0,1440,900) mirror=notMirrored isMain=false");

    lines.clear();
    // Moving the main flag must change both the summary and the display lines. vdIsMain is true
    // here because 8 is both the main display and the id passed in.
    displays.at(5).facts.isMain = false;
    displays.at(8).facts.isMain = true;
    logDisplayTopology(displays, "recover", 8, collect);
    EXPECT_EQ(lines[0], "displayDebug: topologyDiag reason=recover mainDisplayID=8 vdID=8 vdIsMain=true");
    EXPECT_NE(lines[2].find("isMain=true"), std::string::npos);

    EXPECT_EQ(shareableDisplayIDsLine({1, 3}), "displayDebug: topologyDiag scShareableDisplayIDs=[1, 3]");
    EXPECT_EQ(shareableDisplayIDsLine({}), "displayDebug: topologyDiag scShareableDisplayIDs=[]");
}

TEST(DisplayFrameRate, ModeThenScreen) {
    auto mode = [](double hz) { return std::optional<DisplayMode>(DisplayMode{1, 1920, 1080, hz}); };
    struct Case {
        const char* name;
        std::optional<DisplayMode> mode;
        std::optional<int> screen;
        std::optional<int> expected;
    };
    // The mode's rate is rounded first and then checked against a range: 1000.4 becomes 1000 and
    // is used, 1000.5 becomes 1001 and is not. The range also has a lower end, as 23.4 becomes 23
    // and falls back. A screen rate of 0 counts as no rate.
    const Case cases[] = {
        {"120 Hz mode", mode(120), 60, 120},
        {"0 Hz falls back to the screen", mode(0), 60, 60},
        {"23.4 Hz falls back", mode(23.4), 48, 48},
        {"1000.4 rounds into range", mode(1000.4), 60, 1000},
        {"1000.5 rounds out of range", mode(1000.5), 60, 60},
        {"59.5 rounds half up", mode(59.5), std::nullopt, 60},
        {"no mode, screen without a rate", std::nullopt, 0, std::nullopt},
        {"no mode, no screen", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayMaximumFramesPerSecond(c.mode, c.screen), c.expected);
    }

    auto id = [](DisplayID d) { return d; };
    // The main display is taken when it is in the list, whatever its position. Otherwise the first
    // entry is used, and an empty list gives nothing.
    EXPECT_EQ(mainOrFirstDisplay<DisplayID>({3, 5, 9}, 5, id), 5u);
    EXPECT_EQ(mainOrFirstDisplay<DisplayID>({3, 9}, 5, id), 3u);
    EXPECT_EQ(mainOrFirstDisplay<DisplayID>({}, 5, id), std::nullopt);
}

}  // namespace
}  // namespace velkora
