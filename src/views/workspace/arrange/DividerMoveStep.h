#pragma once
// The move step both divider grips share: each change of a drag moves the divider by the pointer's
// movement across it since the previous change, as a share of the picture, and all the moves of one
// drag are one undo step of the model's history (the drag opens the group at its first change and
// closes it at its end).
#include <QPointF>
#include <QRectF>

#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

class WorkspaceModel;

class DividerMoveStep {
public:
    // The drag's translation since it began.
    void move(WorkspaceModel& model, const WorkspaceDivider& divider, const QRectF& picture, QPointF translation);
    // Ends the drag: the undo step closes when the drag moved anything (a null model only forgets it).
    void end(WorkspaceModel* model);
    bool underway() const { return underway_; }

private:
    bool underway_ = false;
    QPointF last_;  // the translation of the last change applied
};

}  // namespace velkora
