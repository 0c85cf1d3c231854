#pragma once
// A layout turned into geometry on the unit canvas: the frame of every shown tile, the frame of every slot
// in tree order, the dividers between panes and the stacking order of the untucked floats. A hinge band
// keeps a pane boundary on itself. Sizes in points are passed where a rule is stated in points.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

struct WorkspaceDivider {
    std::vector<int> path;  // child indexes from the root to the split
    int index = 0;          // between child `index` and `index` + 1
    WorkspaceAxis axis = WorkspaceAxis::horizontal;
    WorkspaceRect hitRect;  // 24 points thick across the gap
    bool operator==(const WorkspaceDivider&) const = default;
};

struct WorkspaceArrangement {
    std::map<std::string, WorkspaceRect> frames;  // tree tiles and untucked floats
    std::vector<WorkspaceRect> slotFrames;        // every slot, empty ones included, depth first
    std::vector<WorkspaceDivider> dividers;
    std::vector<std::string> floatOrder;  // untucked floats, later ones on top

    // The topmost float holding the point, else any other framed tile holding it.
    std::optional<std::string> tileAt(WorkspacePoint point) const;
};

// One rectangle per child of a split of `frame` with these ratios; the last child ends at the far edge,
// and a hinge running across the split pulls the nearest inner boundary onto itself.
std::vector<WorkspaceRect> workspaceChildFrames(WorkspaceAxis axis, const std::vector<double>& ratios,
                                                const std::optional<WorkspaceHinge>& hinge, const WorkspaceRect& frame);
// The larger part of the canvas beside the hinge (the left or top one on a tie).
WorkspaceRect workspaceHingeLargerSide(const WorkspaceHinge& hinge);

WorkspaceArrangement arrangeWorkspace(const WorkspaceLayout& layout, const std::optional<WorkspaceHinge>& hinge,
                                      double width, double height);

// The strip along the top of each tiled pane that its labels, tab row and app menu bar take, and the edge
// along its other sides that the focused pane's outline takes, in points.
inline constexpr double kPaneStripHeight = 36;
inline constexpr double kPaneEdgeWidth = 2;
// Where each tile's picture is drawn: a tiled pane's frame less its strip and its edges, so that the
// chrome there covers nothing of the window (a pane too small for them keeps its whole frame); a float's
// own frame. `frames` are those `arrangeWorkspace` gives `layout` on a canvas `width` x `height` points.
std::map<std::string, WorkspaceRect> workspacePictureFrames(const std::map<std::string, WorkspaceRect>& frames,
                                                            const WorkspaceLayout& layout, double width, double height);

// The ready-made pane arrangements, in the order they are offered.
enum class WorkspacePreset {
    single,
    sideBySide,
    stacked,
    primaryPlusTwo,
    threeColumns,
    threeRows,
    grid2x2,
    grid3x2,
    grid2x3,
    grid3x3,
    primaryPlusFour,
};

int workspacePresetPaneCount(WorkspacePreset preset);
// The preset's tree, its slots taking IDs from the front of `ids` (which keeps the ones not used).
WorkspaceNode workspacePresetTree(std::vector<std::string>& ids, WorkspacePreset preset);
// The default shape for `count` tiles on a landscape (width at least height) or portrait canvas.
WorkspacePreset workspacePresetForTileCount(int count, bool landscape);
// A fresh layout of the preset's shape holding the first tiles of the list.
WorkspaceLayout workspaceLayoutApplyingPreset(WorkspacePreset preset, const std::vector<WorkspaceTile>& tiles);
struct WorkspaceReshaping {
    WorkspaceLayout layout;
    std::vector<std::string> removed;  // tree tiles the preset had no pane for, in tree order
};
// The layout in the preset's shape: its first tree tiles fill the panes, the rest leave; floats stay.
WorkspaceReshaping workspaceLayoutReshaping(const WorkspaceLayout& layout, WorkspacePreset preset);
// The most tiles (1 to 9) whose default shape gives every pane at least 119.5 x 89.5 points.
int workspaceMaxTileCount(const std::optional<WorkspaceHinge>& hinge, double width, double height);

struct WorkspaceFitting {
    WorkspaceLayout layout;
    std::vector<std::string> leftOut;  // tree tiles that did not fit, in tree order
};
// The layout fitted to a W x H point canvas: with more tree tiles than fit, the first that fit stay
// (`keep`, when among the others, takes the last place) in the default shape for their count; panes
// that merely got too small are widened or reshaped; floats are refitted (tucked on the right unless
// `floatsMayStayFree`).
WorkspaceFitting fitWorkspaceLayout(const WorkspaceLayout& layout, const std::optional<WorkspaceHinge>& hinge,
                                    const std::optional<std::string>& keep, bool floatsMayStayFree, double width,
                                    double height);

}  // namespace velkora
