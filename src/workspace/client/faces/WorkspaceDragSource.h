#pragma once
// A drag over the workspace picture begun by a view (a pane's or tab's label, a window or app out of the
// picker): begun at a point in window coordinates, moved with every pointer move, finished on release
// (true when the drop changed something or was handed on). Times are on the media clock. The workspace
// model implements it. Main actor only.
#include <optional>

#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

class WorkspaceDragSource {
public:
    virtual ~WorkspaceDragSource() = default;

    virtual double mediaNow() const = 0;
    virtual const std::optional<WorkspaceDrag>& drag() const = 0;
    virtual void beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement,
                           WorkspacePoint location) = 0;
    virtual void moveDrag(WorkspacePoint to, double time) = 0;
    virtual bool finishDrag() = 0;
};

}  // namespace velkora
