/*
 * Checks the three parts of a tile's view: rotation, zoom and fit. They differ in strictness:
 * rotation turns bad input into 0, the zoom array clamps numbers but refuses a wrong shape, and an
 * unknown fit is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/WireJSON.h"
#include "workspace/layout/WorkspaceTile.h"
#include "workspace/layout/WorkspaceView.h"

namespace velkora {
namespace {

using nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Degrees are rounded to a whole number first and then brought into 0 to 359, so 359.6 becomes 360
// and then 0, and -89.5 becomes -90 and then 270. Values that are not numbers give 0.
TEST(WorkspaceView, RotationRead) {
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"-90", 270}, {"450", 90},   {"720", 0},     {"89.5", 90},   {"-0.4", 0},  {"359.6", 0}, {"-89.5", 270},
        {"180.0", 180}, {"\"90\"", 0}, {"null", 0},  {"true", 0},    {"{}", 0},
        {"18446744073709551615", 16},  // above the signed range: 2^64 as a floating-point number
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceRotation::read(json::parse(c.text)).rawValue, c.expected) << c.text;
    // JSON text cannot spell infinity, so the value is built directly.
    EXPECT_EQ(WorkspaceRotation::read(json(kInfinity)).rawValue, 0);
    EXPECT_EQ(WorkspaceRotation::normalizing(kNaN).rawValue, 0);
    EXPECT_EQ(WorkspaceRotation::normalizing(-kInfinity).rawValue, 0);
    EXPECT_EQ(WorkspaceRotation{270}.text(), "270\u00B0");
}

TEST(WorkspaceView, ZoomArray) {
    struct Case {
        const char* text;
        std::optional<WorkspacePaneZoom> expected;
    } cases[] = {
        {"[2,0.25,0.75]", WorkspacePaneZoom{2, 0.25, 0.75}},
        {"[20,9,-9]", WorkspacePaneZoom{8, 5, -4}},
        {"[0.1,0.5,0.5]", WorkspacePaneZoom{0.7, 0.5, 0.5}},
        {"[true,false,1]", WorkspacePaneZoom{1, 0, 1}},
        {"[1,0.5]", std::nullopt},
        {"[1,0.5,0.5,1]", std::nullopt},
        {"[1,\"0.5\",0.5]", std::nullopt},
        {"[1,null,0.5]", std::nullopt},
        {R"({"scale":2,"centerX":0.5,"centerY":0.5})", std::nullopt},
        {"2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspacePaneZoom::parse(json::parse(c.text)), c.expected) << c.text;
    EXPECT_EQ(WorkspacePaneZoom::parse(json::array({kInfinity, -kInfinity, kNaN})), (WorkspacePaneZoom{1, 0.5, 0.5}));
    EXPECT_EQ(WorkspacePaneZoom::clamped(kNaN, 0.5, 0.5), (WorkspacePaneZoom{1, 0.5, 0.5}));
    EXPECT_EQ(WorkspacePaneZoom::clamped(2, kInfinity, -kInfinity), (WorkspacePaneZoom{2, 0.5, 0.5}));
    EXPECT_EQ(WorkspacePaneZoom::parse(WorkspacePaneZoom{3, -1, 4.5}.array()), (WorkspacePaneZoom{3, -1, 4.5}));
}

// A deviation of 0.00005 still counts as no zoom, while 0.0002 does not; NaN is never the
// identity.
TEST(WorkspaceView, ZoomIdentity) {
    struct Case {
        WorkspacePaneZoom zoom;
        bool identity;
    } cases[] = {
        {{1, 0.5, 0.5}, true},
        {{1.00005, 0.49995, 0.5}, true},
        {{1.0002, 0.5, 0.5}, false},
        {{1, 0.5, 0.5002}, false},
        {{kNaN, 0.5, 0.5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.zoom.isIdentity(), c.identity) << c.zoom.scale << " " << c.zoom.centerX << " " << c.zoom.centerY;
}

TEST(WorkspaceView, FitAndZoomObjects) {
    EXPECT_EQ(enumFromRaw<WorkspaceFit>("fill"), WorkspaceFit::fill);
    // The raw string is "auto", not the enumerator's name.
    EXPECT_EQ(enumFromRaw<WorkspaceFit>("auto"), WorkspaceFit::automatic);
    EXPECT_EQ(enumFromRaw<WorkspaceFit>("Fill"), std::nullopt);
    // A fit spelled otherwise makes the value holding it unreadable.
    EXPECT_EQ(WorkspaceTabView::read(json::parse(R"({"rotation":0,"fit":"Fill"})")), std::nullopt);
    // The object form keeps what it reads: only the array form and the clamp clamp.
    EXPECT_EQ(WorkspacePaneZoom::read(json::parse(R"({"scale":20,"centerX":0.5,"centerY":-7})")),
              (WorkspacePaneZoom{20, 0.5, -7}));
    // The object form still needs all three keys.
    EXPECT_EQ(WorkspacePaneZoom::read(json::parse(R"({"scale":2,"centerX":0.5})")), std::nullopt);
}

}  // namespace
}  // namespace velkora
