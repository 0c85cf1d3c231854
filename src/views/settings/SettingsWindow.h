#pragma once
// The sender's settings window: made once, kept when closed, brought back by later opens. A sidebar of
// pages with its search on the left, the current page on the right, and one toolbar above both with the
// back and forward buttons, the page's title, the connection status with its quick actions, and the
// keep-available pill while this computer is kept available. Ctrl+[ and Ctrl+] go back and forward.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/sender/SettingsPages.h"
#include "settings/sender/SettingsWindowModel.h"
#include "views/qt/QueuedCall.h"

class QAction;
class QLabel;
class QSplitter;
class QToolBar;
class QToolButton;

namespace velkora {

class SettingsDetailPane;
class SettingsNavigationChrome;
class SettingsSidebar;
class SettingsToolbarStatusView;
class StatusBadge;

class SettingsWindow final : public QMainWindow {
public:
    // `quit` is the application's own quit, which the sidebar's quit button asks for.
    explicit SettingsWindow(std::unique_ptr<SettingsWindowModel> model, std::function<void()> quit = {});
    ~SettingsWindow() override;

    SettingsWindowModel& model() { return *model_; }
    // Installs the settings toolbar once.
    void configureToolbar();

private:
    QWidget* makeToolbarItem(const std::string& identifier);
    // Brings the toolbar's items to `identifiers`: items no longer listed go, new ones are appended.
    void showToolbarItems(const std::vector<std::string>& identifiers);
    // The sender controller announced a change: read once it is stored.
    void queueControllerRefresh();
    void controllerChanged();

    std::unique_ptr<SettingsWindowModel> model_;
    SettingsPageContext pageContext_;
    QSplitter* splitter_;
    SettingsSidebar* sidebar_;
    SettingsDetailPane* detail_;
    QToolBar* toolbar_ = nullptr;
    std::vector<std::pair<std::string, QAction*>> toolbarItems_;
    QPointer<QWidget> trackingSeparator_;
    std::unique_ptr<SettingsNavigationChrome> chrome_;
    QPointer<SettingsToolbarStatusView> status_;
    bool keepAvailableShown_ = false;
    // The sender controller announced a change: read once it is stored.
    QueuedCall controllerRefresh_{this, [this] { controllerChanged(); }};
    uint64_t controllerObservation_ = 0;
    uint64_t receiverObservation_ = 0;
    uint64_t clipboardObservation_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
