#pragma once
// Moving and resizing this computer's top-level windows as the window manager allows: each monitor with
// the part of it windows may use, what a window's size hints and decorations allow, and the request that
// gives a window a new place and size. Frames are the client's own rectangle on the root window (what
// `HostWindows` lists), without the manager's decorations. Safe from any thread; each call answers from
// the window manager at once, and a new frame shows in the next reads once the manager applied it.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/displays/MonitorListing.h"

namespace velkora {

struct FrameScreen {
    uint32_t displayID = 0;
    PixelRect bounds;  // the monitor on the root window
    PixelRect usable;  // the part the window manager leaves windows (without panels and docks)
    bool operator==(const FrameScreen&) const = default;
};

struct WindowSizing {
    // The manager's decorations around the client.
    int left = 0, right = 0, top = 0, bottom = 0;
    // From the program's size hints: 0 where it gives none.
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    int baseWidth = 0, baseHeight = 0, widthStep = 0, heightStep = 0;
    bool fullScreen = false;
    bool operator==(const WindowSizing&) const = default;
};

class HostWindowFrames {
public:
    virtual ~HostWindowFrames() = default;
    // The monitors in the server's order; empty when they cannot be read.
    virtual std::vector<FrameScreen> screens() = 0;
    // None when the window is gone or cannot be read.
    virtual std::optional<WindowSizing> sizing(uint32_t window) = 0;
    // Asks the manager to give the client `frame` (its decorations go around it); false when the request
    // could not be made.
    virtual bool requestFrame(uint32_t window, const PixelRect& frame, const WindowSizing& sizing) = 0;
};

}  // namespace velkora
