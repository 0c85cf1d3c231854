#pragma once
// The receiver's floating "Display Request" panel. It shows the invitation that waits for the local user
// with its four answers or, when there is none, the sender whose own user must still approve, with a
// Cancel. One panel for the whole run: `show` refreshes it for every change of the receiver's invitation
// state and hides it (which answers nothing) once nothing is left to show. Closing it, by any means,
// answers through its delegate.
// The panel takes the focus when it shows, so its two admitting answers are grant buttons: they take no
// key, answer only a pointer, and stay disabled for a second after an invitation comes on screen.
#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "receiver/invitations/SessionInvitations.h"

class QLabel;
class QPushButton;

namespace velkora {

class ArmsAfterDelay;

// The card shown while this receiver waits for the sender's own user: a spinner, "Waiting for <name> to
// accept…" and a Cancel that runs `onCancel`.
class SessionInvitationWaitingCard final : public QFrame {
public:
    explicit SessionInvitationWaitingCard(std::function<void()> onCancel, QWidget* parent = nullptr);
    void setPeerName(const std::string& peerName);

private:
    QLabel* text_ = nullptr;
};

class ReceiverSessionInvitationPanel final : public QWidget {
public:
    // `arming` times the grant buttons' delay.
    ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver, Scheduler& arming,
                                   QWidget* parent = nullptr);
    ~ReceiverSessionInvitationPanel() override;

    // Shows or refreshes the run's panel for `receiver`, or hides it when the receiver (gone or not) has
    // nothing waiting. Safe to call for every change. Main thread only.
    static void show(std::weak_ptr<InvitationAnswering> receiver, Scheduler& arming);
    using QWidget::show;
    // The run's panel, once `show` made it.
    static ReceiverSessionInvitationPanel* panel();

    // Shows what the receiver has waiting now; answers whether there is anything.
    bool refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(ReceiverApprovalDecision decision);
    void cancelAwaiting();
    void updateGrants();

    std::weak_ptr<InvitationAnswering> receiver_;
    std::unique_ptr<InvitationPanelDelegate> delegate_;
    std::unique_ptr<ArmsAfterDelay> arming_;
    std::optional<std::string> shownInvitation_;  // the id the buttons answer
    // Answered here but perhaps still published until the receiver has applied the answer.
    std::optional<std::string> answeredInvitation_;
    QWidget* approval_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* mode_ = nullptr;
    std::vector<QPushButton*> grants_;
    SessionInvitationWaitingCard* waiting_ = nullptr;
};

}  // namespace velkora
