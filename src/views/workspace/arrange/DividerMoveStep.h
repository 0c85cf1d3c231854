#pragma once
// The move step both divider grips share: each change of a drag moves the divider by the pointer's
// movement across it since the previous change, as a share of the picture, and all the moves of one
// drag are one undo step of the model's history (the drag opens the group at its first change and
// closes it at its end).
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

class WorkspaceArrangeSource;

class DividerMoveStep {
public:
    // What the panes' title strips keep room beside while the divider moves: the safe area, the host's
    // controls and the screen's divisions around the picture.
    void keepRoom(const ChromeSurroundings& around);
    // The drag's translation since it began.
    void move(WorkspaceArrangeSource& model, const WorkspaceDivider& divider, const QRectF& picture, QPointF translation);
    // One move by `fraction` of the picture, keeping that room.
    void nudge(WorkspaceArrangeSource& model, const WorkspaceDivider& divider, double fraction) const;
    // Ends the drag: the undo step closes when the drag moved anything (a null model only forgets it).
    void end(WorkspaceArrangeSource* model);
    bool underway() const { return underway_; }

private:
    bool underway_ = false;
    QPointF last_;  // the translation of the last change applied
    std::optional<WorkspaceRect> safeArea_;  // normalised to the picture, as the model takes them
    std::vector<WorkspaceRect> obstacles_;
};

}  // namespace velkora
