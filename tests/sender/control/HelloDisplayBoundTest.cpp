#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "SessionHarness.h"
#include "sender/handshake/HelloDisplayBound.h"
#include "support/FakeDisplayConfiguration.h"

namespace velkora::testing {
namespace {

TEST(HelloDisplayBound, FourThousandNinetySixOrTwiceTheLargestDisplayPerSide) {
    struct Case {
        const char* name;
        std::vector<LocalDisplaySize> displays;
        HelloDisplayBound expected;
    };
    const std::vector<Case> cases = {
        {"no display read", {}, {4096, 4096}},
        {"a small display", {{1920, 1080}}, {4096, 4096}},
        {"exactly half the floor", {{2048, 2048}}, {4096, 4096}},
        {"one pixel beyond half the floor", {{2049, 2047}}, {4098, 4096}},
        {"a 4K display", {{3840, 2160}}, {7680, 4320}},
        {"a portrait display", {{2160, 3840}}, {4320, 7680}},
        {"each side from its own display", {{3840, 2160}, {1440, 2560}}, {7680, 5120}},
        {"a display reading no size", {{0, 0}, {-5, -5}}, {4096, 4096}},
    };
    for (const auto& c : cases) EXPECT_EQ(helloDisplayBound(c.displays), c.expected) << c.name;
}

TEST(HelloDisplayBound, AnExtendDisplayDenserThanTwoPixelsPerPointShrinksTheBound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<LocalDisplaySize> displays;
        double pixelsPerPoint;
        HelloDisplayBound expected;
    };
    const std::vector<Case> cases = {
        {{{1920, 1080}}, 1, {4096, 4096}},
        {{{1920, 1080}}, 2, {4096, 4096}},
        {{{1920, 1080}}, 3, {2730, 2730, 4194304}},  // rounded down: the display stays within 4096
        {{{1920, 1080}}, 4, {2048, 2048, 2359296}},
        {{{1920, 1080}}, 8, {1024, 1024, 589824}},
        {{{3840, 2160}}, 4, {3840, 2160, 2359296}},
        {{{1920, 1080}}, nan, {4096, 4096}},
    };
    for (const auto& c : cases) {
        const HelloDisplayBound bound = helloDisplayBound(c.displays, c.pixelsPerPoint);
        EXPECT_EQ(bound, c.expected) << c.pixelsPerPoint;
        // Half the hello's pixels as points, at that density: the display stays within 4096 or twice the
        // largest display.
        if (std::isfinite(c.pixelsPerPoint) && c.pixelsPerPoint > 2) {
            EXPECT_LE(double(bound.wide) / 2 * c.pixelsPerPoint, double(helloDisplayBound(c.displays).wide));
            const double side = c.pixelsPerPoint / 2;
            EXPECT_LE(double(bound.area) * side * side, double(HelloDisplayBound::kEncoderArea));
        }
    }
}

TEST(HelloDisplayBound, SizesBeyondTheBoundAreScaledDownKeepingTheirProportions) {
    struct Case {
        int64_t wide, high;
        HelloDisplayBound bound;
        int64_t boundedWide, boundedHigh;
        bool cut;
    };
    const std::vector<Case> cases = {
        {2732, 2048, {4096, 4096}, 2732, 2048, false},   // below
        {4096, 2304, {4096, 4096}, 4096, 2304, false},   // at the side and the area
        {4096, 1, {4096, 4096}, 4096, 1, false},         // at, on one side
        {4097, 1, {4096, 4096}, 4096, 1, true},          // one pixel beyond a side
        {3840, 2458, {4096, 4096}, 3839, 2457, true},    // within the sides, one row beyond the area
        {4096, 4096, {4096, 4096}, 3072, 3072, true},    // at the sides, beyond the area
        {8192, 8192, {4096, 4096}, 3072, 3072, true},
        {6016, 3384, {4096, 4096}, 4096, 2304, true},    // a 6K receiver at scale 2
        {5120, 2880, {4096, 4096}, 4096, 2304, true},    // a 5K one
        {2880, 5120, {4096, 4096}, 2304, 4096, true},    // turned
        {8191, 4095, {4096, 4096}, 4096, 2047, true},    // odd sides
        {32768, 1, {4096, 4096}, 4096, 1, true},         // the other side never goes below one
        {32768, 32768, {7680, 4320}, 3072, 3072, true},  // the nearer side's bound, then the area
        {7680, 4320, {7680, 4320}, 4096, 2304, true},    // twice a 4K display: within its sides, not its area
        {3840, 2160, {7680, 4320}, 3840, 2160, false},
        {0, 0, {4096, 4096}, 0, 0, false},               // no size: nothing to build from
        {40000, 0, {4096, 4096}, 40000, 0, false},
    };
    for (const auto& c : cases) {
        DeviceHello hello;
        hello.pixelsWide = c.wide;
        hello.pixelsHigh = c.high;
        hello.scale = 2;
        hello.id = "device-1";
        hello.maxEncodeWide = 8192;
        const BoundedHello bounded = boundHelloDisplay(hello, c.bound);
        const std::string name = std::to_string(c.wide) + "x" + std::to_string(c.high);
        EXPECT_EQ(bounded.hello.pixelsWide, c.boundedWide) << name;
        EXPECT_EQ(bounded.hello.pixelsHigh, c.boundedHigh) << name;
        EXPECT_EQ(bounded.clampedLine.has_value(), c.cut) << name;
        // Everything but the size stays as the device said it, its scale included.
        DeviceHello rest = bounded.hello;
        rest.pixelsWide = c.wide;
        rest.pixelsHigh = c.high;
        EXPECT_EQ(rest, hello) << name;
    }
    EXPECT_EQ(boundHelloDisplay(DeviceHello{8192, 6144, 2}, {}).clampedLine,
              "hello: device display 8192x6144 is beyond what this computer serves (4096x4096, 9437184 pixels) \u2014 using "
              "3547x2660");
}

using HelloDisplayBoundSession = SessionHarness;

std::string helloJSON(int64_t wide, int64_t high) {
    return R"({"type":"hello","id":"device-1","ws":2,"pixelsWide":)" + std::to_string(wide) + R"(,"pixelsHigh":)" +
           std::to_string(high) + R"(,"scale":2})";
}

size_t linesStartingWith(const std::vector<std::string>& logs, const std::string& start) {
    return size_t(std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

TEST_F(HelloDisplayBoundSession, AHugeHelloIsKeptCutToThisComputersDisplaysAndSaidOnce) {
    auto displays = std::make_shared<FakeDisplayConfiguration>();
    displays->add(1, {0, 0, 2560, 1440}, true);
    displays->add(2, {2560, 0, 1080, 1920});
    displayConfiguration = displays;
    auto sender = makeSender();
    adoptConnection(*sender);
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON(8192, 8192)); });
    // Twice the widest display is 5120, twice the tallest 3840: the lower one is 4096; 4096 x 4096 is then
    // beyond the area.
    ASSERT_TRUE(sender->lastHello());
    EXPECT_EQ(sender->lastHello()->pixelsWide, 3072);
    EXPECT_EQ(sender->lastHello()->pixelsHigh, 3072);
    EXPECT_EQ(linesStartingWith(logs, "hello: device display 8192x8192 is beyond what this computer serves (5120x4096, "
                                      "9437184 pixels) \u2014 using 3072x3072"),
              1u);
    EXPECT_FALSE(sender->isStopped()) << "a big receiver keeps its session";
    mainActor.drain();
    ASSERT_EQ(acceptedHellos.size(), 1u);
    EXPECT_EQ(acceptedHellos[0].pixelsWide, 8192) << "the owner hears the hello as the device sent it";

    // The device turns, still too big: the session keeps the new cut size and says nothing more.
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON(6016, 10000)); });
    EXPECT_EQ(sender->lastHello()->pixelsWide, 2382);
    EXPECT_EQ(sender->lastHello()->pixelsHigh, 3960);
    EXPECT_EQ(linesStartingWith(logs, "hello: device display "), 1u);

    // A size within the bound is kept as it is.
    onQueue(*sender, [&](SenderSession& s) { s.handleControlMessage(helloJSON(2732, 2048)); });
    EXPECT_EQ(sender->lastHello()->pixelsWide, 2732);
    EXPECT_EQ(sender->lastHello()->pixelsHigh, 2048);

    // Without a desktop of its own density an Extend display takes the hello's scale: at 4 pixels per
    // point the bound is half as large each way, a quarter in area.
    onQueue(*sender, [&](SenderSession& s) {
        s.handleControlMessage(R"({"type":"hello","id":"device-1","pixelsWide":4096,"pixelsHigh":4096,"scale":4})");
    });
    EXPECT_EQ(sender->lastHello()->pixelsWide, 1536);
    EXPECT_EQ(sender->lastHello()->pixelsHigh, 1536);
}

}  // namespace
}  // namespace velkora::testing
