#include "platform/linux/x11/displays/DpmsDisplayPower.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

namespace {

struct Info {
    bool enabled = false;
    uint16_t level = XCB_DPMS_DPMS_MODE_ON;
};

// The server's power saving; none when it has no DPMS.
std::optional<Info> readInfo(xcb_connection_t* c) {
    // A request of an extension the server lacks would close the connection.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_dpms_id);
    if (!extension || !extension->present) return std::nullopt;
    xcb_dpms_capable_reply_t* capable = xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr);
    const bool hasDpms = capable && capable->capable;
    std::free(capable);
    if (!hasDpms) return std::nullopt;
    xcb_dpms_info_reply_t* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
    if (!info) return std::nullopt;
    Info out{info->state != 0, info->power_level};
    std::free(info);
    return out;
}

int32_t errorCodeOf(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (!error) return xcb_connection_has_error(c) ? -1 : 0;  // a lost server answers nothing
    const int32_t code = error->error_code;
    std::free(error);
    return code;
}

}  // namespace

Result<std::shared_ptr<DpmsDisplayPower>> DpmsDisplayPower::open(const std::string& display) {
    auto connection = XServerConnection::open(display);
    if (!connection) return unexpected(connection.error());
    return std::make_shared<DpmsDisplayPower>(*connection);
}

bool DpmsDisplayPower::displaysAsleep() {
    const auto info = readInfo(connection_->get());
    return info && info->enabled && info->level != XCB_DPMS_DPMS_MODE_ON;
}

int32_t DpmsDisplayPower::promoteInteractiveWake() {
    xcb_connection_t* c = connection_->get();
    if (xcb_connection_has_error(c)) return -1;
    // Forcing a level is refused while power saving is disabled; the screen is on then anyway.
    if (const auto info = readInfo(c); info && info->enabled && info->level != XCB_DPMS_DPMS_MODE_ON) {
        if (int32_t code = errorCodeOf(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_ON))) return code;
    }
    return errorCodeOf(c, xcb_force_screen_saver_checked(c, XCB_SCREEN_SAVER_RESET));
}

}  // namespace velkora
