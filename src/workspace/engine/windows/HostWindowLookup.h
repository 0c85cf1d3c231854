#pragma once
// The engine's questions about this computer's windows when device input is aimed at one of them: are two
// frames the same window's, where is a window while it is on screen, which program is in front, which of
// a program's windows has a given frame or the focus, which window lies under a point, bringing a listed
// window that is off screen back and forward, and minimising one. Plain functions over the platform's
// window service.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/HostWindows.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/catalog/WindowSheetMatcher.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// Minimum x and y, width and height each differ by `tolerance` points at most.
bool framesAgree(const WorkspaceRect& a, const WorkspaceRect& b, double tolerance);
// Two frames of one window: they agree within 2 points.
bool framesMatch(const WorkspaceRect& a, const WorkspaceRect& b);
WorkspaceRect frameOf(const ListedWindow& window);
// The window as the dialog matching reads it (no identity generation).
WindowSheetMatcher::Window sheetMatcherWindow(const ListedWindow& window);

// The window's frame while the manager shows it; none when it is minimised, unmapped or gone.
std::optional<WorkspaceRect> readOnscreenWindowBounds(HostWindows& windows, uint32_t window);
// The process of the active window: the program in front.
std::optional<int32_t> frontmostProcess(HostWindows& windows);
// As `frontmostProcess`, but `pid` (the program of `window`) when the active window is a dialog of
// `window` from another program, as a desktop portal's file chooser is: what goes to the window in front
// then goes to that window's own dialog.
std::optional<int32_t> frontmostProcessFor(HostWindows& windows, uint32_t window, int32_t pid);
// The same of the active window as the manager described it.
std::optional<int32_t> frontmostProcessOf(const ListedWindow& active, uint32_t window, int32_t pid);
// The active window as the manager describes it; none when there is none or it cannot be read.
std::optional<ListedWindow> describeActiveWindow(HostWindows& windows);
// The first window of `pid`, front-most first, whose frame matches `frame`.
std::optional<uint32_t> findAppWindowByFrame(HostWindows& windows, int32_t pid, const WorkspaceRect& frame);

struct FocusedWindow {
    uint32_t window = 0;
    WorkspaceRect frame;
    bool dialogLike = false;  // a dialog, or transient for another window
    uint32_t transientFor = 0;
    bool operator==(const FocusedWindow&) const = default;
};
// The window of `pid` that has the keyboard: the active window when `pid` owns it, or when it is a dialog
// of `ownerWindow` (not 0) from another program.
std::optional<FocusedWindow> readFocusedWindow(HostWindows& windows, int32_t pid, uint32_t ownerWindow = 0);
// The same of the active window as the manager described it.
std::optional<FocusedWindow> focusedWindowOf(const ListedWindow& active, int32_t pid, uint32_t ownerWindow = 0);

// The top-most shown window holding the point, asked on the main thread within `limitSeconds`; none when
// no window holds it or the answer did not come in time.
std::optional<uint32_t> windowNumberAtPoint(const std::shared_ptr<HostWindows>& windows, double x, double y, double limitSeconds);

// Brings a window the catalog lists off screen back and forward: only the same window (same owner, its
// frame within 2 points of the listed one, the listed title when it has one), only when it is minimised;
// it is shown again, then made active. `hasControl` is asked again before each step; the first false
// stops there. True when it was shown again.
bool raiseHostWindow(HostWindows& windows, const WindowCatalogEntry& entry, const std::function<bool()>& hasControl);

// The windows of `pid` whose frame matches `frame` and, when `title` is not empty, whose title is exactly
// `title`, in the order listed.
std::vector<ListedWindow> windowsMatching(const std::vector<ListedWindow>& windows, int32_t pid, const std::string& title,
                                          const WorkspaceRect& frame);

// Minimises the one window of `pid` that matches `title` and `frame`; with none or several, logs
// "workspace: minimize refused, <count> matching windows" and changes nothing. `hasControl` is asked
// right before the request; false leaves the window alone.
void minimizeHostWindow(HostWindows& windows, int32_t pid, const std::string& title, const WorkspaceRect& frame,
                        const std::function<bool()>& hasControl, const std::function<void(std::string_view)>& log);

}  // namespace velkora
