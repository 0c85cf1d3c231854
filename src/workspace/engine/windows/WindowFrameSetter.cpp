#include "workspace/engine/windows/WindowFrameSetter.h"

#include <cmath>
#include <thread>

#include "foundation/Clock.h"
#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/windows/WindowFrameGeometry.h"

namespace velkora {
namespace {

// Two reads of a frame at rest agree within a point.
constexpr double kSettleTolerance = 1;

// Normal windows and dialogs share the ordinary layer; docks, the desktop and the rest lie elsewhere.
bool onOrdinaryLayer(const ListedWindow& window) {
    return window.kind == WindowKind::normal || window.kind == WindowKind::dialog;
}

std::optional<WorkspaceRect> shownFrame(HostWindows& windows, uint32_t window) {
    return readOnscreenWindowBounds(windows, window);
}

// Reads the window's frame until two passes in a row agree, or the passes run out: the last frame read.
std::optional<WorkspaceRect> settle(const WindowFrameSetter::Desktop& desktop, uint32_t window) {
    std::optional<WorkspaceRect> previous, last;
    for (int pass = 0; pass < WindowFrameSetter::kSettlePasses; ++pass) {
        if (desktop.wait) desktop.wait(WindowFrameSetter::kSettlePass);
        else std::this_thread::sleep_for(WindowFrameSetter::kSettlePass);
        last = shownFrame(*desktop.windows, window);
        if (previous && last && framesAgree(*previous, *last, kSettleTolerance)) break;
        previous = last;
    }
    return last;
}

PixelRect pixelRectOf(const WorkspaceRect& rect) {
    return {int(std::lround(rect.x)), int(std::lround(rect.y)), int(std::lround(rect.width)), int(std::lround(rect.height))};
}

}  // namespace

WindowFrameResult WindowFrameSetter::change(const Desktop& desktop, const Request& request, WindowFrameMemory& memory) {
    using R = WindowFrameResult;
    if (!desktop.windows || !desktop.frames) return R::failed;
    const WindowFrameMemoryKey key{request.windowID, request.pid};
    const auto remembered = memory.entry(key);

    const auto listed = desktop.windows->stacking();
    if (!listed) return R::stale;
    const ListedWindow* window = nullptr;
    for (const auto& w : *listed)
        if (w.windowID == request.windowID) {
            window = &w;
            break;
        }
    if (!window || window->processID != request.pid || !onOrdinaryLayer(*window)) return R::stale;
    if (!window->onScreen) return R::offscreen;
    const WorkspaceRect current = frameOf(*window);
    for (const auto& w : *listed)
        if (w.windowID != window->windowID && w.processID == request.pid && w.onScreen && onOrdinaryLayer(w) &&
            framesMatch(frameOf(w), current))
            return R::ambiguous;
    if (!request.title.empty() && window->title != request.title) return R::stale;
    if (window->kind != WindowKind::normal) return R::notResizable;

    const auto sizing = desktop.frames->sizing(request.windowID);
    if (!sizing) return R::stale;
    if (sizing->fullScreen) return R::fullScreen;
    if (window->minimised) return R::offscreen;
    // A program that gives one size as both its least and its most cannot be resized.
    if (sizing->maxWidth > 0 && sizing->maxWidth == sizing->minWidth && sizing->maxHeight > 0 &&
        sizing->maxHeight == sizing->minHeight)
        return R::notResizable;

    const auto screens = desktop.frames->screens();
    if (screens.empty()) return R::failed;
    WorkspaceRect target;
    uint32_t displayID = 0;
    if (request.op == WindowFrameOp::restore) {
        if (!remembered) return R::nothingToRestore;
        if (!framesMatch(current, remembered->after)) {
            memory.forget(key);
            return R::changed;
        }
        std::vector<WorkspaceRect> bounds;
        for (const auto& screen : screens) bounds.push_back(workspaceRectOf(screen.bounds));
        if (screenCoverage(remembered->before, bounds) < 0.5) return R::displayChanged;
        target = remembered->before;
    } else {
        const auto screen = bestScreen(current, screens);
        if (!screen) return R::offscreen;
        const auto fill = fillTarget(*screen, *sizing);
        if (!fill) return R::failed;
        if (framesMatch(current, *fill)) return R::alreadyFilled;
        target = *fill;
        displayID = screen->displayID;
    }

    if (request.hasControl && !request.hasControl()) return R::control;
    const auto fresh = shownFrame(*desktop.windows, request.windowID);
    if (!fresh || !framesMatch(*fresh, current)) return R::stale;
    if (!desktop.frames->requestFrame(request.windowID, pixelRectOf(target), *sizing)) return R::failed;

    const auto reached = settle(desktop, request.windowID);
    if (!reached) return R::failed;
    const bool leftOver = remembered && framesMatch(remembered->after, current);
    if (!framesMatch(*reached, current)) {
        if (request.op == WindowFrameOp::restore) {
            memory.forget(key);
            return framesMatch(*reached, target) ? R::restored : R::failed;
        }
        // A fill after a fill keeps the frame from before the first one.
        const double at = desktop.uptime ? desktop.uptime() : SystemClock::shared().uptimeSeconds();
        memory.remember(key, {leftOver ? remembered->before : current, *reached, displayID, request.title, at});
        return classifyFrameChange(reached, current, target);
    }
    if (request.op == WindowFrameOp::restore) return R::failed;
    return leftOver ? R::limited : R::notResizable;
}

void WindowFrameSetter::request(Desktop desktop, std::shared_ptr<Scheduler> queue, Request request,
                                std::shared_ptr<WindowFrameMemory> memory, Log log, Completion completion) {
    if (!queue || !memory) return;
    queue->post([desktop = std::move(desktop), request = std::move(request), memory = std::move(memory),
                 log = std::move(log), completion = std::move(completion)] {
        const auto result = change(desktop, request, *memory);
        if (log)
            log("workspace: " + std::string(rawValue(request.op)) + " window " + std::to_string(request.windowID) +
                " on this computer: " + std::string(rawValue(result)));
        if (completion) completion(result);
    });
}

}  // namespace velkora
