// The overview tile: this computer's displays side by side as they are arranged, each captured whole by
// a display stream of its own that the compositor draws where the display lies in the tile's pane. The
// capture pass keeps one stream per display of the first overview tile within the capture budget; a
// display shown in the pane at its zoom streams at the tile's rate, one scrolled out of it at 1 frame a
// second, and a zoom that changes that retunes the running stream in place. A stream that fails to start
// or stops is dropped and started again by the first capture pass 1, 2, 4, 8 and then every 16 s later,
// until its display delivers.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "workspace/engine/TileCaptureBudget.h"
#include "workspace/engine/TilePacing.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

constexpr double kOverviewBackoff[] = {1.0, 2.0, 4.0, 8.0, 16.0};

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

const WorkspaceTileAssignment* WindowWorkspaceEngine::overviewTile() const {
    if (!running_) return nullptr;
    const auto found = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    return found == assignments_.end() ? nullptr : &*found;
}

std::vector<OverviewPaneLayout::Display> WindowWorkspaceEngine::overviewDisplays() const {
    std::vector<OverviewPaneLayout::Display> displays;
    if (services_.browser)
        for (const auto& display : services_.browser->listedDisplays()) displays.push_back({display.displayID, display.frame});
    return displays;
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile) const {
    return overviewLayout(tile, tile.zoom, overviewDisplays());
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile,
                                                                        const WorkspacePaneZoom& zoom,
                                                                        const std::vector<OverviewPaneLayout::Display>& displays) const {
    if (displays.empty() || !(canvasWidth_ > 0) || !(canvasHeight_ > 0)) return std::nullopt;
    const WorkspaceRect pane{tile.rect.x * canvasWidth_, tile.rect.y * canvasHeight_, tile.rect.width * canvasWidth_,
                             tile.rect.height * canvasHeight_};
    auto layout = OverviewPaneLayout::make(displays, tile.fit, pane, zoom);
    if (!layout.unionRect) return std::nullopt;
    return layout;
}

std::map<uint32_t, OverviewPaneCapturePlan::Request> WindowWorkspaceEngine::overviewCapturePlan(
    const WorkspaceTileAssignment& tile, const OverviewPaneLayout& layout) const {
    const int64_t fps = tileFrameRate(tile, placedActive(), floatCoverage(assignments_), true, streamFPS_, assignments_.size());
    // The display server's points are its pixels.
    std::map<uint32_t, double> backing;
    for (const auto& display : layout.displays) backing[display.id] = 1;
    return OverviewPaneCapturePlan::requests(layout, backing, fps);
}

void WindowWorkspaceEngine::dropOverviewCapture(const std::string& tileID, uint32_t displayID) {
    const auto tile = overviewCaptures_.find(tileID);
    if (tile == overviewCaptures_.end()) return;
    const auto found = tile->second.find(displayID);
    if (found == tile->second.end()) return;
    auto capture = std::move(found->second);
    tile->second.erase(found);
    if (tile->second.empty()) overviewCaptures_.erase(tile);
    TileCaptureBudget::giveBack();
    markDirty();
    capture->stop();
}

void WindowWorkspaceEngine::startOverviewCaptures() {
    const WorkspaceTileAssignment* tile = overviewTile();
    std::set<uint32_t> wanted;
    if (tile)
        for (const auto& display : overviewDisplays()) wanted.insert(display.id);
    std::vector<std::pair<std::string, uint32_t>> dropped;
    for (const auto& [tileID, displays] : overviewCaptures_)
        for (const auto& [displayID, capture] : displays)
            if (!tile || tile->tileID != tileID || capture->assignmentGeneration() != tile->assignmentGeneration ||
                !wanted.contains(displayID))
                dropped.emplace_back(tileID, displayID);
    for (const auto& [tileID, displayID] : dropped) dropOverviewCapture(tileID, displayID);
    if (!tile || !services_.windowCapture) return;
    const auto layout = overviewLayout(*tile);
    if (!layout) return;
    const auto plan = overviewCapturePlan(*tile, *layout);
    const double at = now();
    bool limited = false;
    for (const auto& display : layout->displays) {
        if (overviewCaptures_[tile->tileID].contains(display.id)) continue;
        if (auto retry = overviewRetry_.find(display.id); retry != overviewRetry_.end() && retry->second.notBefore > at) continue;
        const auto request = plan.find(display.id);
        if (request == plan.end()) continue;
        if (!TileCaptureBudget::take()) {
            limited = true;
            continue;
        }
        startOverviewCapture(*tile, display.id, request->second);
    }
    if (overviewCaptures_[tile->tileID].empty()) overviewCaptures_.erase(tile->tileID);
    bool live = false;
    if (const auto held = overviewCaptures_.find(tile->tileID); held != overviewCaptures_.end())
        live = std::any_of(held->second.begin(), held->second.end(), [](const auto& entry) { return entry.second->latest().has_value(); });
    tileState_[tile->tileID] = live ? "live" : limited ? "limit" : "waiting";
}

