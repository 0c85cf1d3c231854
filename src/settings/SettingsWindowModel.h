#pragma once
// The settings window's content: made from the sender controller and the receiver role's controller, with
// its size limits and title. It owns the window's navigation model, which starts on the Overview page;
// its toolbar is installed once.
#include <string>
#include <utility>

#include "settings/SettingsNavigationModel.h"

namespace velkora {

class CapturePermissions;
class ReceiverController;
class SenderController;

class SettingsWindowModel {
public:
    static constexpr int kContentWidth = 840;
    static constexpr int kContentHeight = 600;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 500;

    // `receiver`: whose mirror offer the window shows; none: it shows none.
    // `permissions`: whether input may be posted, for the Input page; none: it may not.
    explicit SettingsWindowModel(SenderController& controller, ReceiverController* receiver = nullptr,
                                 CapturePermissions* permissions = nullptr)
        : controller_(controller), receiver_(receiver), permissions_(permissions) {}

    static std::string windowTitle() { return "Velkora Settings"; }
    SenderController& controller() const { return controller_; }
    ReceiverController* receiver() const { return receiver_; }
    CapturePermissions* permissions() const { return permissions_; }
    SettingsNavigationModel& navigation() { return navigation_; }

    // True the first time only: the toolbar is installed once per window.
    bool configureToolbar() { return !std::exchange(toolbarConfigured_, true); }

private:
    SenderController& controller_;
    ReceiverController* receiver_;
    CapturePermissions* permissions_;
    SettingsNavigationModel navigation_{SettingsCategory::overview};
    bool toolbarConfigured_ = false;
};

}  // namespace velkora
