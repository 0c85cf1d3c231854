/*
 * Turns the receiver's invitation state into one window and carries the user's response back. The
 * static `show` makes the window or points it at another receiver, then `refresh` reads that
 * receiver and picks the message and buttons to match. A click runs `answer` or `cancelAwaiting`,
 * which call the receiver and hide the window, while a close goes to the delegate instead. The
 * receiver is held weakly and locked for each use, so one that has gone reads as nothing waiting.
 */
#include "views/ReceiverSessionInvitationPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace velkora {
namespace {

// Made by the first `show` with a live receiver and not deleted here; a close merely hides it, so
// the pointer stays usable.
ReceiverSessionInvitationPanel* thePanel = nullptr;

// Anything but "mirror", an empty or unknown mode included, reads as an extra display.
QString modeText(const std::string& mode) {
    return mode == "mirror" ? QObject::tr("mirror its screen") : QObject::tr("use this screen as an extra display");
}

}  // namespace

ReceiverSessionInvitationPanel::ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), receiver_(receiver),
      delegate_(std::make_unique<InvitationPanelDelegate>(receiver)) {
    setWindowTitle("Display Request");
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing this panel must not end the application when no other window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setObjectName("invitationPeer");
    message_->setWordWrap(true);
    layout->addWidget(message_);

    answers_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(answers_);
    buttons->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, ReceiverApprovalDecision> answers[] = {
        {"Allow", ReceiverApprovalDecision::allow},
        {"Allow Permanently", ReceiverApprovalDecision::allowPermanently},
        {"Reject for This Session", ReceiverApprovalDecision::rejectForSession},
        {"Reject Permanently", ReceiverApprovalDecision::rejectPermanently},
    };
    for (const auto& [title, decision] : answers) {
        auto* button = new QPushButton(title, answers_);
        ReceiverApprovalDecision chosen = decision;
        connect(button, &QPushButton::clicked, this, [this, chosen] { answer(chosen); });
        buttons->addWidget(button);
    }
    layout->addWidget(answers_);

    cancel_ = new QPushButton(tr("Cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAwaiting(); });
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    refresh();
}

bool ReceiverSessionInvitationPanel::refresh() {
    auto receiver = receiver_.lock();
    auto pending = receiver ? receiver->pendingSessionApproval() : std::nullopt;
    auto awaited = receiver ? receiver->awaitingSenderApprovalName() : std::nullopt;
    // The receiver may still publish an id already answered: after answering "a", a refresh that
    // finds "a" again treats it as none, while "b" is shown.
    if (pending && pending->id == answeredInvitation_) pending.reset();
    shownInvitation_ = pending ? std::optional(pending->id) : std::nullopt;
    if (pending) {
        message_->setText(tr("%1 wants to %2.\nAllow this computer to show it?")
                              .arg(QString::fromStdString(pending->peerName), modeText(pending->mode)));
    } else if (awaited) {
        message_->setText(tr("Waiting for someone at %1 to allow the session there…").arg(QString::fromStdString(*awaited)));
    } else {
        message_->clear();
    }
    answers_->setVisible(pending.has_value());
    // An invitation goes before a wait: with both present the four answers show and Cancel stays
    // hidden.
    cancel_->setVisible(!pending && awaited);
    adjustSize();
    return pending || awaited;
}

void ReceiverSessionInvitationPanel::show(std::weak_ptr<InvitationAnswering> receiver) {
    if (!thePanel) {
        if (receiver.expired()) return;
        thePanel = new ReceiverSessionInvitationPanel(receiver);
    } else {
        thePanel->receiver_ = receiver;
        // The delegate is replaced along with the receiver, so that a close goes to the same one
        // as the buttons.
        thePanel->delegate_ = std::make_unique<InvitationPanelDelegate>(receiver);
    }
    if (!thePanel->refresh()) {
        thePanel->hide();  // nothing left to answer: not a close
        return;
    }
    // Centred only when it comes up, so a refresh leaves it where the user moved it; `refresh` has
    // already sized it.
    if (!thePanel->isVisible())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            thePanel->move(screen->availableGeometry().center() - thePanel->rect().center());
    thePanel->QWidget::show();
    thePanel->raise();
    thePanel->activateWindow();
}

ReceiverSessionInvitationPanel* ReceiverSessionInvitationPanel::panel() { return thePanel; }

void ReceiverSessionInvitationPanel::answer(ReceiverApprovalDecision decision) {
    auto receiver = receiver_.lock();
    if (!receiver || !shownInvitation_) return;
    // Both ids change before the call: a refresh from within it does not offer this invitation
    // again, and a second click finds no id and returns.
    const std::string id = std::exchange(shownInvitation_, std::nullopt).value();
    answeredInvitation_ = id;
    receiver->answerSessionInvite(id, decision);
    // Answered: hiding is not a close, so the answer is not followed by a refusal.
    hide();
}

void ReceiverSessionInvitationPanel::cancelAwaiting() {
    if (auto receiver = receiver_.lock()) receiver->cancelAwaitingSenderApproval();
    hide();
}

void ReceiverSessionInvitationPanel::closeEvent(QCloseEvent* event) {
    delegate_->windowWillClose();
    event->accept();
}

}  // namespace velkora
