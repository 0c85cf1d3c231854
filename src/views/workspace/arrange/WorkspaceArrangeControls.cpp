#include "views/workspace/arrange/WorkspaceArrangeControls.h"

#include <QEvent>

#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/arrange/WorkspaceArrangeBar.h"
#include "views/workspace/arrange/WorkspaceDividerHandle.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

WorkspaceArrangeControls::WorkspaceArrangeControls(std::shared_ptr<WorkspaceModel> model, std::function<QRectF()> picture,
                                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)), picture_(std::move(picture)) {
    // Only the grips and the bar take the pointer; the rest of the layer stays its own.
    setAttribute(Qt::WA_NoSystemBackground);
    bar_ = new WorkspaceArrangeBar(model_, this);
    if (parent) parent->installEventFilter(this);
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

WorkspaceArrangeControls::~WorkspaceArrangeControls() {
    if (model_) model_->unobserve(observer_);
}

bool WorkspaceArrangeControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceArrangeControls::refresh() {
    const bool shown = model_ && model_->arranging();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    setVisible(shown);
    if (!shown) return;
    const QRectF picture = picture_ ? picture_() : QRectF(rect());
    const WorkspaceSize size = model_->size();
    const auto dividers = arrangeWorkspace(model_->layout(), model_->hinge(), size.width, size.height).dividers;
    while (handles_.size() > dividers.size()) {
        delete handles_.back();
        handles_.pop_back();
    }
    while (handles_.size() < dividers.size()) {
        handles_.push_back(new WorkspaceDividerHandle(model_, this));
        handles_.back()->show();
    }
    for (size_t i = 0; i < dividers.size(); ++i) handles_[i]->place(dividers[i], picture);
    bar_->refresh();
    bar_->setGeometry(arrangeBarRect(QSizeF(bar_->sizeHint()), picture).toAlignedRect());
    bar_->raise();
}

}  // namespace velkora
