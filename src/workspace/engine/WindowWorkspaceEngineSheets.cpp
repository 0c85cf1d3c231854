// Dialogs over tiled windows. A window's own picture never holds the dialogs an application opens over it
// (each is a window of its own), so while a tiled window has one the engine captures the first dialog
// the listing shows over it and the compositor draws that picture over the tile. Every sheet capture
// holds one slot of the capture budget; each drop gives it back once, after checking it is still the
// tile's own.
#include <algorithm>
#include <cmath>

#include "workspace/engine/TileCaptureBudget.h"
#include "workspace/engine/TilePacing.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

constexpr double kDefaultScale = 2;  // pixels per point when the parent's stream gives none
constexpr int64_t kLargestSide = 4096;

// Even pixel sides at the parent stream's density.
int64_t sheetSide(double points, double scale) {
    const int64_t half = int64_t(std::llround(points * scale / 2));
    return std::clamp<int64_t>(half * 2, 2, kLargestSide);
}

}  // namespace

std::optional<uint32_t> WindowWorkspaceEngine::firstAttachedSheet(const WorkspaceTileAssignment& tile) const {
    if (!snapshot_) return std::nullopt;
    const auto found = snapshot_->sheets.find(tile.windowID);
    if (found == snapshot_->sheets.end() || found->second.empty()) return std::nullopt;
    return found->second.front().windowID;
}

void WindowWorkspaceEngine::startSheetCaptures() {
    std::vector<std::string> dropped;
    for (const auto& [id, capture] : sheetCaptures_) {
        const std::string& tileID = id;
        const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [&](const auto& a) { return a.tileID == tileID; });
        const bool keep = running_ && tile != assignments_.end() && captures_.contains(tileID) &&
                          capture->assignmentGeneration() == tile->assignmentGeneration &&
                          firstAttachedSheet(*tile) == capture->windowID();
        if (!keep) dropped.push_back(tileID);
    }
    for (const auto& tileID : dropped) {
        auto capture = std::move(sheetCaptures_.at(tileID));
        sheetCaptures_.erase(tileID);
        TileCaptureBudget::giveBack();
        markDirty();
        capture->stop();
    }
    // A dialog drawn by its window's own capture stays without one of its own while it is listed.
    std::erase_if(sheetInTree_, [&](uint32_t sheet) {
        if (!snapshot_) return true;
        return std::none_of(snapshot_->sheets.begin(), snapshot_->sheets.end(), [&](const auto& listed) {
            return std::any_of(listed.second.begin(), listed.second.end(),
                               [&](const AttachedSheet& s) { return s.windowID == sheet; });
        });
    });
    if (!running_ || !services_.windowCapture) return;
    const auto active = placedActive();
    const auto coverage = floatCoverage(assignments_);
    for (const auto& tile : assignments_) {
        if (tile.displayID || tile.isOverview || sheetCaptures_.contains(tile.tileID) || !captures_.contains(tile.tileID)) continue;
        if (!snapshot_) continue;
        const auto sheets = snapshot_->sheets.find(tile.windowID);
        if (sheets == snapshot_->sheets.end() || sheets->second.empty()) continue;
        const AttachedSheet& sheet = sheets->second.front();
        if (sheetFailed_.contains(sheet.windowID) || sheetInTree_.contains(sheet.windowID)) continue;
        if (!TileCaptureBudget::take()) continue;
        startSheetCapture(tile, sheet, active, coverage);
    }
}

void WindowWorkspaceEngine::startSheetCapture(const WorkspaceTileAssignment& tile, const AttachedSheet& sheet,
                                              const std::optional<std::string>& active,
                                              const std::map<std::string, double>& coverage) {
    auto capture = WindowTileCapture::create(tile.tileID, sheet.windowID, tile.assignmentGeneration,
                                             {*queue_, WindowTileCapture::streamUpdate(), {}, windowSampleQueue(),
                                              compositor_->drawsServerPictures()});
    const std::weak_ptr<WindowWorkspaceEngine> weak = weak_from_this();
    const std::weak_ptr<WindowTileCapture> weakCapture = capture;
    const std::shared_ptr<Scheduler> queue = queue_;
    WindowTileCapture::Callbacks callbacks;
    callbacks.onFrame = [weak, queue] {
        queue->post([weak] {
            if (auto engine = weak.lock()) engine->markDirty();
        });
    };
    callbacks.onStatus = [weak, queue](WindowFrameStatus status) {
        if (status == WindowFrameStatus::idle || status == WindowFrameStatus::started) return;
        queue->post([weak] {
            auto engine = weak.lock();
            if (!engine || engine->stopped_) return;
            engine->markDirty();
            engine->scheduleFollowUpRefreshes();
        });
    };
    callbacks.onStop = [weak, queue, weakCapture](int) {
        queue->post([weak, weakCapture] {
            auto engine = weak.lock();
            auto capture = weakCapture.lock();
            if (engine && capture) engine->sheetCaptureStopped(capture);
        });
    };
    capture->setCallbacks(std::move(callbacks));
    sheetCaptures_[tile.tileID] = capture;

    const auto source = sourceRect(tile);
    const double scale =
        source && source->width > 0 ? double(captureSize(tile).width) / source->width : kDefaultScale;
    const int64_t width = sheetSide(sheet.frame.width, scale), height = sheetSide(sheet.frame.height, scale);
    const int64_t fps = tileFrameRate(tile, active, coverage, true, streamFPS_, assignments_.size());
    capture->start(WindowTileCapture::windowSource(services_.windowCapture, sheet.windowID), std::max<int64_t>(fps, 1),
                   double(width), double(height), [weak, queue, weakCapture](std::optional<Error> error) {
                       queue->post([weak, weakCapture, error] {
                           auto capture = weakCapture.lock();
                           if (!capture) return;
                           auto engine = weak.lock();
                           bool current = false;
                           if (engine && !engine->stopped_) {
                               const auto held = engine->sheetCaptures_.find(capture->tileID());
                               current = held != engine->sheetCaptures_.end() && held->second == capture;
                           }
                           if (error && current) engine->sheetCaptureFailed(capture, error->code);
                           // A stream that started for a dialog the tile no longer shows is not kept.
                           else if (!error && !current) capture->stop();
                       });
                   });
}

void WindowWorkspaceEngine::sheetCaptureFailed(const std::shared_ptr<WindowTileCapture>& capture, int code) {
    const auto held = sheetCaptures_.find(capture->tileID());
    if (held == sheetCaptures_.end() || held->second != capture) return;
    log("workspace: sheet capture failed tile=" + capture->tileID() + " code=" + std::to_string(code));
    sheetCaptures_.erase(held);
    sheetFailed_.insert(capture->windowID());
    TileCaptureBudget::giveBack();
}

void WindowWorkspaceEngine::sheetCaptureStopped(const std::shared_ptr<WindowTileCapture>& capture) {
    const auto held = sheetCaptures_.find(capture->tileID());
    if (held == sheetCaptures_.end() || held->second != capture) return;
    sheetCaptures_.erase(held);
    TileCaptureBudget::giveBack();
    markDirty();
}

}  // namespace velkora
