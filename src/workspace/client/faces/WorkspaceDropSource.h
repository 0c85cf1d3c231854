#pragma once
// What the drop overlay over the workspace picture reads of the workspace and tells it: the drag under
// way, the zones and the target it would drop on, and the frames it draws them in (window coordinates).
// The workspace model implements it; the overlay sees nothing else of the model. Main actor only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/client/drag/WorkspaceDragController.h"
#include "workspace/layout/WorkspaceDrop.h"
#include "workspace/layout/WorkspaceGeometry.h"
#include "workspace/layout/WorkspaceHinge.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class WorkspaceDropSource {
public:
    // The tile ID that stands for the sender's whole desktop as a drop target outside Window view.
    static inline const std::string kDesktopTile = WorkspaceDragController::kDesktopTile;
    // The tab row band every caller resolves drops with, in points.
    static constexpr double kDropRowUnit = WorkspaceDragController::kDropRowUnit;

    virtual ~WorkspaceDropSource() = default;

    virtual bool windowMode() const = 0;
    virtual const WorkspaceLayout& layout() const = 0;
    virtual WorkspaceSize size() const = 0;
    virtual const std::optional<WorkspaceHinge>& hinge() const = 0;

    virtual const std::optional<WorkspaceDrag>& drag() const = 0;
    virtual bool placementTipVisible() const = 0;
    virtual double placementSwitchProgress() const = 0;
    virtual bool allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const = 0;
    virtual bool canFloatDrag() const = 0;
    virtual bool canRemoveDrag() const = 0;
    virtual bool isOverRemoveZone(WorkspacePoint point) const = 0;
    virtual bool isOverFloatZone(WorkspacePoint point) const = 0;
    virtual bool isOverCancelZone(WorkspacePoint point) const = 0;
    virtual std::optional<WorkspaceWindowDrop> resolveDropTarget(WorkspacePoint point, double rowUnit) const = 0;
    virtual std::optional<WorkspaceRect> floatDropFrame(const WorkspaceDrag& drag, WorkspacePoint point) const = 0;

    // The frames the overlay draws in, in window coordinates; storing them tells no observer.
    virtual void setPictureGlobal(const WorkspaceRect& rect) = 0;
    virtual void setDesktopPictureGlobal(const WorkspaceRect& rect) = 0;
    virtual void setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone, const WorkspaceRect& remove) = 0;
    virtual const WorkspaceRect& pictureGlobal() const = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
