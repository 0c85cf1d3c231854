#include "workspace/engine/windows/HostWindowLookup.h"

#include <cmath>

#include "workspace/engine/windows/MainThreadQuery.h"
#include "workspace/engine/windows/OpenSavePanelService.h"

namespace velkora {

namespace {
constexpr double kFrameTolerance = 2;
}

bool framesAgree(const WorkspaceRect& a, const WorkspaceRect& b, double tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.width - b.width) <= tolerance &&
           std::abs(a.height - b.height) <= tolerance;
}

bool framesMatch(const WorkspaceRect& a, const WorkspaceRect& b) { return framesAgree(a, b, kFrameTolerance); }

WorkspaceRect frameOf(const ListedWindow& window) {
    return {double(window.frame.x), double(window.frame.y), double(window.frame.width), double(window.frame.height)};
}

WindowSheetMatcher::Window sheetMatcherWindow(const ListedWindow& window) {
    const bool ordinary = window.kind == WindowKind::normal || window.kind == WindowKind::dialog;
    return {window.windowID, window.processID > 0 ? window.processID : -1, 0, frameOf(window),
            window.title.empty() ? std::nullopt : std::optional(window.title), ordinary && !window.above ? 0 : 1,
            window.transientFor, window.kind == WindowKind::dialog, window.groupLeader};
}

std::optional<WorkspaceRect> readOnscreenWindowBounds(HostWindows& windows, uint32_t window) {
    const auto described = windows.describe(window);
    if (!described || !described->onScreen) return std::nullopt;
    return frameOf(*described);
}

std::optional<int32_t> frontmostProcess(HostWindows& windows) {
    const auto described = describeActiveWindow(windows);
    if (!described || described->processID <= 0) return std::nullopt;
    return described->processID;
}

std::optional<ListedWindow> describeActiveWindow(HostWindows& windows) {
    const auto active = windows.activeWindow();
    if (!active) return std::nullopt;
    return windows.describe(*active);
}

std::optional<int32_t> frontmostProcessOf(const ListedWindow& active, uint32_t window, int32_t pid) {
    if (window != 0 && active.transientFor == window) return pid;
    if (active.processID <= 0) return std::nullopt;
    return active.processID;
}

std::optional<int32_t> frontmostProcessFor(HostWindows& windows, uint32_t window, int32_t pid) {
    const auto described = describeActiveWindow(windows);
    return described ? frontmostProcessOf(*described, window, pid) : std::nullopt;
}

std::optional<uint32_t> findAppWindowByFrame(HostWindows& windows, int32_t pid, const WorkspaceRect& frame) {
    const auto stacked = windows.stacking();
    if (!stacked) return std::nullopt;
    for (auto it = stacked->rbegin(); it != stacked->rend(); ++it)
        if (it->processID == pid && framesMatch(frameOf(*it), frame)) return it->windowID;
    return std::nullopt;
}

std::optional<FocusedWindow> focusedWindowOf(const ListedWindow& active, int32_t pid, uint32_t ownerWindow) {
    const bool ownersDialog = ownerWindow != 0 && active.transientFor == ownerWindow;
    if (active.processID != pid && !ownersDialog) return std::nullopt;
    return FocusedWindow{active.windowID, frameOf(active), active.kind == WindowKind::dialog, active.transientFor};
}

std::optional<FocusedWindow> readFocusedWindow(HostWindows& windows, int32_t pid, uint32_t ownerWindow) {
    const auto described = describeActiveWindow(windows);
    return described ? focusedWindowOf(*described, pid, ownerWindow) : std::nullopt;
}

std::optional<uint32_t> windowNumberAtPoint(const std::shared_ptr<HostWindows>& windows, double x, double y,
                                            double limitSeconds) {
    if (!windows) return std::nullopt;
    auto found = MainThreadQuery::run<std::optional<uint32_t>>(limitSeconds, [windows, x, y]() -> std::optional<uint32_t> {
        const auto stacked = windows->stacking();
        if (!stacked) return std::nullopt;
        for (auto it = stacked->rbegin(); it != stacked->rend(); ++it)
            if (it->onScreen && frameOf(*it).contains({x, y})) return it->windowID;
        return std::nullopt;
    });
    return found ? *found : std::nullopt;
}

bool raiseHostWindow(HostWindows& windows, const WindowCatalogEntry& entry, const std::function<bool()>& hasControl) {
    if (!hasControl()) return false;
    const auto described = windows.describe(entry.windowID);
    if (!described || described->processID != entry.pid) return false;
    // A window on screen is left to the direct raise.
    if (described->onScreen) return false;
    if (!framesMatch(frameOf(*described), entry.frame)) return false;
    // Off screen for another reason (another desktop) and not minimised: left alone. A program has no
    // hidden state of its own here.
    if (!isMinimizedWindowMatching(*described, entry.title)) return false;
    if (!hasControl() || !windows.showAgain(entry.windowID)) return false;
    if (hasControl()) windows.activate(entry.windowID);
    return true;
}

std::vector<ListedWindow> windowsMatching(const std::vector<ListedWindow>& windows, int32_t pid, const std::string& title,
                                          const WorkspaceRect& frame) {
    std::vector<ListedWindow> found;
    for (const auto& window : windows)
        if (window.processID == pid && framesMatch(frameOf(window), frame) && (title.empty() || window.title == title))
            found.push_back(window);
    return found;
}

void minimizeHostWindow(HostWindows& windows, int32_t pid, const std::string& title, const WorkspaceRect& frame,
                        const std::function<bool()>& hasControl, const std::function<void(std::string_view)>& log) {
    const auto listed = windows.stacking();
    if (!listed) return;
    const auto matches = windowsMatching(*listed, pid, title, frame);
    if (matches.size() != 1) {
        if (log) log("workspace: minimize refused, " + std::to_string(matches.size()) + " matching windows");
        return;
    }
    if (hasControl && !hasControl()) return;
    windows.minimise(matches.front().windowID);
}

}  // namespace velkora
