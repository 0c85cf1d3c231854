// The workspace's side of device input: where each pointer event lands among this computer's windows,
// whether keys go, and the overview's camera and cursor. A relative move of the device's pointer over the
// overview tile moves the cursor across the displays (pulled onto the nearest one), from where it was
// last put or, after 0.25 s, from where the pointer is now; with the overview's auto-pan on the zoomed pane
// follows the cursor, and the device's pointer is put where the cursor is drawn. The camera is the zoom
// the engine applied to the overview, so that the pane, the display streams and the state agree.
#include "workspace/engine/input/WorkspaceInput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <thread>

#include "platform/desktop/HostWindows.h"
#include "platform/input/DesktopPointer.h"
#include "workspace/catalog/WindowSheetMatcher.h"
#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/windows/OpenSavePanelService.h"
#include "workspace/engine/input/WorkspaceKeyboardGate.h"

namespace velkora {

namespace {

constexpr int kRaiseChecks = 25;                   // 0.25 s in steps of 10 ms for a raised window to come forward
constexpr double kPointVerdictLifetime = 0.1;      // seconds a point verdict answers moves
constexpr double kPointVerdictSquare = 80;         // points around a reaching point that the verdict covers
constexpr double kWindowAtPointLimit = 0.05;       // seconds the window under a point may take
constexpr double kUntargetedScrollFactor = 0.5;
constexpr double kKeyboardRecheck = 0.2;           // seconds a keyboard decision answers keys
constexpr size_t kMostLoggedCovers = 64;
constexpr double kCursorSampleSeconds = 0.25;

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

WorkspaceInput::WorkspaceInput(Host& host, Services services) : host_(host), services_(std::move(services)) {}

std::optional<std::string> WorkspaceInput::Targeting::placedActiveTile() const {
    if (!activeTile) return std::nullopt;
    for (const auto& tile : assignments)
        if (tile.tileID == *activeTile && windowFrames.contains(tile.windowID)) return activeTile;
    return std::nullopt;
}

void WorkspaceInput::tell(Tell& told) {
    if (std::exchange(told.panesPanned, false)) host_.panesPanned();
    if (std::exchange(told.overviewPanned, false)) host_.overviewPanned();
}

// ---- What the engine feeds in and reads ----

void WorkspaceInput::setCanvas(WorkspaceSize canvas) {
    std::lock_guard lock(lock_);
    targeting_.canvas = canvas;
}

bool WorkspaceInput::takeRequest(std::vector<WorkspaceTileAssignment>& tiles, const std::map<uint32_t, WorkspaceRect>& frames,
                                 const WorkspaceAutoPanWire& autoPan, const std::optional<std::string>& focus) {
    std::lock_guard lock(lock_);
    for (const auto& [window, frame] : frames) targeting_.windowFrames[window] = frame;
    targeting_.autoPan = autoPan;
    paneCameras_ = carryPaneCameras(tiles, paneCameras_);
    const bool unbound = targeting_.setAssignments(tiles);
    if (focus) targeting_.setActiveTile(focus);
    keyboardCheckedAt_ = 0;
    ++keyboardResets_;
    return unbound;
}

bool WorkspaceInput::setAssignments(std::vector<WorkspaceTileAssignment>& tiles) {
    std::lock_guard lock(lock_);
    paneCameras_ = carryPaneCameras(tiles, paneCameras_);
    return targeting_.setAssignments(tiles);
}

void WorkspaceInput::noteListing(double at, std::set<uint32_t> listed, std::map<uint32_t, std::set<uint32_t>> sheets) {
    std::lock_guard lock(lock_);
    lastListing_ = {at, std::move(listed)};
    listedSheets_ = std::move(sheets);
}

void WorkspaceInput::setWindowFrames(std::map<uint32_t, WorkspaceRect> frames) {
    std::lock_guard lock(lock_);
    targeting_.windowFrames = std::move(frames);
}

void WorkspaceInput::focus(const std::optional<std::string>& tile, bool raise) {
    std::lock_guard lock(lock_);
    targeting_.setActiveTile(tile);
    keyboardCheckedAt_ = 0;
    ++keyboardResets_;
    if (raise) deferredRaise_.tile.reset();
    else deferredRaise_.tile = tile;
}

void WorkspaceInput::setContentExtents(std::map<uint32_t, WorkspaceRect> extents, const std::vector<uint32_t>& changed) {
    std::lock_guard lock(lock_);
    targeting_.contentExtents = std::move(extents);
    for (uint32_t window : changed) pointVerdicts_.erase(window);
    ++verdictResets_;
}

PaneCameras WorkspaceInput::takePaneCameras() {
    std::lock_guard lock(lock_);
    paneCameraPending_ = false;
    return paneCameras_;
}

PaneCameras WorkspaceInput::paneCameras() const {
    std::lock_guard lock(lock_);
    return paneCameras_;
}

std::optional<std::string> WorkspaceInput::activeTile() const {
    std::lock_guard lock(lock_);
    return targeting_.activeTile;
}

std::optional<std::string> WorkspaceInput::placedActiveTile() const {
    std::lock_guard lock(lock_);
    return targeting_.placedActiveTile();
}

WorkspaceInput::FocusFacts WorkspaceInput::focusFacts() const {
    std::lock_guard lock(lock_);
    FocusFacts facts;
    facts.activeTile = targeting_.placedActiveTile();
    facts.hostFocus = deferredRaise_.peek(facts.activeTile, keyboardDecision_);
    return facts;
}

std::map<uint32_t, WorkspaceRect> WorkspaceInput::windowFrames() const {
    std::lock_guard lock(lock_);
    return targeting_.windowFrames;
}

std::optional<WorkspaceRect> WorkspaceInput::windowFrame(uint32_t window) const {
    std::lock_guard lock(lock_);
    const auto known = targeting_.windowFrames.find(window);
    if (known == targeting_.windowFrames.end()) return std::nullopt;
    return known->second;
}

WorkspaceInputTargeting WorkspaceInput::targeting() const {
    std::lock_guard lock(lock_);
    return targeting_;
}

// ---- The pointer ----

const WorkspaceTileAssignment* WorkspaceInput::heldOverview() const {
    const auto& holder = targeting_.boundTile ? targeting_.boundTile : targeting_.activeTile;
    const auto* tile = holder ? targeting_.assignment(*holder) : nullptr;
    return tile && tile->isOverview ? tile : nullptr;
}

bool WorkspaceInput::overviewNeedsPointer(double at) const {
    return services_.pointer && heldOverview() && !overviewDisplayList_.empty() && !overviewCursorRecent(at);
}

std::optional<InputTargetMapper::Point> WorkspaceInput::targetPointer(const PointerEvent& event) {
    const Phase phase = event.phase;
    const bool motion = phase == Phase::dragged || phase == Phase::moved;
    const bool relative = !event.at && phase != Phase::scroll;
    const double now = host_.now();
    Tell told;
    std::optional<WorkspaceInputTargeting::Target> target;
    {
        std::unique_lock lock(lock_);
        if (motion) targeting_.pointerDriven = !event.at;
        // Over the overview a relative move takes this computer's cursor across its displays; any other
        // relative event, and the wheel of a device that drives the pointer, lands where the cursor is.
        // Where the cursor starts may need this computer's pointer: it is read with the lock released, and
        // the tiles are looked at again.
        const bool atCursor = relative || (phase == Phase::scroll && targeting_.pointerDriven);
        std::optional<WorkspacePoint> asked;
        if (atCursor && overviewNeedsPointer(now)) {
            lock.unlock();
            if (const auto location = services_.pointer->location()) asked = WorkspacePoint{location->x, location->y};
            lock.lock();
        }
        if (atCursor)
            if (const auto* tile = heldOverview()) {
                const WorkspaceTileAssignment overview = *tile;
                std::optional<WorkspacePoint> cursor;
                if (motion && event.by) {
                    cursor = moveOverviewCursor(overview, event.by->x, event.by->y, asked, now, told);
                } else if (!overviewDisplayList_.empty()) {
                    // A press holds the overview until its release: both need the overview to hold the pointer.
                    const bool held = phase == Phase::began  ? targeting_.bindOverview(WorkspaceInputTargeting::OverviewAction::press, overview.tileID)
                                      : phase == Phase::ended ? targeting_.bindOverview(WorkspaceInputTargeting::OverviewAction::release, overview.tileID)
                                                              : true;
                    if (held) cursor = overviewCursorPoint(currentOverviewLayout(overview), asked, now);
                }
                lock.unlock();
                tell(told);
                if (!cursor) return std::nullopt;
                return Point{cursor->x, cursor->y};
            }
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
            if (!paneCameraPending_) told.panesPanned = paneCameraPending_ = true;
        }
        // A point on the overview is on a display: a drag or a release is pulled onto the nearest one,
        // anything else outside every display is dropped. Where it lands is where the cursor is now.
        if (const auto* tile = target ? targeting_.assignment(target->tileID) : nullptr;
            tile && tile->isOverview && !overviewDisplayList_.empty()) {
            const OverviewPaneLayout layout = currentOverviewLayout(*tile);
            std::optional<WorkspacePoint> point;
            if (phase == Phase::dragged || phase == Phase::ended) point = layout.nearestPoint(target->point);
            else if (layout.containsPoint(target->point)) point = target->point;
            if (point) overviewCursor_ = std::pair{*point, now};
            else if (phase == Phase::began) targeting_.boundTile.reset();
            lock.unlock();
            tell(told);
            if (!point) return std::nullopt;
            return Point{point->x, point->y};
        }
        // A release always lets go where it is; display and overview tiles are not windows.
        if (target && (phase == Phase::ended || (target->windowID & WorkspaceTileAssignment::kPseudoWindowBit))) {
            lock.unlock();
            tell(told);
            return Point{target->point.x, target->point.y};
        }
    }
    tell(told);
    if (!target) return std::nullopt;
    auto point = reachWindow(phase, *target);
    std::lock_guard lock(lock_);
    // The tile may have gone or changed its window while the window manager answered.
    if (point && !stillAimed(*target)) point.reset();
    if (!point && phase == Phase::began) targeting_.boundTile.reset();
    return point;
}

bool WorkspaceInput::stillAimed(const WorkspaceInputTargeting::Target& target) const {
    const auto* tile = targeting_.assignment(target.tileID);
    return tile && tile->assignmentGeneration == target.assignmentGeneration && tile->windowID == target.windowID;
}

std::optional<InputTargetMapper::Point> WorkspaceInput::reachWindow(Phase phase, WorkspaceInputTargeting::Target target) {
    HostWindows* windows = services_.windows.get();
    if (!windows) return std::nullopt;
    const bool press = phase == Phase::began;
    if (press || phase == Phase::scroll) {
        const auto bounds = readOnscreenWindowBounds(*windows, target.windowID);
        if (!bounds) return std::nullopt;
        std::lock_guard lock(lock_);
        if (!stillAimed(target)) return std::nullopt;
        const auto known = targeting_.windowFrames.find(target.windowID);
        if (known == targeting_.windowFrames.end() || known->second != *bounds) {
            // The window moved since the listing: the same canvas point, aimed at where it is now.
            targeting_.windowFrames[target.windowID] = *bounds;
            const auto again = targeting_.pointerEvent(WorkspacePointerPhase::scroll, targeting_.pointer.x, targeting_.pointer.y);
            if (!again) return std::nullopt;
            target.point = again->point;
        }
    }
    auto frontmost = [&] { return frontmostProcessFor(*windows, target.windowID, target.pid) == target.pid; };
    bool raise = target.activates;
    if (press && !raise) raise = !frontmost() || !pointReachesWindow(target.windowID, false, target.point);
    if (raise) {
        WorkspaceRect frame;
        {
            std::lock_guard lock(lock_);
            const auto known = targeting_.windowFrames.find(target.windowID);
            if (known != targeting_.windowFrames.end()) frame = known->second;
            deferredRaise_.tile.reset();
            keyboardCheckedAt_ = 0;
        }
        raiseWindow(target.windowID, target.pid, frame);
        for (int check = 0; check < kRaiseChecks; ++check) {
            if (frontmost() && pointReachesWindow(target.windowID, false, target.point)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (press && !frontmost()) return std::nullopt;
    if (!pointReachesWindow(target.windowID, !press && phase != Phase::scroll, target.point)) return std::nullopt;
    return Point{target.point.x, target.point.y};
}

void WorkspaceInput::raiseWindow(uint32_t window, int32_t pid, const WorkspaceRect& frame) {
    HostWindows& windows = *services_.windows;
    windows.activate(findAppWindowByFrame(windows, pid, frame).value_or(window));
    host_.focusMoved();
}

bool WorkspaceInput::pointReachesWindow(uint32_t window, bool useCache, WorkspacePoint point) {
    const double at = host_.now();
    uint64_t resets = 0;
    {
        std::lock_guard lock(lock_);
        if (useCache)
            if (const auto cached = pointVerdicts_.find(window); cached != pointVerdicts_.end() &&
                                                              at - cached->second.at < kPointVerdictLifetime &&
                                                              cached->second.rect.contains(point))
                return cached->second.reaches;
        resets = verdictResets_;
    }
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
    addSheets(*stacked, target != stacked->end() ? &*target : nullptr, inputs, at);
    inputs.displays = host_.displayFrames();
    WorkspaceInputCover::Services cover;
    cover.isVerifiedOpenSavePanelService = [this](int32_t pid) {
        return isVerifiedOpenSavePanelService(pid, [this](std::string_view line) { host_.log(line); });
    };
    cover.windowAtPoint = [windows = services_.windows](WorkspacePoint p) {
        return windowNumberAtPoint(windows, p.x, p.y, kWindowAtPointLimit);
    };
    const auto evaluation = WorkspaceInputCover::verdict(inputs, cover);
    using Kind = WorkspaceInputCover::Verdict::Kind;
    bool explain = false;
    {
        std::lock_guard lock(lock_);
        if (evaluation.verdict.kind == Kind::covered || evaluation.askedOpenSavePanel) explain = firstCover(window, evaluation.verdict);
        // A verdict asked for before the window's extent changed is not kept.
        const double half = kPointVerdictSquare / 2;
        if (resets == verdictResets_) {
            switch (evaluation.verdict.kind) {
            case Kind::covered: pointVerdicts_[window] = {at, evaluation.verdict.cache, false}; break;
            case Kind::clear: pointVerdicts_[window] = {at, {point.x - half, point.y - half, kPointVerdictSquare, kPointVerdictSquare}, true}; break;
            case Kind::outside: pointVerdicts_.erase(window); break;
            }
        }
    }
    if (explain) logInputCheck(inputs, evaluation.verdict);
    if (evaluation.usedHitTest) logDisplayWideSurface(inputs);
    return evaluation.verdict.kind == Kind::clear;
}

void WorkspaceInput::addSheets(const std::vector<ListedWindow>& stacked, const ListedWindow* target,
                               WorkspaceInputCover::Inputs& inputs, double at) {
    const uint32_t window = inputs.target;
    for (const auto& w : stacked)
        if (w.transientFor == window) inputs.ownWindows.insert(w.windowID);
    const auto shown = [&](uint32_t id) {
        return std::any_of(inputs.above.begin(), inputs.above.end(), [&](const WorkspaceInputCover::Window& w) { return w.id == id; });
    };
    {
        std::lock_guard lock(lock_);
        if (const auto listed = listedSheets_.find(window); listed != listedSheets_.end())
            inputs.ownWindows.insert(listed->second.begin(), listed->second.end());
        if (const auto live = liveSheets_.find(window); live != liveSheets_.end()) {
            std::erase_if(live->second, [&](const auto& sheet) { return !shown(sheet.first); });
            for (const auto& [id, bounds] : live->second) inputs.ownWindows.insert(id);
            if (live->second.empty()) liveSheets_.erase(live);
        }
    }
    if (!target || !inputs.targetFrame || target->processID <= 0) return;
    // A dialog the listing has not seen yet: one of the target's process that sits on it, over the point.
    std::vector<WindowSheetMatcher::LiveWindow> above;
    for (const auto& w : inputs.above) above.push_back({w.id, w.pid, w.layer, w.bounds, w.alpha});
    const auto log = [this](std::string_view line) { host_.log(line); };
    for (const auto& candidate : WindowSheetMatcher::candidateSheets(target->processID, above, *inputs.targetFrame)) {
        if (inputs.ownWindows.contains(candidate.id) || !candidate.bounds.contains(inputs.point)) continue;
        const auto sheet = std::find_if(stacked.begin(), stacked.end(), [&](const ListedWindow& w) { return w.windowID == candidate.id; });
        if (sheet == stacked.end() ||
            !WindowSheetMatcher::Verdicts::shared().confirm(sheetMatcherWindow(*sheet), sheetMatcherWindow(*target), at, log))
            continue;
        inputs.ownWindows.insert(candidate.id);
        bool first = false;
        {
            std::lock_guard lock(lock_);
            liveSheets_[window][candidate.id] = candidate.bounds;
            first = loggedCovers_.insert("live-sheet#" + std::to_string(candidate.id)).second;
        }
        if (first)
            host_.log("workspace: sheet " + std::to_string(candidate.id) + " of " + std::to_string(window) +
                      " confirmed from the live window list (not in the latest listing)");
    }
}

void WorkspaceInput::logDisplayWideSurface(const WorkspaceInputCover::Inputs& inputs) {
    const auto fillsDisplay = [&](const WorkspaceRect& bounds) {
        return std::any_of(inputs.displays.begin(), inputs.displays.end(), [&](const WorkspaceRect& display) {
            return display.contains(inputs.point) && std::abs(display.x - bounds.x) <= 0.5 && std::abs(display.y - bounds.y) <= 0.5 &&
                   std::abs(display.width - bounds.width) <= 0.5 && std::abs(display.height - bounds.height) <= 0.5;
        });
    };
    // The windows above, front first.
    const auto surface = std::find_if(inputs.above.begin(), inputs.above.end(), [&](const WorkspaceInputCover::Window& w) {
        return w.bounds.contains(inputs.point) && w.layer > 0 && fillsDisplay(w.bounds);
    });
    if (surface == inputs.above.end()) return;
    {
        std::lock_guard lock(lock_);
        if (!loggedSurfaces_.insert(surface->owner + "#" + std::to_string(surface->layer)).second) return;
    }
    host_.log("workspace: display-wide surface owner=" + surface->owner + " layer=" + std::to_string(surface->layer) +
              " over windows; input under it follows the window server's hit-test");
}

bool WorkspaceInput::firstCover(uint32_t window, const WorkspaceInputCover::Verdict& verdict) {
    const std::string key = std::to_string(window) + "#" + verdict.description();
    if (loggedCovers_.contains(key)) return false;
    if (loggedCovers_.size() > kMostLoggedCovers) loggedCovers_.clear();
    loggedCovers_.insert(key);
    return true;
}

void WorkspaceInput::logInputCheck(const WorkspaceInputCover::Inputs& inputs, const WorkspaceInputCover::Verdict& verdict) {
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
    std::string listing;
    const double now = host_.now();
    {
        std::lock_guard lock(lock_);
        char age[32];
        std::snprintf(age, sizeof age, "%.1f", now - lastListing_.first);
        listing = std::string("listing age=") + age + "s targetListed=" + (lastListing_.second.contains(inputs.target) ? "yes" : "no");
    }
    host_.log("workspace: input check target=" + std::to_string(inputs.target) +
              " frame=" + (inputs.targetFrame ? rect(*inputs.targetFrame) : std::string("nil")) + " sheets=[" + sheets + "] " +
              listing + " point=" + std::to_string(int64_t(inputs.point.x)) + "," + std::to_string(int64_t(inputs.point.y)) +
              " verdict=" + verdict.description() + " nearest-above(back last)=[" + nearest + "]");
}

InputTargetMapper::Point WorkspaceInput::mapScrollDelta(double dx, double dy) {
    std::lock_guard lock(lock_);
    const WorkspaceTileAssignment* tile = targeting_.boundTile ? targeting_.assignment(*targeting_.boundTile) : nullptr;
    if (!tile) tile = targeting_.assignmentAt(targeting_.pointer);
    const auto transform = tile && !tile->isOverview ? targeting_.contentTransform(*tile) : std::nullopt;
    if (!transform) return {dx * kUntargetedScrollFactor, dy * kUntargetedScrollFactor};
    const auto delta = transform->sourceDelta(dx, dy);
    return {delta.x, delta.y};
}

std::optional<InputTargetMapper::Point> WorkspaceInput::mapProbePoint(double x, double y) {
    std::lock_guard lock(lock_);
    const auto* tile = targeting_.assignmentAt({x, y});
    if (!tile) return std::nullopt;
    const auto point = targeting_.screenPoint(*tile, false, {x, y});
    if (!point) return std::nullopt;
    // Between the overview's displays there is nothing to probe.
    if (tile->isOverview && !overviewDisplayList_.empty() && !currentOverviewLayout(*tile).containsPoint(*point)) return std::nullopt;
    return Point{point->x, point->y};
}

void WorkspaceInput::clearPointerTarget() {
    std::lock_guard lock(lock_);
    targeting_.boundTile.reset();
}

// ---- Keys ----

KeyboardDecision WorkspaceInput::decideKeyboardGate(const WorkspaceTileAssignment* active,
                                                    const std::map<uint32_t, WorkspaceRect>& frames) const {
    WorkspaceKeyboardGate::Focus focus;
    focus.told = services_.windows != nullptr;
    if (services_.windows && active && active->isWindowTile()) {
        // The manager is asked once a key: its answers are on the way of every key typed.
        if (const auto front = describeActiveWindow(*services_.windows)) {
            focus.frontmostProcess = frontmostProcessOf(*front, active->windowID, active->pid);
            if (focus.frontmostProcess == active->pid)
                if (const auto focused = focusedWindowOf(*front, active->pid, active->windowID))
                    focus.focused = WorkspaceKeyboardGate::Focus::Window{focused->frame, focused->dialogLike, focused->transientFor};
        }
    }
    return WorkspaceKeyboardGate::decide(active, focus, frames, {});
}

bool WorkspaceInput::checkKeyboardTarget() {
    // The check works on the active tile and the frames as they are at its start; a focus change or
    // request that comes while the window manager answers leaves the verdict unstored (the key still
    // gets it), and the next key checks again.
    std::optional<WorkspaceTileAssignment> active;
    std::map<uint32_t, WorkspaceRect> frames;
    uint64_t resets = 0;
    const double at = host_.now();
    {
        std::lock_guard lock(lock_);
        const WorkspaceTileAssignment* tile = targeting_.activeTile ? targeting_.assignment(*targeting_.activeTile) : nullptr;
        if (tile && !targeting_.windowFrames.contains(tile->windowID)) tile = nullptr;
        if (keyboardCheckedAt_ > 0 && at - keyboardCheckedAt_ <= kKeyboardRecheck) return keyboardDecision_ == KeyboardDecision::deliver;
        keyboardCheckedAt_ = at;
        if (tile) active = *tile;
        frames = targeting_.windowFrames;
        resets = keyboardResets_;
    }
    const WorkspaceTileAssignment* tile = active ? &*active : nullptr;
    KeyboardDecision decision = decideKeyboardGate(tile, frames);
    bool raise = false;
    {
        std::lock_guard lock(lock_);
        if (resets != keyboardResets_) return decision == KeyboardDecision::deliver;
        raise = active && deferredRaise_.consume(active->tileID, decision) && services_.windows;
    }
    if (raise) {
        // The raise put off when the tile became active happens now, before the key.
        const auto frame = frames.find(active->windowID);
        raiseWindow(active->windowID, active->pid, frame == frames.end() ? WorkspaceRect{} : frame->second);
        for (int check = 0; check < kRaiseChecks && decision != KeyboardDecision::deliver; ++check) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            decision = decideKeyboardGate(tile, frames);
        }
    }
    const double decidedAt = raise ? host_.now() : at;
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        if (resets != keyboardResets_) return decision == KeyboardDecision::deliver;
        if (raise) keyboardCheckedAt_ = decidedAt;
        if (decision != keyboardDecision_) {
            keyboardDecision_ = decision;
            changed = true;
        }
    }
    if (changed) host_.keyboardVerdictChanged();
    return decision == KeyboardDecision::deliver;
}

// ---- The caret, this computer's cursor and the pointer's modes ----

std::optional<InputTargetMapper::Rect> WorkspaceInput::mapCaretRect(const Rect& screen) {
    WorkspaceInputTargeting copy;
    {
        std::lock_guard lock(lock_);
        copy = targeting_;
    }
    const auto mapped = copy.caretRect({screen.x, screen.y, screen.width, screen.height});
    if (!mapped) return std::nullopt;
    return Rect{mapped->x, mapped->y, mapped->width, mapped->height};
}

void WorkspaceInput::setAutoPan(bool autoPan) {
    std::lock_guard lock(lock_);
    targeting_.followsRelativeInput = autoPan;
}

bool WorkspaceInput::autoPan() const {
    std::lock_guard lock(lock_);
    return targeting_.followsRelativeInput;
}

void WorkspaceInput::setPointerDriven(bool pointerDriven) {
    std::lock_guard lock(lock_);
    targeting_.pointerDriven = pointerDriven;
}

bool WorkspaceInput::pointerDriven() const {
    std::lock_guard lock(lock_);
    return targeting_.pointerDriven;
}

std::optional<InputTargetMapper::PaneCursor> WorkspaceInput::cursorInPane(bool inputLive, const Point& screen) {
    const double at = host_.now();
    std::lock_guard lock(lock_);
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

std::optional<InputTargetMapper::OffPaneCursor> WorkspaceInput::offPaneCursor(bool inputLive, const Point& screen) {
    std::lock_guard lock(lock_);
    // The device's own pointer is the one drawn while it drives it.
    if (inputLive && targeting_.pointerDriven) return std::nullopt;
    const auto off = targeting_.offPaneCursor({screen.x, screen.y});
    if (!off) return std::nullopt;
    return OffPaneCursor{{off->point.x, off->point.y}, {off->visible.x, off->visible.y, off->visible.width, off->visible.height}};
}

void WorkspaceInput::markDesktopTrackpadUse() {
    double at = host_.now();
    std::lock_guard lock(lock_);
    targeting_.lastDesktopTrackpadInput = at;
}

std::optional<double> WorkspaceInput::lastDesktopTrackpadInput() const {
    std::lock_guard lock(lock_);
    return targeting_.lastDesktopTrackpadInput;
}

// ---- The overview's camera and cursor ----

WorkspaceRect WorkspaceInput::paneRect(const WorkspaceTileAssignment& tile) const {
    const WorkspaceSize& canvas = targeting_.canvas;
    return {tile.rect.x * canvas.width, tile.rect.y * canvas.height, tile.rect.width * canvas.width, tile.rect.height * canvas.height};
}

std::optional<OverviewPaneLayout> WorkspaceInput::overviewLayout(const WorkspaceTileAssignment& tile, const WorkspacePaneZoom& zoom) const {
    if (overviewDisplayList_.empty() || !(targeting_.canvas.width > 0) || !(targeting_.canvas.height > 0)) return std::nullopt;
    auto layout = OverviewPaneLayout::make(overviewDisplayList_, tile.fit, paneRect(tile), zoom);
    if (!layout.unionRect) return std::nullopt;
    return layout;
}

OverviewPaneLayout WorkspaceInput::currentOverviewLayout(const WorkspaceTileAssignment& tile) const {
    const WorkspacePaneZoom zoom =
        overviewCamera_ && overviewCamera_->generation == tile.assignmentGeneration ? overviewCamera_->applied : tile.zoom;
    return OverviewPaneLayout::make(overviewDisplayList_, tile.fit, paneRect(tile), zoom);
}

WorkspacePaneZoom WorkspaceInput::paneZoom(const OverviewPaneLayout& layout) {
    const WorkspaceRect content = layout.transform.contentRect();
    const WorkspaceRect& pane = layout.transform.tile;
    if (!(content.width > 0) || !(content.height > 0)) return layout.transform.zoom;
    return WorkspacePaneZoom::clamped(layout.transform.zoom.scale, (pane.x + pane.width / 2 - content.x) / content.width,
                                      (pane.y + pane.height / 2 - content.y) / content.height);
}

bool WorkspaceInput::overviewCursorRecent(double at) const {
    return overviewCursor_ && at - overviewCursor_->second < kCursorSampleSeconds;
}

WorkspacePoint WorkspaceInput::overviewCursorPoint(const OverviewPaneLayout& layout, const std::optional<WorkspacePoint>& asked,
                                                   double at) const {
    if (overviewCursorRecent(at)) return overviewCursor_->first;
    std::optional<WorkspacePoint> location = asked;
    if (!location) location = overviewCursor_ ? overviewCursor_->first : layout.pointAtPaneCentre();
    return layout.nearestPoint(*location).value_or(*location);
}

std::optional<WorkspacePoint> WorkspaceInput::moveOverviewCursor(const WorkspaceTileAssignment& tile, double dx, double dy,
                                                                 const std::optional<WorkspacePoint>& asked, double at,
                                                                 Tell& told) {
    if (!tile.isOverview || overviewDisplayList_.empty()) return std::nullopt;
    const WorkspaceRect pane = paneRect(tile);
    const OverviewPaneLayout layout = currentOverviewLayout(tile);
    const WorkspacePoint cursor = overviewCursorPoint(layout, asked, at);
    const double k = layout.transform.baseScale() * layout.transform.zoom.scale;
    const WorkspacePoint target = k > 0 ? WorkspacePoint{cursor.x + dx / k, cursor.y + dy / k} : cursor;
    const auto placed = layout.nearestPoint(target);
    if (!placed) return std::nullopt;
    overviewCursor_ = std::pair{*placed, at};
    OverviewPaneLayout shown = targeting_.autoPan.overview ? layout.following(*placed) : layout;
    if (shown.pointAtPaneCentre() != layout.pointAtPaneCentre()) {
        applyOverviewCamera(shown, tile.tileID);
        told.overviewPanned = true;
    }
    WorkspacePoint echo{pane.x + pane.width / 2, pane.y + pane.height / 2};
    if (shown.unionRect) {
        const WorkspaceRect content = shown.transform.contentRect();
        const double scale = shown.transform.baseScale() * shown.transform.zoom.scale;
        const WorkspacePoint turned =
            shown.transform.rotatedPoint({placed->x - shown.unionRect->x, placed->y - shown.unionRect->y});
        echo = {content.x + scale * turned.x, content.y + scale * turned.y};
    }
    if (targeting_.canvas.width > 0 && targeting_.canvas.height > 0)
        targeting_.movePointer(echo.x / targeting_.canvas.width, echo.y / targeting_.canvas.height);
    return placed;
}

void WorkspaceInput::applyOverviewCamera(const OverviewPaneLayout& layout, const std::string& tileID) {
    const WorkspacePaneZoom zoom = paneZoom(layout);
    if (overviewCamera_) overviewCamera_->applied = zoom;
    targeting_.setZoom(tileID, zoom);
    if (layout.unionRect) targeting_.windowFrames[WorkspaceTileAssignment::kPseudoWindowBit] = *layout.unionRect;
}

std::optional<WorkspacePaneZoom> WorkspaceInput::syncOverviewCamera(std::vector<OverviewPaneLayout::Display> displays,
                                                                    const WorkspaceTileAssignment& tile, bool resetOnViewChange) {
    std::lock_guard lock(lock_);
    overviewDisplayList_ = std::move(displays);
    const bool keep = overviewCamera_ && overviewCamera_->generation == tile.assignmentGeneration &&
                      (!resetOnViewChange ||
                       (overviewCamera_->viewEpoch == tile.viewEpoch && overviewCamera_->requested == tile.zoom));
    if (!keep) overviewCamera_ = OverviewCamera{tile.assignmentGeneration, tile.viewEpoch, tile.zoom, tile.zoom};
    const auto layout = overviewLayout(tile, overviewCamera_->applied);
    if (!layout) {
        targeting_.windowFrames.erase(tile.windowID);
        return std::nullopt;
    }
    applyOverviewCamera(*layout, tile.tileID);
    return paneZoom(*layout);
}

void WorkspaceInput::clearOverviewCamera() {
    std::lock_guard lock(lock_);
    overviewCamera_.reset();
    overviewCursor_.reset();
    targeting_.windowFrames.erase(WorkspaceTileAssignment::kPseudoWindowBit);
}

std::optional<WorkspacePaneZoom> WorkspaceInput::settleOverviewZoom(const WorkspaceTileAssignment& tile) {
    std::lock_guard lock(lock_);
    const WorkspaceTileAssignment* held = targeting_.assignment(tile.tileID);
    const auto layout = overviewLayout(tile, held ? held->zoom : tile.zoom);
    if (!layout) return std::nullopt;
    const WorkspacePaneZoom zoom = paneZoom(*layout);
    targeting_.setZoom(tile.tileID, zoom);
    return zoom;
}

}  // namespace velkora
