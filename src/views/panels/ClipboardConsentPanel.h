#pragma once
// The floating "Clipboard Request" panel: a device wants to share the clipboard with this computer, and
// the owner answers Not Now, Allow This Session or (for a device with an identity while no device
// controls this computer) Always Allow. The allowing buttons work only a second after the panel opens,
// and only for a person's own pointer: a made-up click (a device's pointer goes through XTEST) is refused
// with a log line and a beep, and the panel stays. Not Now, Escape and closing the panel decline, from
// any input.
// Main actor only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string_view>

#include "clipboard/ClipboardConsentPresenter.h"
#include "views/guard/InjectedInputGuard.h"

namespace velkora {

class ClipboardConsentPanel final : public ClipboardConsentPresenter::Host {
public:
    using LogLine = std::function<void(std::string_view)>;
    // `log` empty: the program's log.
    explicit ClipboardConsentPanel(LogLine log = {});
    ~ClipboardConsentPanel() override;

    void showConsentPanel(const std::string& name, const std::string& peerID, bool alwaysAllowed,
                          ClipboardConsentPresenter::Decide answer) override;
    void closeConsentPanel() override;

    // The panel on screen, if any.
    QWidget* window() const { return window_.data(); }
    const InjectedInputGuard& guard() const { return guard_; }

private:
    LogLine log_;
    QPointer<QWidget> window_;
    InjectedInputGuard guard_;
};

}  // namespace velkora
