#pragma once
// The floating "Display Arrangement" panel: which device wants to move which displays, from where to
// where, and the owner's Allow or Don't Allow. One question at a time: a second one while the panel is
// up is answered `busy`. Closing the panel declines. Its buttons answer only the pointer of a person at
// this computer: made-up clicks (a device's own pointer goes through XTEST) and every key are refused,
// so a device that controls the pointer cannot approve its own request.
// Main actor only.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "displays/DisplayArrangementPanelPresenter.h"
#include "displays/DisplayTopologyLog.h"
#include "views/InjectedInputGuard.h"

namespace velkora {

class DisplayArrangementPanel final : public DisplayArrangementPanelPresenter {
public:
    static constexpr size_t kShownChanges = 4;

    // `log` empty: the program's log.
    explicit DisplayArrangementPanel(LogLine log = {});
    ~DisplayArrangementPanel() override;

    void showArrangementPanel(const DisplayArrangementConfirmationRequest& request, const std::string& deviceName,
                              const std::map<DisplayID, std::string>& names,
                              DisplayArrangementConfirming::Completion done) override;
    void dismissArrangementPanel(uint64_t token) override;

    // The panel on screen, if any.
    QWidget* window() const { return window_.data(); }
    const InjectedInputGuard& guard() const { return guard_; }

private:
    void answer(DisplayArrangementDecision decision);
    void close();

    LogLine log_;
    QPointer<QWidget> window_;
    uint64_t token_ = 0;
    DisplayArrangementConfirming::Completion done_;
    InjectedInputGuard guard_;
};

}  // namespace velkora
