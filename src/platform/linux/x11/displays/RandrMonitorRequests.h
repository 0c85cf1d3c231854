#pragma once
// RandR 1.5 helpers shared by the display configuration and the virtual monitors.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace velkora {

// A reply from xcb, freed with it.
template <class T>
using RandrReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
RandrReply<T> ownReply(T* reply) {
    return RandrReply<T>(reply, &std::free);
}

// A connection to `displayName` (empty: $DISPLAY) that announced RandR 1.5, with its screen; the server
// ignores monitor requests from a client that did not. Empty `connection` when either failed.
struct Randr15Connection {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
};
Randr15Connection connectRandr15(const std::string& displayName);

// 0 when the checked request went through, else the X error code.
int randrErrorCode(xcb_connection_t* connection, xcb_void_cookie_t cookie);

// A SetMonitor or DeleteMonitor of this process, waited for: 0 when it went through, else the X error
// code. The server tells no client of monitors set or deleted, so each counts in `randrMonitorChanges`,
// which a kept monitor list compares.
int randrMonitorRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie);
uint64_t randrMonitorChanges();

// A monitor named `name` (not automatic) over `rect` {x, y, width, height}, with its size in millimetres.
xcb_randr_monitor_info_t randrMonitorInfo(xcb_atom_t name, bool primary, const std::array<int32_t, 4>& rect,
                                          uint32_t millimetresWide, uint32_t millimetresHigh);

// SetMonitor (checked) for `info` followed by its outputs. Written out by hand: the generated request
// builder of some libxcb releases hands the sender one more (uninitialised) part than it filled in, which
// now and then closes the connection.
xcb_void_cookie_t setRandrMonitor(xcb_connection_t* connection, xcb_window_t root, xcb_randr_monitor_info_t info,
                                  const std::vector<xcb_randr_output_t>& outputs);

}  // namespace velkora
