// Zooming a pane of Window view from this computer: Control and the wheel over a window's pane zoom it
// about the pointer, the steps of one gesture make one undo step, the request carries the zoom, and what
// is not a window's or display's pane is left to the sender.
#include <gtest/gtest.h>

#include <chrono>

#include "DragWorkspace.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;

std::optional<WorkspacePaneZoom> zoomOf(const DragWorkspace& f, const std::string& tile) {
    return f.model.layout().tiles.at(tile).zoom;
}

TEST(WorkspacePaneZoom, StepsOfOneGestureZoomAboutThePointerAndUndoAsOne) {
    DragWorkspace f;
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), {listedWindow(1), listedWindow(2)});
    const size_t steps = f.model.history().past.size();
    // Three notches a quarter of the way across the left pane, one frame apart.
    for (int notch = 0; notch < 3; ++notch) {
        EXPECT_TRUE(f.model.zoomPaneAt({0.125, 0.5}, 1.1));
        f.main.advance(16ms);
    }
    const auto zoom = zoomOf(f, "w1");
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(zoom->scale, 1.331, 1e-9);
    EXPECT_LT(zoom->centerX, 0.5) << "the picture grew about a point left of the middle";
    EXPECT_FALSE(zoomOf(f, "w2"));
    EXPECT_EQ(f.model.zoomingTile(), "w1");
    // The request the sender gets carries the zoom.
    f.main.advance(100ms);
    bool carried = false;
    for (const auto& message : f.sent)
        if (message.value("type", "") == "workspaceRequest")
            for (const auto& tile : message["tiles"])
                carried = carried || (tile.value("id", "") == "w1" && tile.contains("zoom"));
    EXPECT_TRUE(carried);
    // Once the steps stop the gesture is over, one undo step in all.
    f.main.advance(PaneZoomGesture::kQuiet);
    EXPECT_FALSE(f.model.zoomingTile());
    EXPECT_EQ(f.model.history().past.size(), steps + 1);
    f.model.undoLayout();
    EXPECT_FALSE(zoomOf(f, "w1"));
}

TEST(WorkspacePaneZoom, WhatIsNoWindowsPaneIsLeftToTheSender) {
    DragWorkspace f;
    // The overview of the sender's displays keeps a camera of its own.
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {0x8000'0000u})}), {listedWindow(1)});
    EXPECT_FALSE(f.model.zoomPaneAt({0.75, 0.5}, 1.1)) << "the overview pane";
    EXPECT_FALSE(zoomOf(f, "w2"));
    f.post({WorkspaceEvent::Mode{false}});
    EXPECT_FALSE(f.model.zoomPaneAt({0.25, 0.5}, 1.1)) << "mirroring";
}

}  // namespace
}  // namespace velkora
