#pragma once
// The content of the "Files Request" panel: one device's question for this computer's files and the
// owner's answers. A plain question to browse offers Not Now, Allow This Session, Always Allow Approved
// Folders and All Files…, which first asks again in a second step; a question for more capabilities
// offers Always Allow for This Device in place of the last two. Every allowing button answers only a
// person's own pointer and works only 0.8 s after the question or its step comes on screen; the Always
// answers stay off while a device controls this computer or has no identity. The view answers once.
// Main actor only.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "files/FilesConsentPrompt.h"
#include "foundation/Executor.h"

class QLabel;
class QPushButton;

namespace velkora {

class ArmsAfterDelay;

class FilesConsentPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration kArmingDelay = std::chrono::milliseconds(800);

    FilesConsentPanelView(FilesConsentPrompt::Shown shown, std::function<void(FilesConsentDecision)> decide,
                          Scheduler& arming, QWidget* parent = nullptr);
    ~FilesConsentPanelView() override;

    // Escape: Not Now in the first step, Back in the second.
    void escape();
    // Closing the panel: Not Now.
    void refuse() { answer(FilesConsentDecision::deny); }
    // The allowing buttons of both steps.
    const std::vector<QPushButton*>& grantButtons() const { return grants_; }

private:
    void answer(FilesConsentDecision decision);
    void confirmAll(bool confirming);
    void refresh();

    const FilesConsentPrompt::Shown shown_;
    std::function<void(FilesConsentDecision)> decide_;
    std::unique_ptr<ArmsAfterDelay> arming_;
    bool confirmingAll_ = false;

    QWidget* main_;
    QWidget* confirmation_;
    std::vector<QPushButton*> grants_;
    std::vector<QPushButton*> always_;  // off without an identity or while a device controls
    std::vector<QPushButton*> armed_;   // on only once armed
};

}  // namespace velkora
