#pragma once
// The settings window: made once, kept when closed, brought back by later opens.
#include <QMainWindow>
#include <memory>

#include "settings/SettingsWindowModel.h"

class QToolBar;

namespace velkora {

class SettingsWindow final : public QMainWindow {
public:
    explicit SettingsWindow(std::unique_ptr<SettingsWindowModel> model);
    ~SettingsWindow() override;

    SettingsWindowModel& model() { return *model_; }
    // Installs the settings toolbar once.
    void configureToolbar();

private:
    std::unique_ptr<SettingsWindowModel> model_;
    QToolBar* toolbar_ = nullptr;
};

}  // namespace velkora
