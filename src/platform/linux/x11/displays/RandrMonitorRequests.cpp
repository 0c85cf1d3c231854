#include "platform/linux/x11/displays/RandrMonitorRequests.h"

#include <atomic>

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/x11/XServerConnection.h"

namespace velkora {

Randr15Connection connectRandr15(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* c = connectToXServer(displayName, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return {};
    }
    auto version = ownReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5) ||
        !screens.rem) {
        xcb_disconnect(c);
        return {};
    }
    return {c, screens.data};
}

int randrErrorCode(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

namespace {
std::atomic<uint64_t> monitorChanges{0};
}

int randrMonitorRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    const int code = randrErrorCode(connection, cookie);
    ++monitorChanges;  // a refused request may still have deleted the monitor before it
    return code;
}

uint64_t randrMonitorChanges() { return monitorChanges.load(); }

xcb_randr_monitor_info_t randrMonitorInfo(xcb_atom_t name, bool primary, const std::array<int32_t, 4>& rect,
                                          uint32_t millimetresWide, uint32_t millimetresHigh) {
    xcb_randr_monitor_info_t info{};
    info.name = name;
    info.primary = primary;
    info.automatic = 0;
    info.x = int16_t(rect[0]);
    info.y = int16_t(rect[1]);
    info.width = uint16_t(rect[2]);
    info.height = uint16_t(rect[3]);
    info.width_in_millimeters = millimetresWide;
    info.height_in_millimeters = millimetresHigh;
    return info;
}

xcb_void_cookie_t setRandrMonitor(xcb_connection_t* connection, xcb_window_t root, xcb_randr_monitor_info_t info,
                                  const std::vector<xcb_randr_output_t>& outputs) {
    info.nOutput = uint16_t(outputs.size());
    std::vector<uint8_t> record(sizeof info + outputs.size() * sizeof(xcb_randr_output_t));
    std::copy_n(reinterpret_cast<const uint8_t*>(&info), sizeof info, record.data());
    std::copy_n(reinterpret_cast<const uint8_t*>(outputs.data()), outputs.size() * sizeof(xcb_randr_output_t),
                record.data() + sizeof info);
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = root;
    iovec parts[4];  // xcb_send_request uses the two slots in front of the ones it is given
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = record.data();
    parts[3].iov_len = record.size();
    return {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

}  // namespace velkora
