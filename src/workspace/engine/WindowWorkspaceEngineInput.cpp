// The engine's side of device input: where each pointer event lands among this computer's windows.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/WireJSON.h"
#include "workspace/engine/HostWindowLookup.h"
#include "workspace/engine/OpenSavePanelService.h"
#include "workspace/engine/WorkspaceKeyboardGate.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {

namespace {

constexpr int kRaiseChecks = 25;                   // 0.25 s in steps of 10 ms for a raised window to come forward
constexpr double kPointVerdictLifetime = 0.1;      // seconds a point verdict answers moves
constexpr double kPointVerdictSquare = 80;         // points around a reaching point that the verdict covers
constexpr double kWindowAtPointLimit = 0.05;       // seconds the window under a point may take
constexpr double kUntargetedScrollFactor = 0.5;
constexpr double kKeyboardRecheck = 0.2;           // seconds a keyboard decision answers keys
constexpr size_t kMostLoggedCovers = 64;

WorkspacePointerPhase phaseOf(InputTargetMapper::Phase phase) {
    switch (phase) {
    case InputTargetMapper::Phase::began: return WorkspacePointerPhase::down;
    case InputTargetMapper::Phase::dragged:
    case InputTargetMapper::Phase::moved: return WorkspacePointerPhase::move;
    case InputTargetMapper::Phase::ended: return WorkspacePointerPhase::up;
    case InputTargetMapper::Phase::scroll: return WorkspacePointerPhase::scroll;
    }
    return WorkspacePointerPhase::move;
}

}  // namespace

std::optional<std::string> WindowWorkspaceEngine::Targeting::placedActiveTile() const {
    if (!activeTile) return std::nullopt;
    for (const auto& tile : assignments)
        if (tile.tileID == *activeTile && windowFrames.contains(tile.windowID)) return activeTile;
    return std::nullopt;
}

