/*
 * Checks the keyboard decision on plain values, with no window system asked: each case hands in an
 * active tile, a report of the focus, the known window frames and the sheet frames. The tiles all
 * start from one base tile, and the frames and sheets stay fixed, so a case's answer turns on its
 * tile and focus alone. A second test reads decision words back into values.
 */
#include <gtest/gtest.h>

#include "workspace/engine/input/WorkspaceKeyboardGate.h"

namespace velkora {
namespace {

using Decision = WorkspaceKeyboardGate::Decision;
using Focus = WorkspaceKeyboardGate::Focus;

// The numbers tie in with the cases: 70 is the program `focused` puts in front, and 7 is both a
// key of `frames` and the owner the dialog cases name.
WorkspaceTileAssignment windowTile(WorkspaceSource::Follow follow = WorkspaceSource::Follow::window) {
    WorkspaceTileAssignment tile;
    tile.tileID = "w1";
    tile.windowID = 7;
    tile.pid = 70;
    tile.follow = follow;
    return tile;
}

TEST(WorkspaceKeyboardGate, KeysGoOnlyToTheActiveTilesWindowOrItsDialogs) {
    // The focus is given by frame, without a window number, so (102, 98) has to be matched to 7 by
    // nearness, while (300, 300) is exactly 9's.
    const std::map<uint32_t, WorkspaceRect> frames{{7, {100, 100, 800, 600}}, {9, {300, 300, 500, 400}}};
    const std::vector<WorkspaceRect> sheets{{200, 150, 400, 200}};
    WorkspaceTileAssignment display = windowTile();
    display.displayID = 3;
    // The pid stays 70, so delivering with program 80 in front shows that a display tile doesn't
    // depend on the front program.
    display.windowID = WorkspaceTileAssignment::kPseudoWindowBit | 3;
    WorkspaceTileAssignment overview = windowTile();
    overview.isOverview = true;
    overview.windowID = WorkspaceTileAssignment::kPseudoWindowBit;
    const auto followsApp = windowTile(WorkspaceSource::Follow::app);
    const auto tile = windowTile();
    // The dialog cases pass a 50 x 50 frame that fits no known window or sheet, so only the owner,
    // 7, can get them delivered.
    auto focused = [](WorkspaceRect frame, bool dialog = false, uint32_t transientFor = 0) {
        return Focus{70, Focus::Window{frame, dialog, transientFor}};
    };
    struct Case {
        const char* name;
        const WorkspaceTileAssignment* active;
        Focus focus;
        Decision decision;
    };
    // Where another program is in front, its window has 7's very frame: a matching frame must not
    // outweigh the wrong pid.
    const Case cases[] = {
        {"no active tile", nullptr, focused({100, 100, 800, 600}), Decision::noActiveTile},
        {"a display tile while another program is in front", &display, Focus{80, std::nullopt}, Decision::deliver},
        {"the overview with nothing in front", &overview, Focus{}, Decision::deliver},
        {"another program in front", &tile, Focus{80, Focus::Window{{100, 100, 800, 600}}}, Decision::hostFocusElsewhere},
        {"no program in front", &tile, Focus{}, Decision::hostFocusElsewhere},
        {"its own window, 2 points off", &tile, focused({102, 98, 800, 600}), Decision::deliver},
        {"its dialog", &tile, focused({0, 0, 50, 50}, true, 7), Decision::deliver},
        {"a transient window of it", &tile, focused({0, 0, 50, 50}, false, 7), Decision::deliver},
        {"one of its sheets", &tile, focused({201, 151, 400, 200}), Decision::deliver},
        {"the program's second window", &tile, focused({300, 300, 500, 400}), Decision::otherWindowFocused},
        {"the second window, the tile following the program", &followsApp, focused({300, 300, 500, 400}), Decision::deliver},
        {"the focus cannot be read", &tile, Focus{70, std::nullopt}, Decision::otherWindowFocused},
        {"the focus cannot be read, the tile following the program", &followsApp, Focus{70, std::nullopt}, Decision::deliver},
        {"a desktop that tells no focus: the window is not known to have it", &tile, Focus{std::nullopt, std::nullopt, false},
         Decision::otherWindowFocused},
        {"a desktop that tells no focus, a display tile", &display, Focus{std::nullopt, std::nullopt, false}, Decision::deliver},
        {"a desktop that tells no focus, no active tile", nullptr, Focus{std::nullopt, std::nullopt, false},
         Decision::noActiveTile},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkspaceKeyboardGate::decide(c.active, c.focus, frames, sheets), c.decision) << c.name;
}

TEST(WorkspaceKeyboardGate, DecodesOnlyItsOwnWords) {
    EXPECT_EQ(WorkspaceKeyboardGate::decode("hostFocusElsewhere"), Decision::hostFocusElsewhere);
    EXPECT_EQ(WorkspaceKeyboardGate::decode("otherWindowFocused"), Decision::otherWindowFocused);
    // Case counts, and an unknown word gives no decision instead of a default one.
    EXPECT_EQ(WorkspaceKeyboardGate::decode("HostFocusElsewhere"), std::nullopt);
    EXPECT_EQ(WorkspaceKeyboardGate::decode(""), std::nullopt);
}

}  // namespace
}  // namespace velkora
