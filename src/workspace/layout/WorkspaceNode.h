#pragma once
// The split tree of a workspace: slots holding at most one tile ID, and splits dividing their rectangle
// among their children along one axis in proportion to ratios. Every operation returns a new tree and
// gives back an equal tree when its preconditions fail, so a caller detects a no-op by comparing.
// Equality is exact and structural (ratios compared exactly).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WireEnum.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"

namespace velkora {

enum class WorkspaceEdge { left, right, top, bottom };

template <>
struct WireEnumTraits<WorkspaceEdge> {
    static constexpr std::array<std::string_view, 4> raw{"left", "right", "top", "bottom"};
};

struct WorkspaceNode {
    // A slot when children and ratios are both unused (isSplit false); a split otherwise.
    bool isSplit = false;
    std::optional<std::string> tile;  // a slot's ID; absent for an empty slot
    WorkspaceAxis axis = WorkspaceAxis::horizontal;
    std::vector<WorkspaceNode> children;
    std::vector<double> ratios;

    static WorkspaceNode slot(std::optional<std::string> id = std::nullopt);
    static WorkspaceNode split(WorkspaceAxis axis, std::vector<WorkspaceNode> children, std::vector<double> ratios);

    bool operator==(const WorkspaceNode& other) const;

    // Slot indexes count every slot, empty ones included, depth first and left to right, from 0.
    std::vector<std::string> tileIDs() const;
    int slotCount() const;
    // The outer optional is "found"; the inner one is the slot's ID.
    std::optional<std::optional<std::string>> slotTile(int index) const;
    WorkspaceNode settingSlot(int index, std::optional<std::string> id) const;
    WorkspaceNode splittingSlot(int index, WorkspaceEdge edge, std::optional<std::string> id) const;

    WorkspaceNode mapSlots(const std::function<std::optional<std::string>(const std::optional<std::string>&)>& transform) const;
    WorkspaceNode replacingTile(const std::string& old, std::optional<std::string> replacement) const;
    WorkspaceNode emptyingTile(const std::string& id) const;
    WorkspaceNode swappingTiles(const std::string& a, const std::string& b) const;
    WorkspaceNode removingTile(const std::string& id) const;

    // Drops empty slots; none when nothing is left.
    std::optional<WorkspaceNode> pruned() const;
    // Flattens splits nested in a split of the same axis and renormalises ratios to sum to 1.
    WorkspaceNode compacted() const;
    bool matches(const WorkspaceNode& other, double tolerance) const;

    // Smallest size in points along the axis: a pane is at least 120 wide and 90 high.
    double minimumExtent(WorkspaceAxis along) const;
    // Raises children below their minimum at the canvas size, taking the shortfall from their siblings.
    WorkspaceNode enforcingMinimums(const WorkspaceRect& frame, double canvasWidth, double canvasHeight) const;
};

inline constexpr double kWorkspacePaneMinimumWidth = 120;
inline constexpr double kWorkspacePaneMinimumHeight = 90;

}  // namespace velkora
