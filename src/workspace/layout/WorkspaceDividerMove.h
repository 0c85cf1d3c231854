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

}  // namespace velkora
