/*
 * Computes new split ratios for a dragged divider and returns changed copies, leaving the input as
 * it was. The tree move descends along the divider's path, carrying the frame of the current node
 * so that shift and minimum sizes can be turned into shares of that split. The longer layout
 * overload makes this move first, then compares which panes have room for their strip before and
 * after, and searches for a smaller share of the shift if a pane would lose it.
 */
#include "workspace/layout/WorkspaceDividerMove.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "workspace/layout/WorkspaceFreeSpace.h"

namespace velkora {

namespace {

// Recurses until depth reaches the end of the path; the node there owns the divider. Nodes off the
// path are copied unchanged, and an index that does not fit returns the node as it is.
WorkspaceNode moved(const WorkspaceNode& node, const std::vector<int>& path, size_t depth,
                    const WorkspaceDivider& divider, const WorkspaceRect& frame, double width, double height,
                    double shift) {
    if (!node.isSplit) return node;
    if (depth < path.size()) {
        const int child = path[depth];
        if (child < 0 || size_t(child) >= node.children.size()) return node;
        // The child's frame is needed because the same shift is a larger share of a smaller split.
        const auto frames = workspaceChildFrames(node.axis, node.ratios, std::nullopt, frame);
        if (size_t(child) >= frames.size()) return node;
        WorkspaceNode out = node;
        out.children[size_t(child)] =
            moved(node.children[size_t(child)], path, depth + 1, divider, frames[size_t(child)], width, height, shift);
        return out;
    }
    const size_t i = size_t(std::max(divider.index, 0));
    // The divider sits between children i and i + 1, so both must exist in the ratios as well as
    // in the children.
    if (node.axis != divider.axis || divider.index < 0 || i + 1 >= node.ratios.size() || i + 1 >= node.children.size())
        return node;
    const bool sideways = node.axis == WorkspaceAxis::horizontal;
    const double unit = sideways ? frame.width : frame.height;
    const double points = unit * (sideways ? width : height);
    // Written as negated comparisons so that NaN is refused too, before the divisions below.
    if (!(points > 0) || !(unit > 0)) return node;
    const double minA = node.children[i].minimumExtent(node.axis);
    const double minB = node.children[i + 1].minimumExtent(node.axis);
    const double pair = node.ratios[i] + node.ratios[i + 1];
    // Bounds for the first child's ratio. In a split 1000 points long with ratios 0.5 and 0.5 and
    // minimums of 120, lo is 0.12 and hi is 0.88, so a shift of 0.5 ends at 0.88 and 0.12.
    const double lo = minA / points;
    const double hi = pair - minB / points;
    // Dividing by unit converts canvas units to a share: in a split half the canvas wide, a shift
    // of 0.1 changes the ratio by 0.2.
    const double want = std::max(lo, node.ratios[i] + shift / unit);
    WorkspaceNode out = node;
    // When the pair is too small for both minimums the bounds cross, and the two children share
    // the space evenly.
    out.ratios[i] = hi < lo ? pair / 2 : std::min(hi, want);
    // Taken as the remainder so that the pair's sum, and with it the other children's extents,
    // does not change.
    out.ratios[i + 1] = pair - out.ratios[i];
    return out;
}

}  // namespace

WorkspaceNode workspaceMovingDivider(const WorkspaceNode& root, const WorkspaceDivider& divider, double width,
                                     double height, double shift) {
    if (!std::isfinite(shift) || !(width > 0) || !(height > 0)) return root;
    return moved(root, divider.path, 0, divider, WorkspaceRect{0, 0, 1, 1}, width, height, shift);
}

WorkspaceLayout workspaceLayoutMovingDivider(const WorkspaceLayout& layout, const WorkspaceDivider& divider,
                                             double width, double height, double shift) {
    WorkspaceLayout out = layout;
    out.root = workspaceMovingDivider(layout.root, divider, width, height, shift);
    return out;
}

namespace {

// The tree panes of the layout with `root` that find no room for their strip.
std::set<std::string> panesWithoutRoom(const WorkspaceLayout& layout, const WorkspaceNode& root,
                                       const std::optional<WorkspaceHinge>& hinge, const std::optional<WorkspaceRect>& clip,
                                       const std::vector<WorkspaceRect>& reserved, double width, double height) {
    WorkspaceLayout trial = layout;
    trial.root = root;
    const WorkspaceArrangement arranged = arrangeWorkspace(trial, hinge, width, height);
    std::set<std::string> without;
    for (const auto& [tile, frame] : arranged.frames) {
        // Floating tiles lie outside the split tree, so they are left out of the comparison.
        if (std::find(arranged.floatOrder.begin(), arranged.floatOrder.end(), tile) != arranged.floatOrder.end()) continue;
        // Arranged frames are in unit coordinates, while clip and reserved are in points.
        const WorkspaceRect pane{frame.x * width, frame.y * height, frame.width * width, frame.height * height};
        if (!workspaceFreeRowAvoiding(clip, reserved, pane)) without.insert(tile);
    }
    return without;
}

}  // namespace

WorkspaceLayout workspaceLayoutMovingDivider(const WorkspaceLayout& layout, const WorkspaceDivider& divider,
                                             const std::optional<WorkspaceHinge>& hinge,
                                             const std::optional<WorkspaceRect>& clip,
                                             const std::vector<WorkspaceRect>& reserved, double width, double height,
                                             double shift) {
    WorkspaceLayout out = workspaceLayoutMovingDivider(layout, divider, width, height, shift);
    if (out.root == layout.root || reserved.empty() || !(width > 0) || !(height > 0)) return out;
    const auto before = panesWithoutRoom(layout, layout.root, hinge, clip, reserved, width, height);
    auto keepsRoom = [&](const WorkspaceNode& root) {
        const auto after = panesWithoutRoom(layout, root, hinge, clip, reserved, width, height);
        // Panes without room after the move must be a subset of those without it before. With {a}
        // before, {a} or nothing is accepted and {a, b} is not. std::includes needs sorted ranges,
        // which std::set provides.
        return std::includes(before.begin(), before.end(), after.begin(), after.end());
    };
    if (keepsRoom(out.root)) return out;
    // lo is a share known to keep the room (0 is no move) and hi one known to lose it. If room
    // ends at 0.3, the tries are 0.5 (too far), 0.25 (kept), 0.375 (too far), and so on.
    double lo = 0, hi = 1;
    for (int step = 0; step < 16; ++step) {
        const double m = (lo + hi) / 2;
        // Each trial starts from the original tree, so clamping in one trial does not carry over
        // into the next.
        if (keepsRoom(workspaceMovingDivider(layout.root, divider, width, height, shift * m))) lo = m;
        else hi = m;
    }
    // Uses the last share that passed the test, not the midpoint, which might not keep the room.
    out.root = lo > 0 ? workspaceMovingDivider(layout.root, divider, width, height, shift * lo) : layout.root;
    return out;
}

}  // namespace velkora
