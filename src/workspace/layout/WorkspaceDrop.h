#pragma once
// Where a dragged window, app or tile lands in a layout: on a pane (replacing what it shows or joining it
// as a tab), on one side of a slot that is then split, or in an empty slot, each with the rectangle a
// drop overlay previews (unit canvas coordinates). The cases are kept apart: two drops are equal only
// when they are the same case with equal payloads. `dropTarget` is the geometric part: the slot under
// the pointer and whether the pointer sits in one of its edge zones with room to split there.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceNode.h"

namespace velkora {

struct WorkspaceWindowDrop {
    struct Replace {
        std::string tile;
        WorkspaceRect preview;
        bool operator==(const Replace&) const = default;
    };
    struct Tab {
        std::string tile;
        WorkspaceRect preview;
        bool operator==(const Tab&) const = default;
    };
    struct Split {
        int index = 0;
        WorkspaceEdge edge = WorkspaceEdge::right;
        WorkspaceRect preview;
        bool operator==(const Split&) const = default;
    };
    struct EmptySlot {
        int index = 0;
        WorkspaceRect preview;
        bool operator==(const EmptySlot&) const = default;
    };
    std::variant<Replace, Tab, Split, EmptySlot> value;
    bool operator==(const WorkspaceWindowDrop&) const = default;

    WorkspaceRect preview() const;
    // The pane the drop names (replace and tab), none for the slot cases.
    std::optional<std::string> tile() const;
    // One line naming the case and every value, for logs and for telling targets apart.
    std::string description() const;
};

// The result of the geometric test: the pointer is over slot `index` (away from any usable edge zone),
// or in the edge zone of that slot that may be split, with the half the new pane would take.
struct WorkspaceSlotDrop {
    struct Pane {
        int index = 0;
        WorkspaceRect frame;
        bool operator==(const Pane&) const = default;
    };
    std::variant<Pane, WorkspaceWindowDrop::Split> value;
    bool operator==(const WorkspaceSlotDrop&) const = default;
};

// Over the slot rectangles in tree order. Edge zones lie below 0.22 and above 0.78 of the slot (strict);
// in a corner the slot's longer side in points decides (a wide or square slot splits side by side); a
// split needs each half at least 120 x 90 points. None on the hinge band or outside every slot.
std::optional<WorkspaceSlotDrop> dropTarget(const std::vector<WorkspaceRect>& slots, const std::optional<WorkspaceHinge>& hinge,
                                            bool splitAllowed, WorkspacePoint point, double canvasWidth,
                                            double canvasHeight);

}  // namespace velkora
