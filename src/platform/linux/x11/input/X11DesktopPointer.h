#pragma once
// The pointer of an X server as the window catalog sees it: QueryPointer and WarpPointer on the root
// window, converted through the RandR 1.5 monitor listing (whose bounds put the primary monitor at (0, 0))
// read at each call. Over a connection of its own, opened at the first call; any thread, one at a time.
#include <xcb/xcb.h>

#include <mutex>
#include <string>

#include "platform/input/DesktopPointer.h"

namespace velkora {

class X11DesktopPointer final : public DesktopPointer {
public:
    explicit X11DesktopPointer(std::string display);
    ~X11DesktopPointer() override;
    std::optional<DisplayPoint> location() override;
    bool moveTo(uint32_t displayID, DisplayPoint point) override;

private:
    bool open();

    std::string display_;
    std::mutex lock_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace velkora
