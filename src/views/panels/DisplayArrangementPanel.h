#pragma once
// The floating "Display Arrangement" panel: which device wants to move which displays, from where to
// where, and the owner's Rearrange or Don't Allow. One question at a time: a second one while the panel is
// up is answered `busy`. Closing the panel, Escape and a minute without an answer decline; a question
// the device withdraws closes unanswered. Rearrange works only a second after the question shows, and
// only for the pointer of a person at this computer: made-up clicks (a device's own pointer goes through
// XTEST) and every other key are refused, so a device that controls the pointer cannot approve its own
// request. Main actor only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "displays/arrangement/DisplayArrangementPanelPresenter.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "foundation/Executor.h"
#include "views/guard/InjectedInputGuard.h"

namespace velkora {

class ArmsAfterDelay;

class DisplayArrangementPanel final : public DisplayArrangementPanelPresenter {
public:
    static constexpr size_t kShownChanges = 4;
    static constexpr Duration kTimeout = std::chrono::seconds(60);

    // `log` empty: the program's log.
    explicit DisplayArrangementPanel(Scheduler& main, LogLine log = {});
    ~DisplayArrangementPanel() override;

    // Puts a shown panel on screen, off the displays devices are streaming; empty: where the window
    // system puts it.
    std::function<void(QWidget&)> place;

    void showArrangementPanel(const DisplayArrangementConfirmationRequest& request, const std::string& deviceName,
                              const std::map<DisplayID, std::string>& names,
                              DisplayArrangementConfirming::Completion done) override;
    void dismissArrangementPanel(uint64_t token) override;

    // The panel on screen, if any.
    QWidget* window() const { return window_.data(); }
    const InjectedInputGuard& guard() const { return guard_; }

private:
    void answer(uint64_t token, DisplayArrangementDecision decision);
    void close();

    Scheduler& main_;
    LogLine log_;
    QPointer<QWidget> window_;
    uint64_t token_ = 0;
    DisplayArrangementConfirming::Completion done_;
    std::unique_ptr<ArmsAfterDelay> arming_;
    Timer timeout_;
    InjectedInputGuard guard_;
};

}  // namespace velkora
