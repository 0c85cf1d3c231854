#pragma once
// Drawn over the workspace picture while something is dragged across it: the area the drop would take
// with a badge naming the operation, the dashed frame of a floating drop, the chip naming the placement,
// and the bar of drop zones (cancel, and float and remove where they apply) near the picture's bottom.
// It takes no input. The zones' frames go to the model in window coordinates while a drag runs, and as
// zero frames when it ends; the picture's frame goes with them (outside Window view, the desktop picture's). Redrawn on every change of the model.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "views/receiver/ReceiverWindowLayer.h"
#include "views/workspace/drop/DropOverlayLook.h"
#include "views/workspace/drop/WorkspacePlacementRing.h"

namespace velkora {

class WorkspaceDropSource;

class WorkspaceDropOverlay final : public ReceiverWindowLayer {
public:
    WorkspaceDropOverlay(QWidget* parent, std::shared_ptr<WorkspaceDropSource> model);
    ~WorkspaceDropOverlay() override;

    // What is drawn now (overlay coordinates), for reading back.
    struct Shown {
        std::optional<std::string> targetLabel;
        std::optional<QRectF> target;
        std::optional<QRectF> floatPreview;
        std::optional<std::string> chip;
        // The one-time line under the chip on circling, for the first drag that may float.
        std::optional<std::string> tip;
        // The placement ring's centre while the circle gesture shows progress.
        std::optional<QPointF> ring;
        struct Zone {
            DropZoneLook look;
            QRectF frame;
            bool over = false;
        };
        std::vector<Zone> zones;
    };
    const Shown& shown() const { return shown_; }
    const WorkspacePlacementRing& ring() const { return ring_; }
    // The drop the pointer would make, named (see `dropKey`), as last drawn.
    const std::string& lastKey() const { return lastKey_; }
    // The picture's rectangle in the overlay.
    QRectF picture() const;
    // The host's own controls over the picture, in the overlay's coordinates; the zone bar keeps clear of
    // them. None by default.
    std::function<std::vector<QRectF>()> hostControls;
    // Where the other computer's desktop is drawn outside Window view, in the overlay's coordinates; drops
    // there are drawn on it and its frame goes to the model. None: the canvas's picture stands for it.
    std::function<QRectF()> desktopPicture;
    // The person asked for less motion: nothing drawn here animates. Off by default.
    std::function<bool()> reduceMotion;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QRectF mapped(const WorkspaceRect& unit, const QRectF& picture) const;
    WorkspaceRect toWindow(const QRectF& rect) const;

    std::shared_ptr<WorkspaceDropSource> model_;
    uint64_t observer_ = 0;
    bool dragging_ = false;
    Shown shown_;
    WorkspacePlacementRing ring_;
    std::string lastKey_;
};

}  // namespace velkora
