#pragma once
// The settings window's content: made from the sender controller (and, once there is one, the update
// controller), with its size limits and title; its toolbar is installed once.
#include <string>
#include <utility>

namespace velkora {

class SenderController;

class SettingsWindowModel {
public:
    static constexpr int kContentWidth = 840;
    static constexpr int kContentHeight = 600;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 500;

    explicit SettingsWindowModel(SenderController& controller) : controller_(controller) {}

    static std::string windowTitle() { return "Velkora Settings"; }
    SenderController& controller() const { return controller_; }

    // True the first time only: the toolbar is installed once per window.
    bool configureToolbar() { return !std::exchange(toolbarConfigured_, true); }

private:
    SenderController& controller_;
    bool toolbarConfigured_ = false;
};

}  // namespace velkora
