/*
 * Reads and moves the pointer in the monitor listing's coordinates, while X itself counts from the
 * root window's corner. Both public calls take the lock, get a working connection from `open`,
 * read the monitors afresh and derive the offset between the two spaces with `listingOrigin`.
 * `location` subtracts that offset and `moveTo` adds it, so a point read by one can be handed to
 * the other.
 */
#include "platform/linux/x11/input/X11DesktopPointer.h"

#include <cmath>
#include <cstdlib>

#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/XServerConnection.h"

namespace velkora {
namespace {

// Where the listing's origin is on the root window: the primary monitor's top-left corner.
std::optional<std::pair<int, int>> listingOrigin(const std::vector<MonitorDescription>& monitors) {
    // The difference of a monitor's two positions is the offset. With the primary at root pixel
    // 1920 and at 0 in the listing the offset is 1920, so root x 2000 is listing x 80.
    const auto main = mainOrFirstDisplay(monitors);
    if (!main) return std::nullopt;
    return std::make_pair(main->pixels.x - main->bounds.x, main->pixels.y - main->bounds.y);
}

}  // namespace

X11DesktopPointer::X11DesktopPointer(std::string display) : display_(std::move(display)) {}

X11DesktopPointer::~X11DesktopPointer() {
    if (c_) xcb_disconnect(c_);
}

// The caller holds `lock_`. A connection in error stays in `c_` until the next call, which closes
// it and tries again, so a restarted server is picked up without a new object.
bool X11DesktopPointer::open() {
    if (c_ && !xcb_connection_has_error(c_)) return true;
    if (c_) xcb_disconnect(c_);
    int screenNumber = 0;
    c_ = connectToXServer(display_, &screenNumber, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // The display string can name a screen other than the first, and each screen has its own root
    // window.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    return true;
}

std::optional<DisplayPoint> X11DesktopPointer::location() {
    std::lock_guard guard(lock_);
    if (!open()) return std::nullopt;
    auto monitors = RandrMonitorList::read(c_, root_);
    auto* pointer = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    std::optional<DisplayPoint> at;
    const auto origin = monitors.ok() ? listingOrigin(*monitors) : std::nullopt;
    // Without the pointer or the offset there is no position to give, so either failure leaves the
    // answer empty.
    if (pointer && origin) at = DisplayPoint{double(pointer->root_x - origin->first), double(pointer->root_y - origin->second)};
    std::free(pointer);
    return at;
}

bool X11DesktopPointer::moveTo(uint32_t displayID, DisplayPoint point) {
    std::lock_guard guard(lock_);
    // Rounding NaN or infinity to an integer has no defined result, so such points are refused
    // first.
    if (!open() || !std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    auto monitors = RandrMonitorList::read(c_, root_);
    if (!monitors.ok()) return false;
    const auto origin = listingOrigin(*monitors);
    for (const auto& monitor : *monitors) {
        if (monitor.displayID != displayID) continue;
        const DisplayRect bounds{double(monitor.bounds.x), double(monitor.bounds.y), double(monitor.bounds.width),
                                 double(monitor.bounds.height)};
        // A point outside the named monitor is refused, not moved to its edge.
        if (!origin || !bounds.contains(point)) return false;
        // Without a source window the warp is unconditional, and with the root as target the
        // position is absolute. Listing x 80.4 with an offset of 1920 goes to 2000.
        xcb_warp_pointer(c_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, int16_t(std::lround(point.x) + origin->first),
                         int16_t(std::lround(point.y) + origin->second));
        // Done once the server has taken it: the next read of the pointer sees it there.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return !xcb_connection_has_error(c_);
    }
    return false;
}

}  // namespace velkora
