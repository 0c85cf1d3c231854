#pragma once
// The receiver role's own settings window, "Velkora Receiver Settings": the sidebar of its six pages with
// their search and "Quit Velkora" (the whole program) on the left (215 to 260 wide, never collapsed), the page shown
// on the right, and a toolbar with back and forward, the page's title and the receiver's status. Closing
// it hides it and leaves the receiver running. Main thread only.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "pairing/protocol/PairingPromptModel.h"
#include "settings/receiver/ReceiverSettingsWindowModel.h"
#include "views/qt/QueuedCall.h"

class QSplitter;

namespace velkora {

class SettingsDetailPane;
class SettingsNavigationChrome;
class SettingsSidebar;
class StatusBadge;

class ReceiverSettingsWindow final : public QMainWindow {
public:
    // `quit` ends the application through its termination path.
    ReceiverSettingsWindow(std::unique_ptr<ReceiverSettingsWindowModel> model, std::function<void()> quit);
    ~ReceiverSettingsWindow() override;

    ReceiverSettingsWindowModel& model() { return *model_; }

private:
    void receiverChanged();
    void queueRefresh();
    void refreshPage();
    // Follows the running receiver's pairing prompt, whose status line the Devices page shows.
    void followPairingPrompt();
    void showStatus();

    std::unique_ptr<ReceiverSettingsWindowModel> model_;
    std::unique_ptr<SettingsNavigationChrome> chrome_;
    QSplitter* splitter_;
    SettingsSidebar* sidebar_;
    SettingsDetailPane* detail_;
    QPointer<StatusBadge> status_;
    uint64_t receiverObservation_ = 0;
    std::weak_ptr<PairingPromptModel> prompt_;
    PairingPromptModel::ObserverID promptObservation_ = 0;
    // Changes come from inside the page's own controls: drawn once they return.
    QueuedCall pageRefresh_{this, [this] { refreshPage(); }};
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