void WindowWorkspaceEngine::startOverviewCapture(const WorkspaceTileAssignment& tile, uint32_t displayID,
                                                 const OverviewPaneCapturePlan::Request& request) {
    auto capture = WindowTileCapture::create(tile.tileID, displayID, tile.assignmentGeneration,
                                             {*queue_, WindowTileCapture::streamUpdate(), {}, services_.captureOutput});
    const std::weak_ptr<WindowWorkspaceEngine> weak = weak_from_this();
    const std::weak_ptr<WindowTileCapture> weakCapture = capture;
    const std::shared_ptr<Scheduler> queue = queue_;
    WindowTileCapture::Callbacks callbacks;
    callbacks.onFrame = [weak, queue, weakCapture, displayID] {
        queue->post([weak, weakCapture, displayID] {
            auto engine = weak.lock();
            auto capture = weakCapture.lock();
            if (engine && capture) engine->overviewDisplayLive(capture, displayID);
        });
    };
    callbacks.onStop = [weak, queue, weakCapture, displayID](int code) {
        queue->post([weak, weakCapture, displayID, code] {
            auto engine = weak.lock();
            auto capture = weakCapture.lock();
            if (engine && capture) engine->restartOverviewDisplay(capture, displayID, "stopped code=" + std::to_string(code));
        });
    };
    capture->setCallbacks(std::move(callbacks));
    overviewCaptures_[tile.tileID][displayID] = capture;
    log("workspace: tile=" + tile.tileID + " overview capture start display=" + std::to_string(displayID) +
        " size=" + std::to_string(request.size.width) + "x" + std::to_string(request.size.height) +
        " fps=" + std::to_string(request.fps));
    capture->start(WindowTileCapture::displaySource(services_.windowCapture, displayID), std::max<int64_t>(request.fps, 1),
                   double(request.size.width), double(request.size.height),
                   [weak, queue, weakCapture, displayID](std::optional<Error> error) {
                       queue->post([weak, weakCapture, displayID, error] {
                           auto capture = weakCapture.lock();
                           if (!capture) return;
                           auto engine = weak.lock();
                           const bool current = engine && engine->isCurrentOverview(capture, displayID);
                           if (error && current)
                               engine->restartOverviewDisplay(capture, displayID, "start failed code=" + std::to_string(error->code));
                           // A stream that started for a display the tile no longer shows is not kept.
                           else if (!error && !current) capture->stop();
                       });
                   });
}

bool WindowWorkspaceEngine::isCurrentOverview(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID) const {
    if (stopped_) return false;
    const auto tile = overviewCaptures_.find(capture->tileID());
    if (tile == overviewCaptures_.end()) return false;
    const auto held = tile->second.find(displayID);
    return held != tile->second.end() && held->second == capture;
}

void WindowWorkspaceEngine::overviewDisplayLive(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID) {
    if (!isCurrentOverview(capture, displayID)) return;
    markPictureChanged();
    overviewRetry_.erase(displayID);
    std::string& state = tileState_[capture->tileID()];
    if (state == "live") return;
    state = "live";
    sendWorkspaceState(false);
}

void WindowWorkspaceEngine::restartOverviewDisplay(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID,
                                                   const std::string& reason) {
    if (!isCurrentOverview(capture, displayID)) return;
    dropOverviewCapture(capture->tileID(), displayID);
    OverviewRetry& retry = overviewRetry_[displayID];
    const double delay = kOverviewBackoff[std::min<int64_t>(retry.attempts, int64_t(std::size(kOverviewBackoff)) - 1)];
    retry.attempts += 1;
    retry.notBefore = now() + delay;
    log("workspace: tile=" + capture->tileID() + " overview display=" + std::to_string(displayID) + " " + reason +
        ": restart in " + oneDecimal(delay) + " s");
}

void WindowWorkspaceEngine::retuneOverview() {
    const WorkspaceTileAssignment* tile = overviewTile();
    if (!tile) return;
    const auto held = overviewCaptures_.find(tile->tileID);
    if (held == overviewCaptures_.end()) return;
    const auto layout = overviewLayout(*tile);
    if (!layout) return;
    const auto plan = overviewCapturePlan(*tile, *layout);
    for (const auto& [displayID, capture] : held->second) {
        const auto request = plan.find(displayID);
        if (request == plan.end() || !capture->hasStream() || capture->stopRequested()) continue;
        const auto wanted = TileCaptureSettings::make(request->second.fps, double(request->second.size.width),
                                                      double(request->second.size.height));
        capture->setRequested(wanted);
        if (capture->applied() == wanted) continue;
        capture->retune([](TileRetuneOutcome, int64_t) {});
    }
}

std::vector<WorkspaceCompositor::Part> WindowWorkspaceEngine::overviewParts(const WorkspaceTileAssignment& tile) const {
    std::vector<WorkspaceCompositor::Part> parts;
    const auto layout = overviewLayout(tile);
    if (!layout) return parts;
    const auto held = overviewCaptures_.find(tile.tileID);
    const WorkspaceRect& u = *layout->unionRect;
    for (const auto& display : layout->displays) {
        const WorkspacePoint from = layout->transform.canvasPoint({display.bounds.x - u.x, display.bounds.y - u.y});
        const WorkspacePoint to = layout->transform.canvasPoint({display.bounds.maxX() - u.x, display.bounds.maxY() - u.y});
        WorkspaceCompositor::Part part;
        part.rect = {from.x, from.y, to.x - from.x, to.y - from.y};
        if (held != overviewCaptures_.end())
            if (const auto capture = held->second.find(display.id); capture != held->second.end())
                if (auto latest = capture->second->latest()) {
                    part.frame = std::move(latest->pixels);
                    part.content = latest->content;
                }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace velkora
