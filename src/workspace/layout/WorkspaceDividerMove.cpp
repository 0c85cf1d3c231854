#include "workspace/layout/WorkspaceDividerMove.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

WorkspaceNode moved(const WorkspaceNode& node, const std::vector<int>& path, size_t depth,
                    const WorkspaceDivider& divider, const WorkspaceRect& frame, double width, double height,
                    double shift) {
    if (!node.isSplit) return node;
    if (depth < path.size()) {
        const int child = path[depth];
        if (child < 0 || size_t(child) >= node.children.size()) return node;
        const auto frames = workspaceChildFrames(node.axis, node.ratios, std::nullopt, frame);
        if (size_t(child) >= frames.size()) return node;
        WorkspaceNode out = node;
        out.children[size_t(child)] =
            moved(node.children[size_t(child)], path, depth + 1, divider, frames[size_t(child)], width, height, shift);
        return out;
    }
    const size_t i = size_t(std::max(divider.index, 0));
    if (node.axis != divider.axis || divider.index < 0 || i + 1 >= node.ratios.size() || i + 1 >= node.children.size())
        return node;
    const bool sideways = node.axis == WorkspaceAxis::horizontal;
    const double unit = sideways ? frame.width : frame.height;
    const double points = unit * (sideways ? width : height);
    if (!(points > 0) || !(unit > 0)) return node;
    const double minA = node.children[i].minimumExtent(node.axis);
    const double minB = node.children[i + 1].minimumExtent(node.axis);
    const double pair = node.ratios[i] + node.ratios[i + 1];
    const double lo = minA / points;
    const double hi = pair - minB / points;
    const double want = std::max(lo, node.ratios[i] + shift / unit);
    WorkspaceNode out = node;
    out.ratios[i] = hi < lo ? pair / 2 : std::min(hi, want);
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

}  // namespace velkora
