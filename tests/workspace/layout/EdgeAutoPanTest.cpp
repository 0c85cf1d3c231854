/*
 * Checks edge panning in three layers: the per-surface switches read from a JSON request, the
 * policy that fills the same switches, and the geometry that turns a pointer near a viewport edge
 * into a shift. The shift is tested first as a plain offset between rectangles, then as a change
 * to a tile's zoom centre, where the same offset is divided by the drawn picture's size and its
 * sign flips. An empty optional stands for no panning and is kept distinct from a shift of zero.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "workspace/layout/EdgeAutoPan.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {
namespace {

using nlohmann::json;

// The expected triples are panes, overview, floats. A missing autoPan, or one that is not an
// object, gives the default with just overview on. Once an object is given, the default no longer
// applies: {} turns overview off too, and a key counts as on for a JSON true, so "yes", 1 and null
// read as off.
TEST(EdgeAutoPan, RequestSwitches) {
    struct Case {
        const char* request;
        WorkspaceAutoPanWire expected;
    } cases[] = {
        {R"({"type":"workspaceRequest"})", {false, true, false}},
        {R"({"type":"workspaceRequest","autoPan":true})", {false, true, false}},
        {R"({"type":"workspaceRequest","autoPan":[true,true,true]})", {false, true, false}},
        {R"({"type":"workspaceRequest","autoPan":{"panes":true}})", {true, false, false}},
        {R"({"type":"workspaceRequest","autoPan":{}})", {false, false, false}},
        {R"({"type":"workspaceRequest","autoPan":{"panes":"yes","overview":true,"floats":true}})", {false, true, true}},
        {R"({"type":"workspaceRequest","autoPan":{"panes":1,"overview":0,"floats":null}})", {false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceAutoPanWire::ofRequest(json::parse(c.request)), c.expected) << c.request;
    EXPECT_EQ(WorkspaceAutoPanWire::parse(nullptr), (WorkspaceAutoPanWire{false, true, false}));
    // The default nlohmann::json object sorts its keys, which would put floats first, so this text
    // also pins the order in which the fields are written.
    EXPECT_EQ(WorkspaceAutoPanWire({true, false, true}).json().dump(), R"({"panes":true,"overview":false,"floats":true})");
}

// The mode decides whether the list matters: none ignores a listed panes, all ignores an empty
// list, and listed takes just what is named. Mirror has no switch of its own in the triple, so
// listing it leaves no trace there.
TEST(EdgeAutoPan, Policy) {
    EXPECT_EQ(WorkspaceAutoPanWire::of(autoPanPolicy()), (WorkspaceAutoPanWire{true, true, true}));
    // Fails when a surface is added to the enum but not to the policy's set.
    EXPECT_EQ(autoPanPolicy().surfaces.size(), allCases<AutoPanSurface>().size());
    struct Case {
        AutoPanPolicy policy;
        WorkspaceAutoPanWire expected;
    } cases[] = {
        {{AutoPanPolicy::Mode::none, {AutoPanSurface::panes}}, {false, false, false}},
        {{AutoPanPolicy::Mode::listed, {AutoPanSurface::floats, AutoPanSurface::mirror}}, {false, false, true}},
        {{AutoPanPolicy::Mode::all, {}}, {true, true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceAutoPanWire::of(c.policy), c.expected);
    EXPECT_EQ(enumFromRaw<AutoPanSurface>("overview"), AutoPanSurface::overview);
    EXPECT_EQ(enumFromRaw<AutoPanSurface>("Overview"), std::nullopt);
}

TEST(EdgeAutoPan, Shift) {
    const WorkspaceRect viewport{0, 0, 1000, 600};  // its band is 72
    struct Case {
        const char* name;
        WorkspacePoint p;
        WorkspaceRect content;
        // The shift is how far the pointer has entered the band, capped by the picture still
        // hidden on that side. At x = 10 that is 72 - 10 = 62 with 200 hidden, but 30 when 30 is
        // hidden. A pointer outside counts its overshoot as well: -10 gives 72 + 10 = 82, below
        // the 100 that would centre the 800 wide picture.
        std::optional<WorkspacePoint> expected;
    } cases[] = {
        {"in the middle", {500, 300}, {-200, 0, 1200, 600}, std::nullopt},
        {"10 from the left edge, the picture 200 beyond it", {10, 300}, {-200, 0, 1200, 600}, WorkspacePoint{62, 0}},
        {"near the left edge, 30 left to show", {10, 300}, {-30, 0, 1200, 600}, WorkspacePoint{30, 0}},
        {"the picture's edge at the viewport's", {10, 300}, {0, 0, 1200, 600}, std::nullopt},
        {"at the right edge", {995, 300}, {-200, 0, 1400, 600}, WorkspacePoint{-67, 0}},
        {"at the bottom edge", {500, 590}, {0, -100, 1000, 800}, WorkspacePoint{0, -62}},
        {"a fitting picture, the pointer inside in the band", {10, 300}, {100, 100, 800, 400}, std::nullopt},
        {"a fitting picture, the pointer outside: towards centring", {-10, 300}, {0, 100, 800, 400},
         WorkspacePoint{82, 0}},
        {"an empty picture", {10, 300}, {0, 0, 0, 600}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(edgeAutoPanShift(c.p, viewport, c.content), c.expected) << c.name;
}

TEST(EdgeAutoPan, PaneZoomFollowsThePointer) {
    // A 100 x 100 window zoomed twice into a 100 x 100 tile, centred: the picture spans -50...150.
    const TileContentTransform zoomed{{0, 0, 100, 100}, {100, 100}, {0}, WorkspaceFit::fit, {2, 0.5, 0.5}};
    const auto panned = zoomed.autoPannedZoom({2, 50});
    ASSERT_TRUE(panned);
    // The band is 12; the pointer 10 inside it moves the picture 10 right: the centre goes 10/200 left.
    EXPECT_EQ(panned->scale, 2);
    EXPECT_NEAR(panned->centerX, 0.45, 1e-12);
    EXPECT_EQ(panned->centerY, 0.5);
    // The pointer in the middle, a picture that fits, a picture with no size: none.
    EXPECT_EQ(zoomed.autoPannedZoom({50, 50}), std::nullopt);
    // At the default zoom the picture fills the tile exactly, so no side has anything hidden to
    // bring in.
    const TileContentTransform fits{{0, 0, 100, 100}, {100, 100}, {0}, WorkspaceFit::fit, {}};
    EXPECT_EQ(fits.autoPannedZoom({2, 50}), std::nullopt);
    const TileContentTransform nothing{{0, 0, 100, 100}, {0, 0}, {0}, WorkspaceFit::fit, {2, 0.5, 0.5}};
    EXPECT_EQ(nothing.autoPannedZoom({2, 50}), std::nullopt);
}

}  // namespace
}  // namespace velkora
