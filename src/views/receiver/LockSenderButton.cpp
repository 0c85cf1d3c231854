#include "views/receiver/LockSenderButton.h"

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

QString outcome(const WorkspaceModel& model) {
    if (model.lockingSender()) return QStringLiteral("Locking the other computer…");
    if (!model.lockResult()) return QStringLiteral("Locks the other computer's screen.");
    switch (*model.lockResult()) {
        case LockHostResult::locked: return QStringLiteral("The other computer is locked.");
        case LockHostResult::control: return QStringLiteral("Locking the other computer needs control of it.");
        case LockHostResult::accessibility: return QStringLiteral("The other computer does not let Velkora lock it.");
        case LockHostResult::failed: return QStringLiteral("The other computer couldn't be locked.");
    }
    return {};
}

}  // namespace

LockSenderButton::LockSenderButton(std::shared_ptr<WorkspaceModel> model, QWidget* parent)
    : QPushButton(QStringLiteral("Lock"), parent), model_(std::move(model)) {
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setAccessibleName(QStringLiteral("Lock the Other Computer"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (model_) model_->requestLockSender();
    });
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

LockSenderButton::~LockSenderButton() {
    if (model_) model_->unobserve(observer_);
}

void LockSenderButton::refresh() {
    const bool offered = model_ && model_->canLockSender();
    setVisible(offered);
    if (!offered) return;
    setEnabled(model_->inputAllowed() && model_->controlState() == SessionInputWireState::allowed &&
               !model_->lockingSender());
    const QString tip = outcome(*model_);
    setToolTip(tip);
    setAccessibleDescription(tip);
}

}  // namespace velkora
