#pragma once
// A pane zoomed from this computer (Control and the wheel, or a pinch) as one gesture: its steps follow
// each other on one pane, and it ends once they stop for a moment, on another pane's first step, or when
// the session's state drops it. While it runs the pane's picture is previewed at the gesture's zoom here;
// when it ends its zoom becomes the pane's through the owner, once, and the preview stays until the sender
// reports a frame drawn with that zoom (and the frame had a moment to arrive), or for `kHold` at most.
// A gesture dropped (abandoned) changes nothing and previews nothing more. Main actor only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceSource.h"
#include "workspace/layout/WorkspaceZoomPreview.h"

namespace velkora {

class PaneZoomGesture {
public:
    // How long the steps may pause before the gesture counts as over.
    static constexpr Duration kQuiet = std::chrono::milliseconds(400);
    // How long a zoom made here is previewed at most while no frame of the sender is known to draw it.
    static constexpr Duration kHold = std::chrono::seconds(2);
    // How long the sender's frame may come after its report that it drew the zoom.
    static constexpr Duration kFrameSettle = std::chrono::milliseconds(100);

    // A pane as the gesture zooms it.
    struct Pane {
        std::string tile;
        WorkspaceSource source;
        WorkspaceRect frame;   // in the canvas's unit coordinates
        WorkspaceSize canvas;  // in points
        // How the picture the pane shows now was drawn, in the canvas's points.
        TileContentTransform drawn;
        // The pane's zoom in the layout meanwhile: its zoom before the gesture, then the gesture's.
        WorkspacePaneZoom layoutZoom;
        // Where the zoom has got to.
        WorkspacePaneZoom zoom;
    };

    struct Link {
        // The gesture's zoom becomes the pane's; answers the view number under which the sender will report
        // a frame drawn with it (none: nothing to wait for).
        std::function<std::optional<int64_t>(const std::string& tile, const WorkspacePaneZoom& zoom)> ended;
        // The preview went by itself: the sender's frame of view `view` came, or (none) its time ran out.
        std::function<void(const std::string& tile, std::optional<int64_t> view)> gone;
    };

    PaneZoomGesture(Scheduler& main, Link link);
    ~PaneZoomGesture();
    PaneZoomGesture(const PaneZoomGesture&) = delete;
    PaneZoomGesture& operator=(const PaneZoomGesture&) = delete;

    // A step to `pane.zoom`: begins the gesture on `pane` (ending one on another pane first), else moves
    // the one under way on, and waits again.
    void step(Pane pane);
    // Ends the gesture under way now, as its pause would.
    void end();
    // Drops the gesture and the preview: nothing is made the pane's.
    void abandon();
    // The sender drew the views `epochs` (tile to view number) into a frame.
    void viewsDrawn(const std::map<std::string, int64_t>& epochs);

    // The pane being zoomed; none between gestures.
    const std::optional<std::string>& tile() const { return tile_; }
    // The gesture under way or the zoom still waiting for the sender's frame; none while neither is.
    const std::optional<Pane>& shown() const { return pane_; }
    // The preview drawn for `shown`; none while nothing is shown.
    std::optional<WorkspaceZoomPreview> preview() const;

private:
    // The wait of `tile`'s zoom ends, the sender having drawn it as view `view` or not.
    void finish(const std::string& tile, std::optional<int64_t> view);
    void clear();

    Scheduler& main_;
    Link link_;
    std::optional<std::string> tile_;
    std::optional<Pane> pane_;
    std::optional<int64_t> awaitedView_;
    Timer quiet_, hold_, settle_;
    std::shared_ptr<PaneZoomGesture*> self_ = std::make_shared<PaneZoomGesture*>(this);
};

}  // namespace velkora
