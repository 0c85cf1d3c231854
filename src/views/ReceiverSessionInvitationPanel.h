#pragma once
// The receiver's floating "Display Request" panel. It shows the invitation that waits for the local user
// with its four answers or, when there is none, the sender whose own user must still approve, with a
// Cancel. One panel for the whole run: `show` refreshes it for every change of the receiver's invitation
// state and hides it (which answers nothing) once nothing is left to show. Closing it, by any means,
// answers through its delegate.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "receiver/SessionInvitations.h"

class QLabel;
class QPushButton;

namespace velkora {

class ReceiverSessionInvitationPanel final : public QWidget {
public:
    explicit ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver, QWidget* parent = nullptr);

    // Shows or refreshes the run's panel for `receiver`, or hides it when the receiver (gone or not) has
    // nothing waiting. Safe to call for every change. Main thread only.
    static void show(std::weak_ptr<InvitationAnswering> receiver);
    using QWidget::show;
    // The run's panel, once `show` made it.
    static ReceiverSessionInvitationPanel* panel();

    // Shows what the receiver has waiting now; answers whether there is anything.
    bool refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(ReceiverApprovalDecision decision);
    void cancelAwaiting();

    std::weak_ptr<InvitationAnswering> receiver_;
    std::unique_ptr<InvitationPanelDelegate> delegate_;
    std::optional<std::string> shownInvitation_;  // the id the buttons answer
    // Answered here but perhaps still published until the receiver has applied the answer.
    std::optional<std::string> answeredInvitation_;
    QLabel* message_ = nullptr;
    QWidget* answers_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace velkora
