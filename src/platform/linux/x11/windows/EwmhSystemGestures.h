#pragma once
// System gestures through the window manager's EWMH root-window protocol: the next and previous desktop
// ask for _NET_CURRENT_DESKTOP one up or down (never past the first or last of _NET_NUMBER_OF_DESKTOPS),
// show-desktop turns _NET_SHOWING_DESKTOP over. The other gestures have no counterpart and are logged as
// not available. Each gesture opens its own short connection to the server.
#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop/SystemGestures.h"

namespace velkora {

class EwmhSystemGestures final : public SystemGestures {
public:
    // `display` empty: $DISPLAY.
    EwmhSystemGestures(std::string display, std::function<void(std::string_view)> log)
        : display_(std::move(display)), log_(std::move(log)) {}

    void perform(SystemGesture gesture) override;

private:
    std::string display_;
    std::function<void(std::string_view)> log_;
};

}  // namespace velkora
