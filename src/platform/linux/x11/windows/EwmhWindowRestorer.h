#pragma once
// Brings a window back through the window manager's _NET_ACTIVE_WINDOW request, which shows an iconic
// window again and raises it. Each request opens its own short connection to the server.
#include <string>

#include "platform/desktop/WindowRestore.h"

namespace velkora {

class EwmhWindowRestorer final : public WindowRestorer {
public:
    // `display` empty: $DISPLAY.
    explicit EwmhWindowRestorer(std::string display) : display_(std::move(display)) {}
    bool restore(uint32_t windowID) override;

private:
    std::string display_;
};

}  // namespace velkora
