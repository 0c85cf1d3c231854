#pragma once
// A whole workspace layout: the split tree of panes, every tile by ID, the tile shown maximized and the
// floating windows (first drawn first). Every edit returns a new layout and gives back an equal layout
// when its preconditions fail, so a caller detects a no-op by comparing. At most 9 tiles enter through
// `adding` and `floatingTile`.
#include <map>
#include <optional>
#include <string>
#include <vector>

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
    // The tile shows its tab at `index` (its views kept); unchanged without that tile or tab.
    WorkspaceLayout showingTab(const std::string& id, size_t index) const;
    // Tiles without a source that are not marked emptied leave; every empty slot goes (one empty slot
    // remains when nothing else does).
    WorkspaceLayout droppingEmptyTiles() const;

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
};

}  // namespace velkora
