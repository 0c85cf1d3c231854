/*
 * Works out wording, colours and rectangles for a drag from the arguments alone, with no state
 * kept between calls. The label and key functions branch on which kind of target the drop has,
 * while the zone looks depend on whether the pointer is over them. The rectangle functions convert
 * to workspace points, leave the avoiding of obstacles to the layout's placement code, and convert
 * the answer back for drawing.
 */
#include "views/workspace/drop/DropOverlayLook.h"

#include <algorithm>
#include <sstream>

#include "foundation/Overloaded.h"

#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/client/faces/WorkspaceDropSource.h"
#include "workspace/layout/WorkspaceChromePlacement.h"

namespace velkora {

namespace {

const QColor kBlackZone = QColor::fromRgbF(0, 0, 0, 0.62f);
const QColor kGreyOver = QColor::fromRgbF(0.42f, 0.42f, 0.42f, 0.92f);
const QColor kRedOver = QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.85f);
const QColor kRemoveZone = QColor::fromRgbF(0.35f, 0.06f, 0.06f, 0.72f);

}  // namespace

// The checks run in order of precedence, so a zone hides the target beneath it and cancel wins
// over the others. With `overRemove`, `floating` and a target all set, the key is "remove".
std::string dropKey(bool dragging, bool overCancel, bool overRemove, bool overFloat, bool floating,
                    const std::optional<WorkspaceWindowDrop>& target) {
    if (!dragging) return "";
    if (overCancel) return "cancel";
    if (overRemove) return "remove";
    if (overFloat) return "float";
    if (floating) return "floating";
    if (!target) return "";
    std::ostringstream key;
    // Seventeen significant digits tell any two different doubles apart. At the default six,
    // previews at 0.33333331 and 0.33333334 would give the same key.
    key.precision(17);
    std::visit(Overloaded{
                   [&](const WorkspaceWindowDrop::Replace& d) { key << "replace " << d.tile; },
                   [&](const WorkspaceWindowDrop::Tab& d) { key << "tab " << d.tile; },
                   [&](const WorkspaceWindowDrop::Split& d) { key << "split " << d.index << ' ' << int(d.edge); },
                   [&](const WorkspaceWindowDrop::EmptySlot& d) { key << "empty " << d.index; },
               },
               target->value);
    // The preview is part of the key because one target can change its area. A tab drop on tile
    // "a" over the right half reads "tab a 0.5 0 0.5 1".
    const WorkspaceRect preview = target->preview();
    key << ' ' << preview.x << ' ' << preview.y << ' ' << preview.width << ' ' << preview.height;
    return key.str();
}

std::string dropTargetLabel(const WorkspaceWindowDrop& target, const WorkspaceDrag::Item& item,
                            const WorkspaceLayout& layout, bool windowMode) {
    const auto* pane = std::get_if<WorkspaceDrag::Pane>(&item);
    if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&target.value)) {
        auto tile = layout.tiles.find(replace->tile);
        // An emptied tile with no source has nothing to swap or replace, so this comes before the
        // wording for panes.
        if (tile != layout.tiles.end() && tile->second.emptied && !tile->second.source) return "Show Here";
        if (pane) return "Swap";
        if (windowMode) return "Replace";
        return replace->tile == WorkspaceDropSource::kDesktopTile ? "Show in Window Mode" : "Show Instead of Desktop";
    }
    // A tab moves only within its own tile. A pane dragged without a tab, with a negative tab
    // index or from another tile is added instead.
    if (auto* tab = std::get_if<WorkspaceWindowDrop::Tab>(&target.value))
        return pane && pane->tab && *pane->tab >= 0 && pane->tile == tab->tile ? "Move Tab Here" : "Add as Tab";
    if (std::holds_alternative<WorkspaceWindowDrop::Split>(target.value)) return "Add as New Pane";
    return "Show Here";
}

// Red marks cancel only while it stands alone; beside other zones it turns grey.
DropZoneLook cancelZoneLook(bool over, bool others) {
    if (over) return {"Release to Cancel", others ? kGreyOver : kRedOver, 0.9};
    return {others ? "Cancel" : "Drop Here to Cancel", kBlackZone, 0.35};
}

DropZoneLook floatZoneLook(bool over) {
    if (over) return {"Release to Float", kGreyOver, 0.9};
    return {"Float", kBlackZone, 0.35};
}

DropZoneLook removeZoneLook(bool over, bool draggingFloat) {
    if (over) return {"Release to Remove", kRedOver, 0.9};
    return {draggingFloat ? "Remove from This Device" : "Remove from Layout", kRemoveZone, 0.35};
}

QRectF visibleRect(const QRectF& picture, const std::optional<QRectF>& safeArea) {
    if (!safeArea) return picture;
    const QRectF both = picture.intersected(*safeArea);
    // Rectangles that merely touch have an empty intersection and count as not overlapping.
    return both.isEmpty() ? picture : both;
}

QRectF zoneBarRect(const QRectF& picture, const QRectF& visible, QSizeF bar, const std::vector<QRectF>& controls) {
    return viewRect(placePanelAvoiding(workspacePoints(visible), workspacePoints(controls), bar.width(), bar.height(),
                                       picture.bottom() - 64, workspacePoints(picture)));
}

QRectF placementChipRect(const QRectF& picture, const QRectF& visible, QSizeF chip, const std::vector<QRectF>& titles) {
    // The lower of two limits wins: with both tops at 0 the chip starts at 19, with the visible
    // top at 40 it starts at 48.
    const double top = std::max(picture.top() + 19, visible.top() + 8);
    return viewRect(placeBarAvoiding(workspacePoints(titles), chip.width(), chip.height(), workspacePoints(visible), top));
}

}  // namespace velkora
