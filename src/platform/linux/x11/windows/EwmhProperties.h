#pragma once
// The window manager's EWMH and ICCCM properties, read and asked for over xcb-ewmh and xcb-icccm: one atom
// cache per X connection, interned once in a single round trip, and the window and root-window reads the
// backends make (the stacking client list, a window's process and class, the desktops, show-desktop) with
// the requests that change them.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/displays/MonitorWorkAreas.h"

namespace velkora {

class EwmhProperties {
public:
    // The cache for connection `c` and the screen whose root is `root`; none when the server did not answer.
    static std::unique_ptr<EwmhProperties> open(xcb_connection_t* c, xcb_window_t root);
    ~EwmhProperties();
    EwmhProperties(const EwmhProperties&) = delete;
    EwmhProperties& operator=(const EwmhProperties&) = delete;

    // _NET_CLIENT_LIST_STACKING, bottom first (empty when the window manager sets none).
    std::vector<xcb_window_t> clientListStacking();
    // _NET_ACTIVE_WINDOW on the root window; none when unset or no window.
    std::optional<xcb_window_t> activeWindow();
    // _NET_WM_PID.
    std::optional<uint32_t> processID(xcb_window_t window);
    struct WindowClass {
        std::string instance, className;
    };
    // WM_CLASS.
    std::optional<WindowClass> windowClass(xcb_window_t window);
    // _NET_CURRENT_DESKTOP, _NET_NUMBER_OF_DESKTOPS and _NET_SHOWING_DESKTOP on the root window.
    std::optional<uint32_t> currentDesktop();
    std::optional<uint32_t> numberOfDesktops();
    std::optional<bool> showingDesktop();
    // Asks the window manager to switch to desktop `index` or to show or leave the desktop; returns once the
    // server took the request.
    void requestCurrentDesktop(uint32_t index);
    void requestShowingDesktop(bool show);
    // Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW, as a pager would: it is shown
    // again when iconic, and raised); returns once the server took the request.
    void requestActiveWindow(xcb_window_t window);
    // Whether the client lists WM_DELETE_WINDOW in WM_PROTOCOLS; none when the window cannot be read.
    std::optional<bool> takesDeleteWindow(xcb_window_t window);
    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW, as a pager would).
    void requestCloseWindow(xcb_window_t window);
    // Asks the window manager to iconify `window` (ICCCM WM_CHANGE_STATE to IconicState).
    void requestIconic(xcb_window_t window);
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // _NET_WORKAREA of the current desktop; none when unset.
    std::optional<Area> workArea();
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    // _NET_FRAME_EXTENTS; none when unset.
    std::optional<Extents> frameExtents(xcb_window_t window);
    // _NET_WM_STRUT_PARTIAL, or _NET_WM_STRUT along whole edges; none when the window reserves nothing.
    std::optional<ReservedEdges> reservedEdges(xcb_window_t window, int rootWidth, int rootHeight);
    // Whether _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN.
    bool fullScreen(xcb_window_t window);
    // Asks the window manager to move and resize `window` as a pager would (_NET_MOVERESIZE_WINDOW, north
    // west gravity: `x` and `y` place the decorations' corner, `width` and `height` are the client's).
    void requestMoveResize(xcb_window_t window, int x, int y, int width, int height);

private:
    EwmhProperties() = default;
    void sync();

    xcb_atom_t atomNamed(const char* name);

    xcb_ewmh_connection_t ewmh_{};
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE, changeState_ = XCB_ATOM_NONE;
    bool interned_ = false;
    int screen_ = 0;
};

}  // namespace velkora
