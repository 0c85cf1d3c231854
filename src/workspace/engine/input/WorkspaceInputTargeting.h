#pragma once
// Where the device's pointer input goes on this computer in Window mode: the tiles (panes, then floats by
// z), the latest frame of each tiled window on this computer's screen, which tile is active (takes keys
// and moves), which one the pointer hovers, which one holds the pointer from a press until its release,
// where the pointer is on the canvas and where it last was in each pane. Each pointer event comes in as
// canvas fractions and goes out as a `Target`: the tile, its window and the screen point under the
// pointer through the tile's rotation, fit and zoom. A plain value without a lock: the engine keeps it
// under its input lock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/engine/TileAssignments.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {

enum class WorkspacePointerPhase { down = 0, move = 1, up = 2, scroll = 3 };

struct WorkspaceInputTargeting {
    static constexpr size_t kPaneCursorCapacity = 64;

    std::vector<WorkspaceTileAssignment> assignments;  // panes, then floats by z
    WorkspaceSize canvas;
    std::map<uint32_t, WorkspaceRect> windowFrames;     // screen points, by window number
    std::map<uint32_t, WorkspaceRect> contentExtents;   // window-local rect of content larger than the frame
    std::optional<std::string> activeTile, hoveredTile, boundTile;
    WorkspacePoint pointer{0.5, 0.5};                   // canvas fractions
    std::map<std::string, WorkspacePoint> paneCursors;  // "tile|window" to fractions of the source
    std::optional<std::string> pointerKey;
    WorkspaceAutoPanWire autoPan;
    std::map<std::string, WorkspacePaneZoom> followedTiles;  // the zoom before the first follow
    bool followsRelativeInput = true;
    bool operator==(const WorkspaceInputTargeting&) const = default;

    struct Target {
        std::string tileID;
        uint32_t windowID = 0;
        int32_t pid = 0;
        uint64_t assignmentGeneration = 0;
        WorkspacePoint point;    // screen points
        bool activates = false;  // this press made the tile active: its window comes forward
        bool operator==(const Target&) const = default;
    };

    const WorkspaceTileAssignment* assignment(const std::string& tileID) const;
    // The front-most tile holding the canvas point: floats front first, lifted ones skipped, then panes.
    const WorkspaceTileAssignment* assignmentAt(WorkspacePoint point) const;
    std::vector<const WorkspaceTileAssignment*> inputOrder() const;
    std::optional<WorkspaceRect> contentFrame(const WorkspaceTileAssignment& tile) const;
    std::optional<TileContentTransform> contentTransform(const WorkspaceTileAssignment& tile) const;
    // The visible part of a tile, in canvas fractions.
    std::optional<WorkspaceRect> visibleRect(const WorkspaceTileAssignment& tile) const;
    // The screen point under the canvas fractions `point` in `tile`; `clamped` pulls it onto the drawn
    // content first, otherwise a point off the content has none.
    std::optional<WorkspacePoint> screenPoint(const WorkspaceTileAssignment& tile, bool clamped, WorkspacePoint point) const;
    // A point of the window's content (points from its content frame's origin) on the canvas.
    static WorkspacePoint windowToCanvas(const TileContentTransform& transform, WorkspacePoint p);

    void setActiveTile(const std::optional<std::string>& tileID);
    // True when the tile that held the pointer went or changed its assignment generation.
    bool setAssignments(std::vector<WorkspaceTileAssignment> next);
    void setZoom(const std::string& tileID, const WorkspacePaneZoom& zoom);
    void movePointer(double x, double y);
    std::optional<Target> pointerEvent(WorkspacePointerPhase phase, double x, double y);
    // Relative motion in canvas units.
    std::optional<Target> moveRelative(double dx, double dy);
    enum class OverviewAction { press, release, other };
    bool bindOverview(OverviewAction action, const std::string& tileID);
    struct FollowedZoom {
        WorkspacePaneZoom requested, applied;
        bool operator==(const FollowedZoom&) const = default;
    };
    std::map<std::string, FollowedZoom> takeFollowedTiles();

    // Where this computer's pointer and text caret appear on the canvas (screen points in, canvas
    // fractions out), through the same transform that draws each tile.
    struct CursorPlacement {
        WorkspacePoint point;
        WorkspaceSize scale;  // canvas fractions one window point covers
        WorkspaceRotation rotation;
        bool operator==(const CursorPlacement&) const = default;
    };
    // In the given tile only, or in the front-most tile that shows the point.
    std::optional<CursorPlacement> cursorPlacement(const std::optional<std::string>& tileID, WorkspacePoint screen) const;
    // At the device's pointer, in the tile holding it or under it.
    std::optional<CursorPlacement> pointerCursorPlacement() const;
    struct OffPaneCursor {
        WorkspacePoint point;  // where the pane would draw it, outside `visible`
        WorkspaceRect visible;
        bool operator==(const OffPaneCursor&) const = default;
    };
    // A pointer in the active tile's window but outside the part its pane shows.
    std::optional<OffPaneCursor> offPaneCursor(WorkspacePoint screen) const;
    // The caret's rectangle on the canvas: through the active tile when its window is placed, else the
    // front-most tile whose window holds the caret's middle.
    std::optional<WorkspaceRect> caretRect(const WorkspaceRect& screen) const;

private:
    // The canvas point of a screen point in `tile`'s window, when the window holds it; with its visible part.
    std::optional<WorkspacePoint> canvasPointOf(const WorkspaceTileAssignment& tile, WorkspacePoint screen) const;
    bool frontmostAt(const WorkspaceTileAssignment& tile, WorkspacePoint canvasPoint) const;
    std::optional<Target> target(WorkspacePointerPhase phase);
    std::optional<Target> targetAt(const WorkspaceTileAssignment& tile, bool clamped) const;
    const WorkspaceTileAssignment* bound() const;
    void rememberPaneCursor(const WorkspaceTileAssignment& tile);
    void restorePaneCursor(const WorkspaceTileAssignment& tile);
    std::optional<WorkspacePoint> followPan(const WorkspaceTileAssignment& tile, WorkspacePoint candidate);
    static std::string paneKey(const WorkspaceTileAssignment& tile);
    WorkspaceTileAssignment* mutableAssignment(const std::string& tileID);
};

}  // namespace velkora
