#pragma once
// A whole workspace layout: the split tree of panes, every tile by ID, the tile shown maximized and the
// floating windows (first drawn first). Every edit returns a new layout and gives back an equal layout
// when its preconditions fail, so a caller detects a no-op by comparing. At most 9 tiles enter through
// `adding` and `floatingTile`.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceDrop.h"
#include "workspace/layout/WorkspaceFloat.h"
#include "workspace/layout/WorkspaceNode.h"
#include "workspace/layout/WorkspaceTile.h"

namespace velkora {

struct WorkspaceLayout {
    static constexpr size_t kMaxTiles = 9;

    WorkspaceNode root = WorkspaceNode::slot();
    std::map<std::string, WorkspaceTile> tiles;
    std::optional<std::string> maximized;
    std::vector<WorkspaceFloat> floats;
    bool operator==(const WorkspaceLayout&) const = default;

    // Each tile ID kept once (the tree first, then the floats in order, their frames clamped), tiles that
    // neither holds dropped, the tree compacted, `maximized` cleared when its tile is gone.
    void normalize();

    // Into the first empty slot, else splitting the last slot on the right (landscape) or at the bottom;
    // `maximized` cleared.
    WorkspaceLayout adding(const WorkspaceTile& tile, bool landscape) const;
    WorkspaceLayout removing(const std::string& id) const;
    WorkspaceLayout maximizing(const std::string& id) const;
    // The tile shows `source` (none: nothing), its tabs kept in step; a changed source loses the zoom.
    WorkspaceLayout settingSource(const std::string& id, const std::optional<WorkspaceSource>& source) const;
    // The tile's zoom, an identity zoom stored as none; unchanged when equal.
    WorkspaceLayout settingZoom(const std::string& id, const std::optional<WorkspacePaneZoom>& zoom) const;
    // The tile shows its tab at `index` (its views kept); unchanged without that tile or tab.
    WorkspaceLayout showingTab(const std::string& id, size_t index) const;
    // Tiles without a source that are not marked emptied leave; every empty slot goes (one empty slot
    // remains when nothing else does).
    WorkspaceLayout droppingEmptyTiles() const&;
    // The same, made in place of a layout that is not needed any more (an edit's result): no copy.
    WorkspaceLayout droppingEmptyTiles() &&;

    // A new tile floating at the frame, in front of the others.
    WorkspaceLayout floatingTile(const WorkspaceTile& tile, const WorkspaceRect& frame) const;
    // A floating tile joins the tree through `adding` (the right edge when `onRight`, else the bottom).
    WorkspaceLayout dockingFloat(const std::string& id, bool onRight) const;
    // A floating tile `floatID` merges into the tree's pane `target` as its shown tab.
    WorkspaceLayout tabbingFloat(const std::string& floatID, const std::string& target) const;

    // Tree tiles depth first, then the floats in order; IDs without a tile are skipped.
    std::vector<std::string> visitOrder() const;
    // The first tile (in visit order) whose tabs, else whose source, show the same content.
    std::optional<std::string> tileHolding(const WorkspaceSource& source) const;
    // The first tile (in visit order) whose tabs, else whose source, show exactly that window ID of the host.
    std::optional<std::string> tileShowing(const std::string& host, uint32_t windowID) const;

    // Drops, tabs and floats of dragged content. Every edit leaves the layout unchanged when its tile,
    // tab or slot is missing.
    //
    // The source becomes the tile's last tab and is shown: a tab of the same content leaves for it, and a
    // tile showing one other source gains its first two tabs. A tile showing nothing just shows it.
    WorkspaceLayout addingTab(const std::string& id, const WorkspaceSource& source) const;
    // The tile loses its tab at `index`; the neighbouring tab is shown when it was the shown one, and a
    // single tab left becomes the tile's plain source.
    WorkspaceLayout removingTab(const std::string& id, int index) const;
    // The tab moves to `to`, clamped to the tab list; unchanged when `from` is out of range or equals it.
    WorkspaceLayout movingTab(const std::string& id, int from, int to) const;
    // The content leaves the tile holding it: its matching tab, or the whole tile when it is the tile's
    // only content.
    WorkspaceLayout removingWindow(const WorkspaceSource& source) const;
    // The two tiles exchange their slots and their places in the float list; nothing else changes.
    WorkspaceLayout swappingTiles(const std::string& a, const std::string& b) const;
    // A tree tile moves to a split of slot `index` on `edge` (`maximized` cleared; unchanged when that slot
    // holds the tile itself), or into the empty slot `index`, leaving its own slot empty in place (a slot
    // holding a tile swaps with it instead); unchanged for a floating or missing tile and for the other
    // drop kinds.
    WorkspaceLayout movingTile(const std::string& id, const WorkspaceWindowDrop& target) const;
    // A new tile splits slot `index` on `edge`, `maximized` cleared; unchanged at 9 tiles, for an ID in
    // use or a missing slot.
    WorkspaceLayout splitting(int index, WorkspaceEdge edge, const WorkspaceTile& tile) const;
    // A new tile fills the empty slot `index`; unchanged unless that slot is empty and the ID is new.
    WorkspaceLayout fillingEmptySlot(int index, const WorkspaceTile& tile) const;
    // A tree tile leaves the tree and floats on top at the frame, untucked; `maximized` cleared for it.
    WorkspaceLayout floatingPane(const std::string& id, const WorkspaceRect& frame) const;
    // Tab `index` of a tree pane floats at the frame as a tile of its own. When that tab is the one
    // shown, the float keeps the pane's ID (and the window's view) and the pane takes `newID`.
    WorkspaceLayout tearingOffTab(const std::string& pane, int index, const std::string& newID,
                                  const WorkspaceRect& frame) const;
    // A float returns into the tree at the drop: on a pane it joins it as a tab (`tabbingFloat`), on a
    // split or an empty slot it takes that place.
    WorkspaceLayout landingFloat(const std::string& id, const WorkspaceWindowDrop& target) const;
    // The float moved to `frame`, keeping its tuck and its place in the stacking order; unchanged when no
    // float holds it or it is there already.
    WorkspaceLayout movingFloat(const std::string& id, const WorkspaceRect& frame) const;
    // The float brought to the front; unchanged when it is there already.
    WorkspaceLayout raisingFloat(const std::string& id) const;
    // A float untucked (at `frame` when given) and brought to the front.
    WorkspaceLayout placingFloat(const std::string& id, const std::optional<WorkspaceRect>& frame) const;
    // The dragged float back at the frame and the place in the float list it had when its drag began
    // (its tuck kept); unchanged when no float holds it.
    WorkspaceLayout restoringFloatMove(const WorkspaceFloatMove& move) const;
    // The float list becomes the given floats whose tile the table holds and the tree does not, with
    // those tiles; unchanged for an empty list.
    WorkspaceLayout mergingFloats(const std::map<std::string, WorkspaceTile>& from,
                                  const std::vector<WorkspaceFloat>& list) const;

    struct WindowOfApp {
        uint32_t window = 0;
        std::string bundleID;
    };
    // Windows that `windows` (the sender's list, in its order) no longer holds move to the first listed
    // window of the same app that the layout does not show yet; one old window maps to one new one
    // wherever it appears, the tree's tiles claiming first, then the floats'.
    WorkspaceLayout rebindingWindows(const std::vector<WindowOfApp>& windows) const;
};

}  // namespace velkora
