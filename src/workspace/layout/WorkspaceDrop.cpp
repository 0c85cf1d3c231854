/*
 * Finds which slot a pointer is over and whether a drop there would split it, and gives uniform
 * access to the kinds of window drop. dropTarget works in unit coordinates for position and
 * converts to points where real size matters, for corners and minimum sizes. Whenever a split is
 * not possible it falls back to the whole slot.
 */
#include "workspace/layout/WorkspaceDrop.h"

#include <algorithm>
#include <charconv>

#include "foundation/Overloaded.h"

namespace velkora {

namespace {

constexpr double kNearEdge = 0.22;
constexpr double kFarEdge = 0.78;

std::string number(double value) {
    // to_chars writes the shortest text that reads back as the same value, independent of locale.
    // It adds no terminator, so the string is built from the range.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "nan";
}

std::string rectText(const WorkspaceRect& r) {
    return "(" + number(r.x) + "," + number(r.y) + "," + number(r.width) + "," + number(r.height) + ")";
}

}  // namespace

WorkspaceRect WorkspaceWindowDrop::preview() const {
    return std::visit([](const auto& drop) { return drop.preview; }, value);
}

std::optional<std::string> WorkspaceWindowDrop::tile() const {
    if (auto* replace = std::get_if<Replace>(&value)) return replace->tile;
    if (auto* tab = std::get_if<Tab>(&value)) return tab->tile;
    return std::nullopt;
}

std::string WorkspaceWindowDrop::description() const {
    // There is no catch-all case, so adding an alternative to the variant fails to compile until
    // it gets a text here.
    return std::visit(Overloaded{
                          [](const Replace& d) { return "replace " + d.tile + " " + rectText(d.preview); },
                          [](const Tab& d) { return "tab " + d.tile + " " + rectText(d.preview); },
                          [](const Split& d) {
                              return "split " + std::to_string(d.index) + " " + std::string(rawValue(d.edge)) + " " +
                                     rectText(d.preview);
                          },
                          [](const EmptySlot& d) { return "emptySlot " + std::to_string(d.index) + " " + rectText(d.preview); },
                      },
                      value);
}

std::optional<WorkspaceSlotDrop> dropTarget(const std::vector<WorkspaceRect>& slots, const std::optional<WorkspaceHinge>& hinge,
                                            bool splitAllowed, WorkspacePoint point, double canvasWidth,
                                            double canvasHeight) {
    // Tested before the slots, so the hinge wins where it overlaps one.
    if (hinge && hinge->rect.contains(point)) return std::nullopt;
    // The first match wins, so the order of slots decides when two of them contain the point.
    auto found = std::find_if(slots.begin(), slots.end(), [&](const WorkspaceRect& r) { return r.contains(point); });
    if (found == slots.end()) return std::nullopt;
    const int index = int(found - slots.begin());
    const WorkspaceRect slot = *found;
    const WorkspaceSlotDrop pane{WorkspaceSlotDrop::Pane{index, slot}};
    if (!splitAllowed) return pane;
    // Position within the slot from 0 to 1; the lower bound avoids dividing by zero for a slot
    // without extent.
    const double fx = (point.x - slot.x) / std::max(slot.width, 1e-12);
    const double fy = (point.y - slot.y) / std::max(slot.height, 1e-12);
    const double w = slot.width * canvasWidth, h = slot.height * canvasHeight;
    std::optional<WorkspaceEdge> across, along;
    if (fx < kNearEdge) across = WorkspaceEdge::left;
    else if (fx > kFarEdge) across = WorkspaceEdge::right;
    if (fy < kNearEdge) along = WorkspaceEdge::top;
    else if (fy > kFarEdge) along = WorkspaceEdge::bottom;
    std::optional<WorkspaceEdge> edge;
    // In a corner both zones apply. A slot of 500 by 800 points picks top or bottom there, one of
    // 800 by 500 picks left or right.
    if (across && along) edge = w >= h ? across : along;
    else edge = across ? across : along;
    if (!edge) return pane;
    const bool sideways = *edge == WorkspaceEdge::left || *edge == WorkspaceEdge::right;
    // Only the split dimension is halved. With a minimum width of 120 points, a slot 200 wide
    // would give halves of 100, so a side drop covers the whole pane instead. The other edge of a
    // corner is not tried.
    const bool roomy = sideways ? (w / 2 >= kWorkspacePaneMinimumWidth && h >= kWorkspacePaneMinimumHeight)
                                : (w >= kWorkspacePaneMinimumWidth && h / 2 >= kWorkspacePaneMinimumHeight);
    if (!roomy) return pane;
    // The preview is the half on the pointer's side: a slot at x 0.5 with width 0.5 gives x 0.75
    // and width 0.25 for the right edge.
    WorkspaceRect half = slot;
    switch (*edge) {
        case WorkspaceEdge::left: half.width = slot.width / 2; break;
        case WorkspaceEdge::right:
            half.x = slot.x + slot.width / 2;
            half.width = slot.width / 2;
            break;
        case WorkspaceEdge::top: half.height = slot.height / 2; break;
        case WorkspaceEdge::bottom:
            half.y = slot.y + slot.height / 2;
            half.height = slot.height / 2;
            break;
    }
    return WorkspaceSlotDrop{WorkspaceWindowDrop::Split{index, *edge, half}};
}

}  // namespace velkora
