#include "views/workspace/arrange/DividerMoveStep.h"

#include "views/workspace/arrange/ArrangePlacement.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

void DividerMoveStep::move(WorkspaceModel& model, const WorkspaceDivider& divider, const QRectF& picture, QPointF translation) {
    const QPointF delta = translation - last_;
    last_ = translation;
    if (!underway_) {
        underway_ = true;
        model.beginLayoutGesture();
    }
    const double fraction = dividerMoveFraction(divider.axis, delta, picture);
    if (fraction != 0) model.moveDivider(divider, fraction);
}

void DividerMoveStep::end(WorkspaceModel* model) {
    if (underway_ && model) model->endLayoutGesture();
    underway_ = false;
    last_ = {};
}

}  // namespace velkora
