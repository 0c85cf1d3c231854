#pragma once
// The receiver's "Display Request" panel: the invitation waiting for the local user with its four
// answers. Closing it, by any means, answers through its delegate.
#include <QWidget>
#include <memory>

#include "receiver/SessionInvitations.h"

namespace velkora {

class ReceiverSessionInvitationPanel final : public QWidget {
public:
    explicit ReceiverSessionInvitationPanel(std::weak_ptr<InvitationAnswering> receiver, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(ReceiverApprovalDecision decision);

    std::weak_ptr<InvitationAnswering> receiver_;
    InvitationPanelDelegate delegate_;
};

}  // namespace velkora
