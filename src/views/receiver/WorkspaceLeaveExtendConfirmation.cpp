/*
 * Keeps one question box in step with whether the model holds a request to leave Extend. A change
 * in the model runs refresh, which opens the box for a new request and closes it once the request
 * has gone. The box's end runs answered, which confirms or declines the request on the model.
 * alert_ tells the two directions apart: it is cleared before the code closes the box itself, so
 * that the finished handler does not take this for an answer.
 */
#include "views/receiver/WorkspaceLeaveExtendConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

#include "workspace/client/faces/LeaveExtendSource.h"

namespace velkora {

WorkspaceLeaveExtendConfirmation::WorkspaceLeaveExtendConfirmation(QWidget* host, std::shared_ptr<LeaveExtendSource> model)
    : host_(host), model_(std::move(model)) {
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

WorkspaceLeaveExtendConfirmation::~WorkspaceLeaveExtendConfirmation() {
    if (model_) model_->unobserve(observer_);
    if (QMessageBox* alert = alert_.data()) {
        alert_ = nullptr;
        delete alert;
    }
}

QMessageBox* WorkspaceLeaveExtendConfirmation::alert() const { return alert_.data(); }

void WorkspaceLeaveExtendConfirmation::refresh() {
    const bool asked = model_ && model_->leaveExtendRequest();
    if (asked && !alert_) {
        auto* alert = new QMessageBox(host_ ? host_->window() : nullptr);
        alert->setObjectName("leaveExtendConfirmation");
        alert->setIcon(QMessageBox::Question);
        alert->setWindowTitle(kTitle);
        alert->setText(kTitle);
        alert->setInformativeText(
            "This device stops extending the other computer. The extended display goes away, and the other computer "
            "moves the windows on it to its other displays.");
        alert->setTextFormat(Qt::PlainText);
        switch_ = alert->addButton(kSwitch, QMessageBox::AcceptRole);
        QPushButton* stay = alert->addButton(kStay, QMessageBox::RejectRole);
        alert->setDefaultButton(switch_);
        alert->setEscapeButton(stay);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // However the question goes away, the request goes with it; only the one button runs it.
        QObject::connect(alert, &QMessageBox::finished, alert, [this, alert] {
            if (alert_ != alert) return;  // taken away because the request went
            // Both sides can be null, and two nulls compare equal: without the first test a box
            // that ended with no button could confirm.
            answered(alert->clickedButton() && alert->clickedButton() == switch_.data());
        });
        alert_ = alert;
        alert->open();
    } else if (!asked && alert_) {
        QMessageBox* alert = alert_.data();
        // Cleared before close(), which ends in finished: the handler would otherwise decline on
        // the model's behalf.
        alert_ = nullptr;
        alert->close();
    }
}

void WorkspaceLeaveExtendConfirmation::answered(bool switchView) {
    // Cleared before the model is told, so that a refresh run from within that call does not close
    // this box again.
    alert_ = nullptr;
    if (!model_) return;
    if (switchView) model_->confirmLeaveExtend();
    else model_->declineLeaveExtend();
}

}  // namespace velkora
