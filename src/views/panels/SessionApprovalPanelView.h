#pragma once
// The content of the "Display Request" panel: the first session waiting for the owner's approval, with
// three answers that let the device in (guarded, armed a second after the request shows) and two that
// refuse it (always usable). The next waiting request takes the answered one's place; when none is
// left the panel is hidden. Main actor only.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/consent/SessionApprovalPrompt.h"
#include "foundation/Executor.h"
#include "views/panels/PanelResolution.h"

class QLabel;
class QPushButton;

namespace velkora {

class ArmsAfterDelay;

class SessionApprovalPanelView final : public QWidget {
    Q_OBJECT
public:
    SessionApprovalPanelView(std::shared_ptr<SessionApprovalPromptModel> prompt, std::function<void()> onResolved,
                             Scheduler& arming, QWidget* parent = nullptr);
    ~SessionApprovalPanelView() override;

    // Stops following the prompt: a replaced view must not act on the panel any more.
    void detach();
    // Answers the request on show; nothing when none is shown.
    void answer(SenderApprovalDecision decision);
    // The buttons that let the device in.
    const std::vector<QPushButton*>& grantButtons() const { return grants_; }

private:
    void refresh();

    std::weak_ptr<SessionApprovalPromptModel> prompt_;
    SessionApprovalPromptModel::ObserverID observer_ = 0;
    std::function<void()> onResolved_;
    std::unique_ptr<ArmsAfterDelay> arming_;
    std::string shownID_;
    PanelResolution resolution_{true};

    QWidget* content_;
    QLabel* headline_;
    std::vector<QPushButton*> grants_;
};

}  // namespace velkora
