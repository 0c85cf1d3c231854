#pragma once
// What the drop overlay shows for the drag under way, as plain values: the label of the target it would
// land on, the title and colours of each drop zone, the key that names the current target, and where the
// picture, the zone bar and the placement chip sit. No widgets; the overlay draws from these.
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

// The operation a drop on the target performs, in the words of the highlight's badge.
std::string dropTargetLabel(const WorkspaceWindowDrop& target, const WorkspaceDrag::Item& item,
                            const WorkspaceLayout& layout, bool windowMode);

// Names the drop the pointer would make now, so that any change of target or preview changes it: "" with
// no drag or nothing under the pointer, "cancel", "remove" or "float" over a zone, "floating" for a drag
// that floats, else the target's case and values.
std::string dropKey(bool dragging, bool overCancel, bool overRemove, bool overFloat, bool floating,
                    const std::optional<WorkspaceWindowDrop>& target);

struct DropZoneLook {
    std::string title;
    QColor fill;
    double borderOpacity = 0;
    bool operator==(const DropZoneLook&) const = default;
};
// `others`: the float or the remove zone shows beside the cancel zone.
DropZoneLook cancelZoneLook(bool over, bool others);
DropZoneLook floatZoneLook(bool over);
DropZoneLook removeZoneLook(bool over, bool draggingFloat);

// The picture clipped to the safe area, unless they do not overlap.
QRectF visibleRect(const QRectF& picture, const std::optional<QRectF>& safeArea);
// The zone bar of that size: centred across the visible rect, its centre 64 points above the picture's
// bottom, kept 8 points above the visible rect's bottom, no wider than the visible rect, and lifted clear
// of `controls` (the host's own over the picture).
QRectF zoneBarRect(const QRectF& picture, const QRectF& visible, QSizeF bar, const std::vector<QRectF>& controls);
// The placement chip of that size, centred across the visible rect below the picture's top, moved beside
// or below the panes' titles it would cover.
QRectF placementChipRect(const QRectF& picture, const QRectF& visible, QSizeF chip, const std::vector<QRectF>& titles);

}  // namespace velkora
