#include "views/ReceiverSessionInvitationPanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkora {

ReceiverSessionInvitationPanel::ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), receiver_(receiver), delegate_(receiver) {
    setWindowTitle("Display Request");
    auto* layout = new QVBoxLayout(this);
    QString name;
    if (auto r = receiver_.lock())
        if (auto pending = r->pendingSessionApproval()) name = QString::fromStdString(pending->peerName);
    auto* message = new QLabel(name, this);
    message->setObjectName("invitationPeer");
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout();
    const std::pair<const char*, ReceiverApprovalDecision> answers[] = {
        {"Allow", ReceiverApprovalDecision::allow},
        {"Allow Permanently", ReceiverApprovalDecision::allowPermanently},
        {"Reject for This Session", ReceiverApprovalDecision::rejectForSession},
        {"Reject Permanently", ReceiverApprovalDecision::rejectPermanently},
    };
    for (const auto& [title, decision] : answers) {
        auto* button = new QPushButton(title, this);
        ReceiverApprovalDecision chosen = decision;
        connect(button, &QPushButton::clicked, this, [this, chosen] { answer(chosen); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

void ReceiverSessionInvitationPanel::answer(ReceiverApprovalDecision decision) {
    auto receiver = receiver_.lock();
    if (!receiver) return;
    if (auto pending = receiver->pendingSessionApproval()) receiver->answerSessionInvite(pending->id, decision);
    close();
}

void ReceiverSessionInvitationPanel::closeEvent(QCloseEvent* event) {
    delegate_.windowWillClose();
    event->accept();
}

}  // namespace velkora
