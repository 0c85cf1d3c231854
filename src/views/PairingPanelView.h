#pragma once
// The content of the receiver's pairing panel: the code to compare and the owner's answer while a
// decision is pending, then the wait for the other device until the attempt ends.
#include <QWidget>

#include <functional>
#include <memory>

#include "pairing/PairingPromptModel.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velkora {

class ReceiverPairingPanelView final : public QWidget {
    Q_OBJECT
public:
    ReceiverPairingPanelView(std::shared_ptr<PairingPromptModel> prompt, std::function<void()> onResolved,
                             QWidget* parent = nullptr);
    ~ReceiverPairingPanelView() override;

    // Stops following the prompt: a replaced view must not act on the panel any more.
    void detach();

    // The buttons of the current view, for the window's keys.
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* activeCancelButton() const;

private:
    void refresh();

    std::weak_ptr<PairingPromptModel> prompt_;
    PairingPromptModel::ObserverID observer_ = 0;
    std::function<void()> onResolved_;
    bool wasResolved_ = false;

    QStackedWidget* pages_;
    QWidget* confirmation_;
    QWidget* waiting_;
    QWidget* empty_;
    QLabel* headline_;
    QLabel* subheadline_;
    QLabel* code_;
    QPushButton* cancel_;
    QPushButton* accept_;
    QLabel* waitingDetail_;
    QPushButton* waitingCancel_;
};

}  // namespace velkora
