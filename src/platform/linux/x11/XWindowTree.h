#pragma once
// The X server's window tree, read: a window's children in their stacking order, and which of the root's
// children holds a window (the frame a window manager put it in, or the window itself).
#include <xcb/xcb.h>

#include <optional>
#include <vector>

namespace velkora {

// The children of `window`, bottom to top; none when the server does not answer.
std::vector<xcb_window_t> childWindows(xcb_connection_t* connection, xcb_window_t window);

// The child of `root` that holds `window`; none when the window is gone or not under `root`.
std::optional<xcb_window_t> topLevelWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

}  // namespace velkora
