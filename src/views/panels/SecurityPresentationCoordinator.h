#pragma once
// The one place that shows the owner's security panels on this computer: the pairing panel, the
// session approval panel, the files panel and the control request panel, each made once and reused, and the question before forgetting a device. Panels are small windows kept above the others, shown without taking
// the keyboard, never on a display a device is streaming (it could see and click its own question), and
// their grant buttons answer only this computer's own pointer. Closing a panel refuses; Escape refuses.
// Main actor only.
#include <QPointer>
#include <functional>
#include <memory>
#include <set>

#include "devices/consent/InputControlPrompt.h"
#include "devices/consent/SessionApprovalPrompt.h"
#include "files/FilesConsentPrompt.h"
#include "foundation/Executor.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "views/guard/InjectedInputGuard.h"
#include "views/panels/SecurityPanelPlacement.h"

class QWidget;

namespace velkora {

class SecurityPanelWindow;

class SecurityPresentationCoordinator {
public:
    // `resolve` tells which display a screen shows.
    SecurityPresentationCoordinator(Scheduler& main, ScreenDisplayResolver resolve);
    ~SecurityPresentationCoordinator();
    SecurityPresentationCoordinator(const SecurityPresentationCoordinator&) = delete;
    SecurityPresentationCoordinator& operator=(const SecurityPresentationCoordinator&) = delete;

    // The displays no panel may be put on (the current sessions' virtual displays); none by default.
    std::function<std::set<DisplayID>()> excludedDisplayIDs;

    // Shows the prompt's pending pairing; nothing when none is pending.
    void showPairingPanel(const std::shared_ptr<PairingPromptModel>& prompt);

    // Shows the first session waiting for the owner's approval; nothing when none waits.
    void showSessionApprovalPanel(const std::shared_ptr<SessionApprovalPromptModel>& prompt);

    // How long after the owner's answer the next files question shows.
    static constexpr Duration kFilesNextDelay = std::chrono::milliseconds(400);

    // Shows the files question `prompt` has on show, with a view of its own for each question; hides the
    // panel when none is left. `prompt` outlives the panel.
    void showFilesRequest(FilesConsentPrompt& prompt);

    // Shows the device asking for control of this computer; nothing when none asks.
    void showControlRequestPanel(const std::shared_ptr<InputControlRequestPromptModel>& prompt);

    // The pairing, session approval, files and control request panels once made.
    QWidget* pairingPanel() const;
    QWidget* approvalPanel() const;
    QWidget* filesPanel() const;
    QWidget* controlRequestPanel() const;

    // Asks the owner whether to forget the device `name`; `answered` gets true for "Forget Device" and
    // false for "Cancel" or a closed alert. A second question while one is asked is dropped unanswered.
    void confirmForget(const std::string& peerID, const std::string& name, std::function<void(bool forget)> answered);
    // The forget question on screen, if any.
    QWidget* forgetAlert() const { return forgetAlert_.data(); }

    // Shows `panel` on a screen no device is streaming, where security panels go.
    void place(QWidget& panel);

private:
    Scheduler& main_;
    ScreenDisplayResolver resolve_;
    QPointer<SecurityPanelWindow> pairing_;
    QPointer<SecurityPanelWindow> approval_;
    QPointer<SecurityPanelWindow> files_;
    bool filesAnswered_ = false;  // while the owner's answer is passed on
    Timer filesNext_;             // shows the question after the one answered
    QPointer<SecurityPanelWindow> controlRequest_;
    QPointer<QWidget> forgetAlert_;
    std::function<void()> pairingRefused_;  // the shown pairing view's refusal
    InjectedInputGuard guard_;  // the pairing panel's
    InjectedInputGuard approvalGuard_;
    InjectedInputGuard filesGuard_;
    InjectedInputGuard controlRequestGuard_;
};

// Which display a screen shows, by the monitor whose pixels it covers.
ScreenDisplayResolver monitorScreenResolver(std::shared_ptr<class MonitorListing> monitors);

}  // namespace velkora
