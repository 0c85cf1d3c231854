// Zooming a pane of Window view from this computer: Control and the wheel over a window's pane zoom it
// about the pointer, previewed here at once; the gesture's zoom becomes the pane's once it ends (one undo
// step, carried by the request), the preview staying until the sender reports a frame drawn with it; a
// gesture the session drops changes nothing; and what is not a window's or display's pane is left to the
// sender.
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

// The view number of the last request that carried a zoom for `tile`; none when none did.
std::optional<int64_t> zoomRequestView(const DragWorkspace& f, const std::string& tile) {
    std::optional<int64_t> view;
    for (const auto& message : f.sent)
        if (message.value("type", "") == "workspaceRequest")
            for (const auto& entry : message["tiles"])
                if (entry.value("id", "") == tile && entry.contains("zoom")) view = entry.value("view", int64_t(-1));
    return view;
}

// Three notches a quarter of the way across the left pane of two, one frame apart.
void zoomLeftPane(DragWorkspace& f) {
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), {listedWindow(1), listedWindow(2)});
    for (int notch = 0; notch < 3; ++notch) {
        EXPECT_TRUE(f.model.zoomPaneAt({0.125, 0.5}, 1.1));
        f.main.advance(16ms);
    }
}

TEST(WorkspacePaneZoom, AGesturesStepsArePreviewedAtOnceAndItsZoomIsThePanesOnceItEnds) {
    DragWorkspace f;
    const size_t steps = f.model.history().past.size();
    zoomLeftPane(f);
    EXPECT_EQ(f.model.zoomingTile(), "w1");
    // The pane's picture is drawn grown about the pointer, within the left half, before the sender knows.
    auto preview = f.model.zoomPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->tile, "w1");
    EXPECT_EQ(preview->pane, (WorkspaceRect{0, 0, 0.5, 1}));
    EXPECT_NEAR(preview->scaleX, 1.331, 1e-9);
    EXPECT_NEAR(preview->scaleY, 1.331, 1e-9);
    const WorkspacePoint pointer = preview->map({0.125, 0.5});
    EXPECT_NEAR(pointer.x, 0.125, 1e-9);
    EXPECT_NEAR(pointer.y, 0.5, 1e-9);
    f.main.advance(100ms);
    EXPECT_FALSE(zoomOf(f, "w1")) << "the layout changes once, when the gesture ends";
    EXPECT_FALSE(zoomRequestView(f, "w1"));

    f.main.advance(PaneZoomGesture::kQuiet);
    EXPECT_FALSE(f.model.zoomingTile());
    const auto zoom = zoomOf(f, "w1");
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(zoom->scale, 1.331, 1e-9);
    EXPECT_LT(zoom->centerX, 0.5) << "the picture grew about a point left of the middle";
    EXPECT_FALSE(zoomOf(f, "w2"));
    EXPECT_EQ(f.model.history().past.size(), steps + 1) << "one undo step";
    const auto view = zoomRequestView(f, "w1");
    ASSERT_TRUE(view) << "the request carries the zoom";
    // The picture still is the sender's unzoomed one: the preview stays, the same as before the end.
    EXPECT_EQ(f.model.zoomPreview(), preview);
    // A frame of an earlier view of the pane, and one of another pane, change nothing.
    f.post({WorkspaceEvent::View{{{"w1", *view - 1}, {"w2", *view + 5}}}});
    f.main.advance(PaneZoomGesture::kFrameSettle * 2);
    EXPECT_TRUE(f.model.zoomPreview());
    // The sender drew the zoom: its frame has a moment to come, then the picture is the sender's again.
    f.post({WorkspaceEvent::View{{{"w1", *view}}}});
    EXPECT_TRUE(f.model.zoomPreview());
    f.main.advance(PaneZoomGesture::kFrameSettle);
    EXPECT_FALSE(f.model.zoomPreview());

    f.model.undoLayout();
    EXPECT_FALSE(zoomOf(f, "w1"));
}