bool WindowWorkspaceEngine::applyRequestTargeting(const nlohmann::json& request, const std::map<uint32_t, WorkspaceRect>& frames) {
    for (const auto& [window, frame] : frames) targeting_.windowFrames[window] = frame;
    targeting_.autoPan = WorkspaceAutoPanWire::ofRequest(request);
    paneCameras_ = carryPaneCameras(assignments_, paneCameras_);
    const bool unbound = targeting_.setAssignments(assignments_);
    if (const auto focus = wire::readString(request, "focus")) targeting_.setActiveTile(focus);
    return unbound;
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::targetPointer(const PointerEvent& event) {
    std::lock_guard lock(inputLock_);
    const Phase phase = event.phase;
    const bool motion = phase == Phase::dragged || phase == Phase::moved;
    if (motion) targeting_.pointerDriven = !event.at;
    const bool relative = !event.at && phase != Phase::scroll;
    if (relative) {
        // Over the overview a relative move takes this computer's cursor across its displays; any other
        // event lands where the cursor is.
        const auto& holder = targeting_.boundTile ? targeting_.boundTile : targeting_.activeTile;
        if (const auto* tile = holder ? targeting_.assignment(*holder) : nullptr; tile && tile->isOverview) {
            const WorkspaceTileAssignment overview = *tile;
            std::optional<WorkspacePoint> cursor;
            if (motion && event.by) {
                cursor = moveOverviewCursor(overview, event.by->x, event.by->y);
            } else if (!overviewDisplayList_.empty()) {
                const WorkspaceRect pane{overview.rect.x * targeting_.canvas.width, overview.rect.y * targeting_.canvas.height,
                                         overview.rect.width * targeting_.canvas.width, overview.rect.height * targeting_.canvas.height};
                cursor = overviewCursorPoint(OverviewPaneLayout::make(overviewDisplayList_, overview.fit, pane, overview.zoom));
            }
            if (!cursor) return std::nullopt;
            return Point{cursor->x, cursor->y};
        }
    }
    std::optional<WorkspaceInputTargeting::Target> target;
    const WorkspacePoint stored = targeting_.pointer;
    const WorkspacePoint at = event.at ? WorkspacePoint{event.at->x, event.at->y} : stored;
    if (motion && !event.at) {
        if (event.by) target = targeting_.moveRelative(event.by->x, event.by->y);
    } else if (phase == Phase::scroll) {
        target = targeting_.pointerEvent(WorkspacePointerPhase::scroll, stored.x, stored.y);
    } else {
        target = targeting_.pointerEvent(phaseOf(phase), at.x, at.y);
    }
    if (auto followed = targeting_.takeFollowedTiles(); !followed.empty()) {
        recordPaneCameras(paneCameras_, followed, targeting_.assignments);
        queuePaneCameraApply();
    }
    if (!target) return std::nullopt;
    auto point = reachWindow(phase, event, *target);
    if (!point && phase == Phase::began) targeting_.boundTile.reset();
    return point;
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::reachWindow(Phase phase, const PointerEvent&,
                                                                          WorkspaceInputTargeting::Target target) {
    // A release always lets go where it is; display and overview tiles are not windows.
    if (phase == Phase::ended || (target.windowID & WorkspaceTileAssignment::kPseudoWindowBit))
        return Point{target.point.x, target.point.y};
    HostWindows* windows = services_.windows.get();
    if (!windows) return std::nullopt;
    const bool press = phase == Phase::began;
    if (press || phase == Phase::scroll) {
        const auto bounds = readOnscreenWindowBounds(*windows, target.windowID);
        if (!bounds) return std::nullopt;
        const auto known = targeting_.windowFrames.find(target.windowID);
        if (known == targeting_.windowFrames.end() || known->second != *bounds) {
            // The window moved since the listing: the same canvas point, aimed at where it is now.
            targeting_.windowFrames[target.windowID] = *bounds;
            const auto again = targeting_.pointerEvent(WorkspacePointerPhase::scroll, targeting_.pointer.x, targeting_.pointer.y);
            if (!again) return std::nullopt;
            target.point = again->point;
        }
    }
    auto frontmost = [&] { return frontmostProcess(*windows) == target.pid; };
    bool raise = target.activates;
    if (press && !raise) raise = !frontmost() || !pointReachesWindow(target.windowID, false, target.point);
    if (raise) {
        raiseForPointer(target);
        for (int check = 0; check < kRaiseChecks; ++check) {
            if (frontmost() && pointReachesWindow(target.windowID, false, target.point)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (press && !frontmost()) return std::nullopt;
    if (!pointReachesWindow(target.windowID, !press && phase != Phase::scroll, target.point)) return std::nullopt;
    return Point{target.point.x, target.point.y};
}

void WindowWorkspaceEngine::raiseForPointer(const WorkspaceInputTargeting::Target& target) {
    raiseWindow(target.windowID, target.pid);
    deferredRaise_.tile.reset();
    keyboardCheckedAt_ = 0;
}

void WindowWorkspaceEngine::raiseWindow(uint32_t window, int32_t pid) {
    HostWindows& windows = *services_.windows;
    const auto known = targeting_.windowFrames.find(window);
    const WorkspaceRect frame = known == targeting_.windowFrames.end() ? WorkspaceRect{} : known->second;
    windows.activate(findAppWindowByFrame(windows, pid, frame).value_or(window));
    // The captures follow the new focus, and the device hears of it.
    queue_->post([weak = weak_from_this()] {
        auto engine = weak.lock();
        if (!engine || engine->stopped_) return;
        engine->retuneCaptures();
        engine->sendWorkspaceState(true);
    });
}

bool WindowWorkspaceEngine::pointReachesWindow(uint32_t window, bool useCache, WorkspacePoint point) {
    const double at = now();
    if (useCache)
        if (const auto cached = pointVerdicts_.find(window); cached != pointVerdicts_.end() &&
                                                          at - cached->second.at < kPointVerdictLifetime &&
                                                          cached->second.rect.contains(point))
            return cached->second.reaches;
    if (!services_.windows) return false;
    const auto stacked = services_.windows->stacking();
    if (!stacked) return false;
    WorkspaceInputCover::Inputs inputs;
    inputs.target = window;
    inputs.point = point;
    const auto target = std::find_if(stacked->begin(), stacked->end(), [&](const auto& w) { return w.windowID == window; });
    if (target != stacked->end()) {
        if (target->onScreen) inputs.targetFrame = frameOf(*target);
        for (auto above = stacked->end(); above != std::next(target);) {
            --above;
            if (!above->onScreen) continue;
            if (auto read = WorkspaceInputCover::fromWindowInfo(*above)) inputs.above.push_back(*read);
        }
    }
    // Its dialogs are part of it.
    for (const auto& w : *stacked)
        if (w.transientFor == window) inputs.ownWindows.insert(w.windowID);
    if (services_.browser)
        for (const auto& display : services_.browser->listedDisplays()) inputs.displays.push_back(display.frame);
    WorkspaceInputCover::Services cover;
    cover.isVerifiedOpenSavePanelService = [this](int32_t pid) {
        return isVerifiedOpenSavePanelService(pid, [this](std::string_view line) { log(std::string(line)); });
    };
    cover.windowAtPoint = [windows = services_.windows](WorkspacePoint p) {
        return windowNumberAtPoint(windows, p.x, p.y, kWindowAtPointLimit);
    };
    const auto evaluation = WorkspaceInputCover::verdict(inputs, cover);
    using Kind = WorkspaceInputCover::Verdict::Kind;
    if (evaluation.verdict.kind == Kind::covered || evaluation.askedOpenSavePanel) logInputCheck(inputs, evaluation.verdict);
    const double half = kPointVerdictSquare / 2;
    switch (evaluation.verdict.kind) {
    case Kind::covered: pointVerdicts_[window] = {at, evaluation.verdict.cache, false}; break;
    case Kind::clear: pointVerdicts_[window] = {at, {point.x - half, point.y - half, kPointVerdictSquare, kPointVerdictSquare}, true}; break;
    case Kind::outside: pointVerdicts_.erase(window); break;
    }
    return evaluation.verdict.kind == Kind::clear;
}

void WindowWorkspaceEngine::logInputCheck(const WorkspaceInputCover::Inputs& inputs, const WorkspaceInputCover::Verdict& verdict) {
    const std::string key = std::to_string(inputs.target) + "#" + verdict.description();
    if (loggedCovers_.contains(key)) return;
    if (loggedCovers_.size() > kMostLoggedCovers) loggedCovers_.clear();
    loggedCovers_.insert(key);
    auto rect = [](const WorkspaceRect& r) {
        return std::to_string(int64_t(r.x)) + "," + std::to_string(int64_t(r.y)) + " " + std::to_string(int64_t(r.width)) + "x" +
               std::to_string(int64_t(r.height));
    };
    std::string sheets;
    for (const uint32_t sheet : inputs.ownWindows) sheets += (sheets.empty() ? "" : ", ") + std::to_string(sheet);
    // The six windows nearest above the target, the back-most last.
    std::string nearest;
    const size_t from = inputs.above.size() > 6 ? inputs.above.size() - 6 : 0;
    for (size_t i = from; i < inputs.above.size(); ++i) {
        const auto& w = inputs.above[i];
        nearest += std::string(nearest.empty() ? "" : ", ") + "\"" + std::to_string(w.id) + "/" + w.owner + "/pid" +
                   std::to_string(w.pid) + "/L" + std::to_string(w.layer) + "/" + rect(w.bounds) + "\"";
    }
    log("workspace: input check target=" + std::to_string(inputs.target) +
        " frame=" + (inputs.targetFrame ? rect(*inputs.targetFrame) : std::string("nil")) + " sheets=[" + sheets + "] point=" +
        std::to_string(int64_t(inputs.point.x)) + "," + std::to_string(int64_t(inputs.point.y)) + " verdict=" + verdict.description() +
        " nearest-above(back last)=[" + nearest + "]");
}

void WindowWorkspaceEngine::queuePaneCameraApply() {
    if (paneCameraPending_) return;
    paneCameraPending_ = true;
    queue_->post([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->applyPaneCamerasNow();
    });
}

void WindowWorkspaceEngine::applyPaneCamerasNow() {
    PaneCameras cameras;
    {
        std::lock_guard lock(inputLock_);
        paneCameraPending_ = false;
        cameras = paneCameras_;
    }
    if (applyPaneCameras(assignments_, cameras)) markDirty();
}

InputTargetMapper::Point WindowWorkspaceEngine::mapScrollDelta(double dx, double dy) {
    std::lock_guard lock(inputLock_);
    const WorkspaceTileAssignment* tile = targeting_.boundTile ? targeting_.assignment(*targeting_.boundTile) : nullptr;
    if (!tile) tile = targeting_.assignmentAt(targeting_.pointer);
    const auto transform = tile && !tile->isOverview ? targeting_.contentTransform(*tile) : std::nullopt;
    if (!transform) return {dx * kUntargetedScrollFactor, dy * kUntargetedScrollFactor};
    const auto delta = transform->sourceDelta(dx, dy);
    return {delta.x, delta.y};
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::mapProbePoint(double x, double y) {
    std::lock_guard lock(inputLock_);
    const auto* tile = targeting_.assignmentAt({x, y});
    if (!tile) return std::nullopt;
    const auto point = targeting_.screenPoint(*tile, false, {x, y});
    if (!point) return std::nullopt;
    return Point{point->x, point->y};
}

void WindowWorkspaceEngine::clearPointerTarget() {
    std::lock_guard lock(inputLock_);
    targeting_.boundTile.reset();
}

KeyboardDecision WindowWorkspaceEngine::decideKeyboardGate(const WorkspaceTileAssignment* active) {
    WorkspaceKeyboardGate::Focus focus;
    if (services_.windows && active && active->isWindowTile()) {
        focus.frontmostProcess = frontmostProcess(*services_.windows);
        if (focus.frontmostProcess == active->pid)
            if (const auto focused = readFocusedWindow(*services_.windows, active->pid))
                focus.focused = WorkspaceKeyboardGate::Focus::Window{focused->frame, focused->dialogLike, focused->transientFor};
    }
    return WorkspaceKeyboardGate::decide(active, focus, targeting_.windowFrames, {});
}

bool WindowWorkspaceEngine::checkKeyboardTarget() {
    std::lock_guard lock(inputLock_);
    const double at = now();
    const WorkspaceTileAssignment* active = targeting_.activeTile ? targeting_.assignment(*targeting_.activeTile) : nullptr;
    if (active && !targeting_.windowFrames.contains(active->windowID)) active = nullptr;
    if (keyboardCheckedAt_ > 0 && at - keyboardCheckedAt_ <= kKeyboardRecheck) return keyboardDecision_ == KeyboardDecision::deliver;
    keyboardCheckedAt_ = at;
    KeyboardDecision decision = decideKeyboardGate(active);
    if (active && deferredRaise_.consume(active->tileID, decision) && services_.windows) {
        // The raise put off when the tile became active happens now, before the key.
        raiseWindow(active->windowID, active->pid);
        for (int check = 0; check < kRaiseChecks && decision != KeyboardDecision::deliver; ++check) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            decision = decideKeyboardGate(active);
        }
        keyboardCheckedAt_ = now();
    }
    if (decision != keyboardDecision_) {
        keyboardDecision_ = decision;
        // The device shows whether its keys reach the window.
        queue_->post([weak = weak_from_this()] {
            if (auto engine = weak.lock(); engine && !engine->stopped_) engine->sendWorkspaceState(false);
        });
    }
    return keyboardDecision_ == KeyboardDecision::deliver;
}

std::optional<InputTargetMapper::Rect> WindowWorkspaceEngine::mapCaretRect(const Rect& screen) {
    WorkspaceInputTargeting copy;
    {
        std::lock_guard lock(inputLock_);
        copy = targeting_;
    }
    const auto mapped = copy.caretRect({screen.x, screen.y, screen.width, screen.height});
    if (!mapped) return std::nullopt;
    return Rect{mapped->x, mapped->y, mapped->width, mapped->height};
}

void WindowWorkspaceEngine::setAutoPan(bool autoPan) {
    std::lock_guard lock(inputLock_);
    targeting_.followsRelativeInput = autoPan;
}

bool WindowWorkspaceEngine::autoPan() const {
    std::lock_guard lock(inputLock_);
    return targeting_.followsRelativeInput;
}

void WindowWorkspaceEngine::setPointerDriven(bool pointerDriven) {
    std::lock_guard lock(inputLock_);
    targeting_.pointerDriven = pointerDriven;
}

bool WindowWorkspaceEngine::pointerDriven() const {
    std::lock_guard lock(inputLock_);
    return targeting_.pointerDriven;
}

std::optional<InputTargetMapper::PaneCursor> WindowWorkspaceEngine::cursorInPane(bool inputLive, const Point& screen) {
    const double at = now();
    std::lock_guard lock(inputLock_);
    const WorkspacePoint point{screen.x, screen.y};
    std::optional<WorkspaceInputTargeting::CursorPlacement> placement;
    if (const auto trackpad = targeting_.lastDesktopTrackpadInput; trackpad && at >= *trackpad && at - *trackpad <= 0.5) {
        // Someone works this computer's own trackpad: the workspace's pointer goes where the cursor shows.
        placement = targeting_.cursorPlacement(std::nullopt, point);
        if (placement) targeting_.movePointer(placement->point.x, placement->point.y);
    } else if (inputLive && targeting_.pointerDriven) {
        placement = targeting_.pointerCursorPlacement();
    } else {
        placement = targeting_.cursorPlacement(std::nullopt, point);
    }
    if (!placement) return std::nullopt;
    return PaneCursor{{placement->point.x, placement->point.y}, placement->scale.width, placement->scale.height,
                      static_cast<int>(placement->rotation.rawValue)};
}

std::optional<InputTargetMapper::OffPaneCursor> WindowWorkspaceEngine::offPaneCursor(bool inputLive, const Point& screen) {
    std::lock_guard lock(inputLock_);
    // The device's own pointer is the one drawn while it drives it.
    if (inputLive && targeting_.pointerDriven) return std::nullopt;
    const auto off = targeting_.offPaneCursor({screen.x, screen.y});
    if (!off) return std::nullopt;
    return OffPaneCursor{{off->point.x, off->point.y}, {off->visible.x, off->visible.y, off->visible.width, off->visible.height}};
}

void WindowWorkspaceEngine::markDesktopTrackpadUse() {
    double at = now();
    std::lock_guard lock(inputLock_);
    targeting_.lastDesktopTrackpadInput = at;
}

std::optional<double> WindowWorkspaceEngine::lastDesktopTrackpadInput() const {
    std::lock_guard lock(inputLock_);
    return targeting_.lastDesktopTrackpadInput;
}


}  // namespace velkora
