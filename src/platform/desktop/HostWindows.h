#pragma once
// This computer's top-level windows as device input aimed at one of them needs them: each window's owner,
// place, title and state, which window is active, which ones lie above which, and the two requests that
// bring a window forward (shown again when minimised; made the active window and raised). Safe from any
// thread; each call answers from the window manager at once. Closing and minimising are asked of the
// window manager as its own buttons would; what follows shows in the next listings.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/ShareableContentSource.h"

namespace velkora {

// A picture a window shows for itself: `argb` holds width × height pixels, rows top first, each 0xAARRGGBB
// with straight (not premultiplied) alpha.
struct WindowIconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

class HostWindows {
public:
    virtual ~HostWindows() = default;
    // The managed windows, bottom first; none when the manager's list cannot be read.
    virtual std::optional<std::vector<ListedWindow>> stacking() = 0;
    // One managed window; none when it is gone or not managed.
    virtual std::optional<ListedWindow> describe(uint32_t window) = 0;
    // The window manager's active window; none when there is none or it cannot be read.
    virtual std::optional<uint32_t> activeWindow() = 0;
    // Shows a minimised window again, without raising it; false when the request could not be made.
    virtual bool showAgain(uint32_t window) = 0;
    // Asks the manager to make `window` active and raise it; false when the request could not be made.
    virtual bool activate(uint32_t window) = 0;

    enum class CloseAsk {
        sent,           // the manager was asked to close it; the program decides
        noCloseButton,  // the program takes no polite close request (no WM_DELETE_WINDOW)
        failed,         // the window is gone or the request could not be made
    };
    // Asks the manager to close `window` as its close button does.
    virtual CloseAsk askToClose(uint32_t window) = 0;
    // Asks the manager to minimise `window` (iconic); false when the request could not be made.
    virtual bool minimise(uint32_t window) = 0;
    // The icon `window` shows for itself, the one nearest `side` pixels square (the smallest at least that
    // large, else the largest); none when it shows none or the desktop does not tell.
    virtual std::optional<WindowIconImage> icon(uint32_t /*window*/, int /*side*/) { return std::nullopt; }
};

}  // namespace velkora
