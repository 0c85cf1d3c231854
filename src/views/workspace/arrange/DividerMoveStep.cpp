#include "views/workspace/arrange/DividerMoveStep.h"

#include "views/workspace/arrange/ArrangePlacement.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

void DividerMoveStep::move(WorkspaceArrangeSource& model, const WorkspaceDivider& divider, const QRectF& picture, QPointF translation) {
    const QPointF delta = translation - last_;
    last_ = translation;
    if (!underway_) {
        underway_ = true;
        model.beginLayoutGesture();
    }
    const double fraction = dividerMoveFraction(divider.axis, delta, picture);
    if (fraction != 0) nudge(model, divider, fraction);
}

void DividerMoveStep::keepRoom(const ChromeSurroundings& around) {
    const QRectF& p = around.picture;
    auto normalised = [&p](const QRectF& r) {
        return WorkspaceRect{(r.x() - p.x()) / p.width(), (r.y() - p.y()) / p.height(), r.width() / p.width(),
                             r.height() / p.height()};
    };
    safeArea_.reset();
    obstacles_.clear();
    if (!(p.width() > 0) || !(p.height() > 0)) return;
    if (around.safeArea) safeArea_ = normalised(*around.safeArea);
    for (const auto* list : {&around.controls, &around.railFrames})
        for (const QRectF& r : *list) obstacles_.push_back(normalised(r));
}

void DividerMoveStep::nudge(WorkspaceArrangeSource& model, const WorkspaceDivider& divider, double fraction) const {
    model.moveDivider(divider, fraction, safeArea_, obstacles_);
}

void DividerMoveStep::end(WorkspaceArrangeSource* model) {
    if (underway_ && model) model->endLayoutGesture();
    underway_ = false;
    last_ = {};
}

}  // namespace velkora
