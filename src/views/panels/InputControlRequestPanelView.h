#pragma once
// The content of the "Control Request" panel: the device asking for control of this computer, with two
// answers that give it control (guarded, armed a second after each request shows) and two that refuse
// it (always usable). Hidden when the question is over, whoever ended it. Main actor only.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "devices/consent/InputControlPrompt.h"
#include "foundation/Executor.h"
#include "views/panels/PanelResolution.h"

class QLabel;
class QPushButton;

namespace velkora {

class ArmsAfterDelay;

class InputControlRequestPanelView final : public QWidget {
    Q_OBJECT
public:
    InputControlRequestPanelView(std::shared_ptr<InputControlRequestPromptModel> prompt, std::function<void()> onResolved,
                                 Scheduler& arming, QWidget* parent = nullptr);
    ~InputControlRequestPanelView() override;

    // Stops following the prompt: a replaced view must not act on the panel any more.
    void detach();
    // The owner's answer to the question on show; nothing when none is shown.
    void answer(InputControlRequestDecision decision);
    // The buttons that give the device control.
    const std::vector<QPushButton*>& grantButtons() const { return grants_; }

private:
    void refresh();

    std::weak_ptr<InputControlRequestPromptModel> prompt_;
    InputControlRequestPromptModel::ObserverID observer_ = 0;
    std::function<void()> onResolved_;
    std::unique_ptr<ArmsAfterDelay> arming_;
    PanelResolution resolution_{true};

    QWidget* content_;
    QLabel* headline_;
    std::vector<QPushButton*> grants_;
};

}  // namespace velkora
