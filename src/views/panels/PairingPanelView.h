#pragma once
// The content of a pairing panel: the code to compare and the owner's answer while a decision is
// pending, then the wait for the other device until the attempt ends. With `arming` (the sender's panel)
// the grant is guarded: it arms a second after the panel shows or the pending peer changes, stays off
// while the owner authenticates, answers only this computer's pointer, and a refused grant is shown and
// announced once.
#include <QWidget>

#include <functional>
#include <memory>

#include "foundation/Executor.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "views/panels/PanelResolution.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velkora {

class ArmsAfterDelay;

class ReceiverPairingPanelView final : public QWidget {
    Q_OBJECT
public:
    ReceiverPairingPanelView(std::shared_ptr<PairingPromptModel> prompt, std::function<void()> onResolved,
                             QWidget* parent = nullptr, Scheduler* arming = nullptr);
    ~ReceiverPairingPanelView() override;

    // Stops following the prompt: a replaced view must not act on the panel any more.
    void detach();

    // The buttons of the current view, for the window's keys.
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* activeCancelButton() const;

    // The words shown, and announced once, when a grant click was made by software.
    static QString refusedGrantText();
    // A grant click was refused as made up: the first refusal of a pending pairing is shown and announced.
    void grantRefused();

private:
    void refresh();

    std::weak_ptr<PairingPromptModel> prompt_;
    PairingPromptModel::ObserverID observer_ = 0;
    std::function<void()> onResolved_;
    PanelResolution resolution_{true};

    QStackedWidget* pages_;
    QWidget* confirmation_;
    QWidget* waiting_;
    QWidget* empty_;
    QLabel* headline_;
    QLabel* subheadline_;
    QLabel* code_;
    QLabel* refused_ = nullptr;
    QWidget* authenticating_ = nullptr;
    std::unique_ptr<ArmsAfterDelay> arming_;
    QPushButton* cancel_;
    QPushButton* accept_;
    QLabel* waitingDetail_;
    QPushButton* waitingCancel_;
};

}  // namespace velkora
