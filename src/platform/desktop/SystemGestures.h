#pragma once
// The desktop-wide gestures a device may ask for: switch to the next or previous desktop, show the desktop,
// and six more that belong to other desktops' overviews and menus. The backend performs the ones its
// desktop knows and posts nothing for the rest (a shortcut typed in their place would land in the focused
// program).
#include <optional>
#include <string_view>

namespace velkora {

enum class SystemGesture {
    missionControl,
    appExpose,
    nextSpace,
    previousSpace,
    showDesktop,
    launchpad,
    spotlight,
    controlCenter,
    menuBar,
};

// The gesture of a device's name for it ("nextSpace"); none for any other text.
std::optional<SystemGesture> systemGestureNamed(std::string_view name);
std::string_view systemGestureName(SystemGesture gesture);

class SystemGestures {
public:
    virtual ~SystemGestures() = default;
    // On the main thread. Failures and gestures without a meaning here end in a log line.
    virtual void perform(SystemGesture gesture) = 0;
};

}  // namespace velkora
