/*
 * Checks the arithmetic and the JSON reading that turn a device's size and a chosen shape into the
 * size of an extended display. Half the device's longer side becomes the width in points, the
 * ratio gives the height, and the desktop choice then shrinks both; ExtendDisplayPlan::make chains
 * these steps under a cap. The JSON readers differ in how strict they are, which the tests pin
 * down one by one. Each test builds its own input, and saved choices go through defaults kept in
 * memory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/virtual/ExtendDisplayShape.h"
#include "displays/virtual/VirtualDisplayPhysicalSize.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using nlohmann::json;

// Width is half the longer side and height is width divided by ratio, both brought to even
// numbers: 2532 / 2 = 1266, then 1266 / (16/9) = 712.1 gives 712. A zero width, or a ratio that is
// zero, infinite or NaN, gives 960x600 instead. The last two rows hold the limits: 2 at the bottom
// and 2147483646, the largest even int, at the top.
TEST(ExtendDisplayShape, PointSizes) {
    struct Case {
        const char* name;
        int w, h;
        double ratio;
        ExtendPointSize expected;
    };
    const Case cases[] = {
        {"device already 4:3", 2732, 2048, 4.0 / 3.0, {1366, 1024}},
        {"16:10 on a 4:3 device rounds 853.75 up to an even 854", 2732, 2048, 1.6, {1366, 854}},
        {"portrait device gets a landscape 16:9", 1170, 2532, 16.0 / 9.0, {1266, 712}},
        {"no width", 0, 600, 1.6, {960, 600}},
        {"ratio 0", 1920, 1080, 0, {960, 600}},
        {"infinite ratio", 1920, 1080, INFINITY, {960, 600}},
        {"NaN ratio", 1920, 1080, NAN, {960, 600}},
        {"tiny device keeps two points a side", 3, 3, 1.0, {2, 2}},
        {"an absurd ratio stays inside an int", 4000, 2000, 1e-300, {2000, 2147483646}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extendPointSize(c.w, c.h, c.ratio), c.expected);
    }
}

TEST(ExtendDisplayShape, DesktopScaleAndPlan) {
    // The results fit factors of about 0.65 and 0.8, cut down to the even number below: 1024 * 0.8
    // = 819.2 gives 818. The standard size leaves both sides as they are, even odd ones.
    EXPECT_EQ(scaledForDesktop({1366, 1024}, ExtendDesktopSize::largest), (ExtendPointSize{886, 664}));
    EXPECT_EQ(scaledForDesktop({1366, 1024}, ExtendDesktopSize::larger), (ExtendPointSize{1092, 818}));
    EXPECT_EQ(scaledForDesktop({1367, 1025}, ExtendDesktopSize::standard), (ExtendPointSize{1367, 1025}));

    // The first argument caps the longer side before it is halved, so 1920 wins over 3840 and the
    // plan is 960 wide.
    EXPECT_EQ(ExtendDisplayPlan::make(1920, 3840, 2160, ExtendDisplayShape::automatic, ExtendDesktopSize::standard),
              (ExtendDisplayPlan{960, 540, 960, 540}));
    // A cap of 4000 lies above 2732 and changes nothing. The first pair of the plan is the shrunk
    // desktop, the second the size before shrinking.
    EXPECT_EQ(ExtendDisplayPlan::make(4000, 2732, 2048, ExtendDisplayShape::r4x3, ExtendDesktopSize::largest),
              (ExtendDisplayPlan{886, 664, 1366, 1024}));
    // Sides that shrink below 3 become 2; the arithmetic then falls back on its own limits.
    EXPECT_EQ(ExtendDisplayPlan::make(2, 4000, 100, ExtendDisplayShape::automatic, ExtendDesktopSize::standard),
              (ExtendDisplayPlan{2, 2, 2, 2}));
}

TEST(ExtendDisplayShape, MessagesAndStoredChoices) {
    auto preference = parseExtendShapePreference(json{{"shape", "21:9"}, {"useFullDisplay", true}, {"desktopSize", "larger"}});
    ASSERT_TRUE(preference);
    EXPECT_EQ(*preference, (ExtendDisplayShapePreference{ExtendDisplayShape::r21x9, true, ExtendDesktopSize::larger}));
    EXPECT_EQ(preference->wireFields().dump(), R"({"shape":"21:9","useFullDisplay":true,"desktopSize":"larger"})");
    // An unknown shape fails the whole message, while an unknown desktop size becomes standard and
    // an absent "useFullDisplay" becomes false. Names match by case, so "Larger" is unknown.
    EXPECT_FALSE(parseExtendShapePreference(json{{"shape", "21x9"}}));
    EXPECT_EQ(parseExtendShapePreference(json{{"shape", "1:1"}, {"desktopSize", "Larger"}}),
              (ExtendDisplayShapePreference{ExtendDisplayShape::r1x1, false, ExtendDesktopSize::standard}));

    // The coded form needs "useFullDisplay"; a desktop size of another type is the standard size.
    EXPECT_EQ(ExtendDisplayShapePreference::decode(json{{"shape", "4:3"}, {"useFullDisplay", false}, {"desktopSize", 7}}),
              (ExtendDisplayShapePreference{ExtendDisplayShape::r4x3, false, ExtendDesktopSize::standard}));
    EXPECT_FALSE(ExtendDisplayShapePreference::decode(json{{"shape", "4:3"}}));

    testing::MemoryDefaults defaults;
    saveExtendShape(defaults, {ExtendDisplayShape::r16x9, true, ExtendDesktopSize::largest}, "peer");
    // The saved object is a plain json, whose keys come out sorted, unlike the fixed order of
    // wireFields() above.
    EXPECT_EQ(defaults.value("extendShape.peer")->dump(),
              R"({"desktopSize":"largest","shape":"16:9","useFullDisplay":true})");
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "peer"),
              (ExtendDisplayShapePreference{ExtendDisplayShape::r16x9, true, ExtendDesktopSize::largest}));
    // Loading is more lenient than decode: an entry without "useFullDisplay" still loads, as
    // false. The shape must still be a known one.
    defaults.set("extendShape.odd", json{{"shape", "3:2"}, {"desktopSize", "huge"}});
    EXPECT_EQ(ExtendDisplayShapePreference::load(defaults, "odd"),
              (ExtendDisplayShapePreference{ExtendDisplayShape::r3x2, false, ExtendDesktopSize::standard}));
    defaults.set("extendShape.bad", json{{"shape", "16x9"}, {"useFullDisplay", true}});
    EXPECT_FALSE(ExtendDisplayShapePreference::load(defaults, "bad"));
    EXPECT_FALSE(ExtendDisplayShapePreference::load(defaults, "absent"));
}

// Sides must be whole numbers, with 64 and 8192 themselves accepted. Unlike the preference reader,
// this one refuses a misspelt size rather than replacing it, and it reads the key "size", so
// "desktopSize" in the last request does not count.
TEST(ExtendDisplayShape, WorkspaceExtendedDisplaySize) {
    auto request = [](json width, json height, json shape, json size) {
        return json{{"width", width}, {"height", height}, {"shape", shape}, {"size", size}};
    };
    EXPECT_EQ(parseWorkspaceExtendedDisplaySize(request(64, 8192, "automatic", "largest")),
              (WorkspaceExtendedDisplaySize{64, 8192, ExtendDisplayShape::automatic, ExtendDesktopSize::largest}));
    EXPECT_FALSE(parseWorkspaceExtendedDisplaySize(request(63, 600, "automatic", "standard")));
    EXPECT_FALSE(parseWorkspaceExtendedDisplaySize(request(800, 8193, "automatic", "standard")));
    EXPECT_FALSE(parseWorkspaceExtendedDisplaySize(request(800, 600, "automatic", "Standard")));
    EXPECT_FALSE(parseWorkspaceExtendedDisplaySize(request(800.5, 600, "automatic", "standard")));
    EXPECT_FALSE(parseWorkspaceExtendedDisplaySize(json{{"width", 800}, {"height", 600}, {"shape", "1:1"},
                                                        {"desktopSize", "standard"}}));
}

TEST(VirtualDisplayPhysicalSize, Table) {
    struct Case {
        long w, h;
        PhysicalSize expected;
    };
    // Ordinary sides are divided by 4.5 and rounded up: 2732 / 4.5 = 607.1 gives 608. Zero or
    // negative sides give the result for 960x600. Small sizes grow in proportion, 500x300 to a
    // height of 110 and a width of 500 * 110 / 300 = 183, and 8000x2000 is held to a width of
    // 1200.
    const Case cases[] = {
        {2732, 2048, {608, 456}},  {0, 0, {214, 134}},     {-5, 600, {214, 134}}, {8000, 2000, {1200, 300}},
        {500, 300, {183, 110}},    {1920, 1080, {427, 240}}, {3840, 2160, {854, 480}}, {10000, 10, {4473, 5}},
        {1, 1000, {180, 180000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(virtualDisplayPhysicalSize(c.w, c.h), c.expected);
    }
}

}  // namespace
}  // namespace velkora
