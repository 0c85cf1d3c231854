#include "views/receiver/LockSenderButton.h"

#include <QMessageBox>

#include "workspace/client/faces/LockSenderSource.h"

namespace velkora {

namespace {

QString outcome(const LockSenderSource& model) {
    if (model.lockingSender()) return QStringLiteral("Locking the other computer…");
    if (std::holds_alternative<LockSenderFlow::AwaitingControl>(model.lockFlow().phase))
        return QStringLiteral("Waiting for the other computer's owner to allow control…");
    if (!model.lockResult()) return QStringLiteral("Locks the other computer's screen.");
    switch (*model.lockResult()) {
        case LockHostResult::locked: return QStringLiteral("The other computer is locked.");
        case LockHostResult::control: return QStringLiteral("Locking the other computer needs control of it.");
        case LockHostResult::accessibility: return QStringLiteral("The other computer does not let Velkora lock it.");
        case LockHostResult::failed: return QStringLiteral("The other computer couldn't be locked.");
    }
    return {};
}

QString unavailableText(std::optional<LockSenderFlow::Unavailable> reason) {
    switch (reason.value_or(LockSenderFlow::Unavailable::notSupported)) {
        case LockSenderFlow::Unavailable::notSupported: return QStringLiteral("The other computer can't be locked from here.");
        case LockSenderFlow::Unavailable::notConnected:
            return QStringLiteral("Locking the other computer needs a connection that allows control.");
        case LockSenderFlow::Unavailable::requestsDisabled:
            return QStringLiteral("The other computer takes no control requests from this computer, so it can't be locked from here.");
    }
    return {};
}

QString noticeText(const LockSenderFlow::Notice& notice) {
    switch (notice.kind) {
        case LockSenderFlow::NoticeKind::unavailable: return unavailableText(notice.reason);
        case LockSenderFlow::NoticeKind::declined:
            return QStringLiteral("The other computer's owner didn't allow control, so it was not locked.");
        case LockSenderFlow::NoticeKind::disconnected:
            return QStringLiteral("The other computer disconnected before it could be locked.");
        case LockSenderFlow::NoticeKind::timedOut:
            return QStringLiteral("Control wasn't allowed in time, so the other computer was not locked.");
    }
    return {};
}

}  // namespace

LockSenderButton::LockSenderButton(std::shared_ptr<LockSenderSource> model, QWidget* parent)
    : QPushButton(QStringLiteral("Lock"), parent), model_(std::move(model)) {
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setAccessibleName(QStringLiteral("Lock the Other Computer"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        if (model_->sessionInputAllowed() && model_->sessionControlState() == SessionInputWireState::allowed) model_->requestLockSender();
        else model_->beginLockFlow();
    });
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

LockSenderButton::~LockSenderButton() {
    if (model_) model_->unobserve(observer_);
    closeBox();
}

void LockSenderButton::refresh() {
    const bool offered = model_ && model_->canLockSender();
    setVisible(offered);
    if (model_) showFlow();
    if (!offered) return;
    const bool waiting = std::holds_alternative<LockSenderFlow::AwaitingControl>(model_->lockFlow().phase);
    setEnabled(model_->sessionInputAllowed() && !model_->lockingSender() && !waiting);
    const QString tip = outcome(*model_);
    setToolTip(tip);
    setAccessibleDescription(tip);
}

void LockSenderButton::closeBox() {
    if (!box_) return;
    // Closing the box from here is not the person's answer.
    box_->disconnect(this);
    box_->close();
    box_->deleteLater();
    box_.clear();
    boxText_.clear();
}

void LockSenderButton::showFlow() {
    const auto& phase = model_->lockFlow().phase;
    QString text, confirm;
    if (const auto* confirming = std::get_if<LockSenderFlow::Confirming>(&phase)) {
        switch (confirming->path.kind) {
            case LockSenderFlow::PathKind::lockNow:
                text = QStringLiteral("Lock the other computer's screen?");
                confirm = QStringLiteral("Lock");
                break;
            case LockSenderFlow::PathKind::requestThenLock:
                text = QStringLiteral("Locking the other computer needs control of it. Velkora asks its owner for control, "
                                      "then locks it once control is allowed.");
                confirm = QStringLiteral("Request Control and Lock");
                break;
            case LockSenderFlow::PathKind::waitForRequest:
                text = QStringLiteral("Control of the other computer has been asked for. It is locked once its owner "
                                      "allows control.");
                confirm = QStringLiteral("Lock Once Control Is Allowed");
                break;
            case LockSenderFlow::PathKind::unavailable: text = unavailableText(confirming->path.reason); break;
        }
    } else if (const auto* notice = std::get_if<LockSenderFlow::Notice>(&phase)) {
        text = noticeText(*notice);
    }
    if (text.isEmpty()) {
        closeBox();
        return;
    }
    if (box_ && boxText_ == text) return;
    closeBox();
    auto* box = new QMessageBox(window());
    box->setWindowTitle(QStringLiteral("Lock the Other Computer"));
    box->setText(text);
    box->setIcon(confirm.isEmpty() ? QMessageBox::Information : QMessageBox::Question);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!confirm.isEmpty()) {
        QPushButton* yes = box->addButton(confirm, QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        connect(box, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* pressed) {
            box_.clear();
            boxText_.clear();
            if (!model_) return;
            if (pressed == yes) model_->confirmLockFlow();
            else model_->endLockFlow();
        });
    } else {
        box->addButton(QMessageBox::Ok);
        connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton*) {
            box_.clear();
            boxText_.clear();
            if (model_) model_->endLockFlow();
        });
    }
    // Closed by its title bar: the same as its last button.
    connect(box, &QMessageBox::rejected, this, [this] {
        if (!box_) return;
        box_.clear();
        boxText_.clear();
        if (model_) model_->endLockFlow();
    });
    box_ = box;
    boxText_ = text;
    box->open();
}

}  // namespace velkora