TEST(WorkspacePaneZoom, APreviewTheSenderNeverReportsDrawnGoesAfterItsHold) {
    DragWorkspace f;
    zoomLeftPane(f);
    f.main.advance(PaneZoomGesture::kQuiet);
    ASSERT_TRUE(zoomOf(f, "w1"));
    // The gesture ended up to a frame before this.
    f.main.advance(PaneZoomGesture::kHold - 50ms);
    EXPECT_TRUE(f.model.zoomPreview());
    f.main.advance(50ms);
    EXPECT_FALSE(f.model.zoomPreview());
    EXPECT_TRUE(zoomOf(f, "w1")) << "the zoom stays the pane's";
}

TEST(WorkspacePaneZoom, APinchLetGoMakesItsZoomThePanesAtOnce) {
    DragWorkspace f;
    zoomLeftPane(f);
    f.model.endPaneZoom();
    EXPECT_FALSE(f.model.zoomingTile());
    const auto zoom = zoomOf(f, "w1");
    ASSERT_TRUE(zoom);
    EXPECT_NEAR(zoom->scale, 1.331, 1e-9);
    EXPECT_TRUE(f.model.zoomPreview()) << "until the sender draws it";
}

TEST(WorkspacePaneZoom, AGestureTheSessionDropsLeavesThePaneAsItWas) {
    struct Case {
        const char* name;
        WorkspaceEvent event;
    };
    WorkspaceStateMessage closed;
    closed.gone = {{1, 7}};
    const Case cases[] = {
        {"the pane's window closed on the sender", {WorkspaceEvent::State{closed}}},
        {"the sender locked", {WorkspaceEvent::SenderLock{true}}},
        {"the connection ended", {WorkspaceEvent::Disconnected{}}},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        zoomLeftPane(f);
        ASSERT_TRUE(f.model.zoomPreview()) << c.name;
        f.post(c.event);
        EXPECT_FALSE(f.model.zoomPreview()) << c.name;
        EXPECT_FALSE(f.model.zoomingTile()) << c.name;
        f.main.advance(PaneZoomGesture::kQuiet * 2);
        const auto tile = f.model.layout().tiles.find("w1");
        EXPECT_TRUE(tile == f.model.layout().tiles.end() || !tile->second.zoom) << c.name;
    }
}

TEST(WorkspacePaneZoom, TheFloatsAboveAZoomedPaneAreLeftOutOfItsPreview) {
    DragWorkspace f;
    const WorkspaceRect floatFrame{0.3, 0.3, 0.4, 0.4};
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}).floatingTile(paneOf("f1", {3}), floatFrame),
            {listedWindow(1), listedWindow(2), listedWindow(3)});
    const WorkspaceArrangement arranged = arrangeWorkspace(f.model.arranged(), std::nullopt, DragWorkspace::kWidth, DragWorkspace::kHeight);
    ASSERT_TRUE(arranged.frames.count("f1"));
    ASSERT_TRUE(f.model.zoomPaneAt({0.125, 0.5}, 1.1));
    auto preview = f.model.zoomPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->covered, std::vector<WorkspaceRect>{arranged.frames.at("f1")});
    // The float itself has nothing above it.
    f.main.advance(PaneZoomGesture::kQuiet + PaneZoomGesture::kHold);
    const WorkspaceRect& shown = arranged.frames.at("f1");
    ASSERT_TRUE(f.model.zoomPaneAt({shown.x + shown.width / 2, shown.y + shown.height / 2}, 1.1));
    preview = f.model.zoomPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->tile, "f1");
    EXPECT_TRUE(preview->covered.empty());
}

TEST(WorkspacePaneZoom, WhatIsNoWindowsPaneIsLeftToTheSender) {
    DragWorkspace f;
    // The overview of the sender's displays keeps a camera of its own.
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {0x8000'0000u})}), {listedWindow(1)});
    EXPECT_FALSE(f.model.zoomPaneAt({0.75, 0.5}, 1.1)) << "the overview pane";
    EXPECT_FALSE(zoomOf(f, "w2"));
    EXPECT_FALSE(f.model.zoomPreview());
    f.post({WorkspaceEvent::Mode{false}});
    EXPECT_FALSE(f.model.zoomPaneAt({0.25, 0.5}, 1.1)) << "mirroring";
}

}  // namespace
}  // namespace velkora
