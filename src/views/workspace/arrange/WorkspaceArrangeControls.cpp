/*
 * Keeps an arrange bar and one divider handle per divider on a layer widget in step with a shared
 * model. The model's observer, a resize of the layer and the constructor all lead to refresh,
 * which works everything out afresh from the model's layout, hinge and size instead of patching
 * what changed. Handles are matched to dividers by index, so once the two size loops have run,
 * handles_[i] stands for dividers[i].
 */
#include "views/workspace/arrange/WorkspaceArrangeControls.h"

#include <QEvent>

#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/arrange/WorkspaceArrangeBar.h"
#include "views/workspace/arrange/WorkspaceDividerHandle.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

WorkspaceArrangeControls::WorkspaceArrangeControls(std::shared_ptr<WorkspaceArrangeSource> model,
                                                   std::function<ChromeSurroundings()> surroundings, QWidget* layer)
    : QObject(layer), model_(std::move(model)), layer_(layer), surroundings_(std::move(surroundings)) {
    bar_ = new WorkspaceArrangeBar(model_, layer_);
    layer_->installEventFilter(this);
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

WorkspaceArrangeControls::~WorkspaceArrangeControls() {
    // The observer captures this, and other owners can keep the model alive longer, so it is taken
    // off before the object goes.
    if (model_) model_->unobserve(observer_);
}

bool WorkspaceArrangeControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == layer_ && event->type() == QEvent::Resize) refresh();
    return QObject::eventFilter(watched, event);
}

void WorkspaceArrangeControls::refresh() {
    shown_ = model_ && model_->arranging();
    bar_->setVisible(shown_);
    if (!shown_) {
        // The grips go with arranging; a drag under way ends with them.
        for (auto* handle : handles_) delete handle;
        handles_.clear();
        return;
    }
    // Without a callback the whole layer counts as the picture and there is nothing to keep clear
    // of.
    const ChromeSurroundings around = surroundings_ ? surroundings_() : ChromeSurroundings{QRectF(layer_->rect()), {}, {}, {}};
    const QRectF& picture = around.picture;
    const WorkspaceSize size = model_->size();
    const auto dividers = arrangeWorkspace(model_->layout(), model_->hinge(), size.width, size.height).dividers;
    while (handles_.size() > dividers.size()) {
        delete handles_.back();
        handles_.pop_back();
    }
    while (handles_.size() < dividers.size()) {
        handles_.push_back(new WorkspaceDividerHandle(model_, layer_));
        // A child made after its parent was shown stays hidden until it is shown itself.
        handles_.back()->show();
    }
    // Each capsule keeps clear of the other dividers' handles too: where two dividers meet, the handle
    // lying over the other's capsule would take its presses.
    std::vector<QRectF> hits;
    for (const auto& divider : dividers) hits.push_back(dividerHitRect(divider.hitRect, picture));
    for (size_t i = 0; i < dividers.size(); ++i) {
        // The divider's own hit rectangle is left out, since it would cover the very strip its
        // capsule is placed on.
        std::vector<QRectF> obstacles = around.controls;
        for (size_t j = 0; j < hits.size(); ++j)
            if (j != i) obstacles.push_back(hits[j]);
        handles_[i]->place(dividers[i], picture, obstacles);
        handles_[i]->keepRoom(around);
    }
    bar_->refresh();
    const QRect bar = arrangeBarRect(QSizeF(bar_->sizeHint()), picture, around.safeArea, around.controls).toAlignedRect();
    if (bar_->geometry() != bar) bar_->setGeometry(bar);
    // New handles are stacked above older siblings, so the bar is brought back to the top each
    // time.
    bar_->raise();
}

}  // namespace velkora
