#pragma once
// Moving a divider of the split tree: the two children beside it trade extent by a shift in unit canvas
// coordinates, each kept at its minimum size in points; the other ratios and their sum stay as they were.
// A divider that does not match the tree, a canvas without area or a shift that is not finite leaves the
// tree as it is.
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

WorkspaceNode workspaceMovingDivider(const WorkspaceNode& root, const WorkspaceDivider& divider, double width,
                                     double height, double shift);
// The layout with its tree's divider moved; tiles, the maximized tile and the floats stay.
WorkspaceLayout workspaceLayoutMovingDivider(const WorkspaceLayout& layout, const WorkspaceDivider& divider,
                                             double width, double height, double shift);
// The same move, held back so that it leaves no tree pane without room for its title strip that had room
// before: room is a strip the free-space search finds in the pane (within `clip`, in points) clear of the
// `reserved` rectangles (points). When the whole move would take a pane's room away, the largest share of
// it that keeps the room (found by 16 halvings) is made, possibly none. With nothing reserved, or on a
// canvas without area, the whole move is made.
WorkspaceLayout workspaceLayoutMovingDivider(const WorkspaceLayout& layout, const WorkspaceDivider& divider,
                                             const std::optional<WorkspaceHinge>& hinge,
                                             const std::optional<WorkspaceRect>& clip,
                                             const std::vector<WorkspaceRect>& reserved, double width, double height,
                                             double shift);

}  // namespace velkora
