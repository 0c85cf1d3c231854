#pragma once
// The right end of the settings toolbar: the status badge (a dot by the overall phase and the status
// text), the quick actions for the one stream when exactly one device is served, and the pill shown while
// this computer is kept available. Computed afresh from the sender controller (or, while this computer is
// a display, the receiver) each time it changes.
#include <functional>
#include <string>
#include <vector>

#include "shell/ConnectionPhase.h"

namespace velkora {

class ReceiverController;
class SenderController;

enum class StatusDotColor { green, orange, secondary, yellow, red, dimmedSecondary };
StatusDotColor statusDotColor(CanonicalConnectionPhase phase);

struct ToolbarQuickAction {
    std::string symbol;
    std::string toolTip;
    std::string accessibleName;
    bool destructive = false;
    std::function<void()> press;  // reads the session's state at the moment of the press
};

struct ToolbarStatus {
    StatusDotColor dot = StatusDotColor::dimmedSecondary;
    std::string text;            // shown as it is
    std::string accessibleName;  // "Status: " + the text
    std::vector<ToolbarQuickAction> quickActions;
};

// While this computer is a display (`receiver` given and its role on) the badge says what the receiver's
// status line says, in its colour, and offers no quick actions; else the sender's sessions' status.
ToolbarStatus toolbarStatus(SenderController& controller, const ReceiverController* receiver = nullptr);

// The pill's text, which is also its accessible name.
inline constexpr const char* kKeepingAvailableText = "Keeping Computer Available";

}  // namespace velkora
