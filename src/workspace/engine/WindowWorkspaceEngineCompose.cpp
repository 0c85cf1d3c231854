// The workspace engine's compose pass: each tiled window's captured area, one compositor item per tile
// with its dimming and the dialog drawn over it, dialog captures found redundant, and the pane views the
// device is told it now sees.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>
#include <utility>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "workspace/catalog/WindowSheetMatcher.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {
namespace {

constexpr double kLiveSheetLook = 0.5;        // seconds between two window list reads for one window
constexpr double kUnexplainedFollowUp = 1.0;  // seconds between listings asked for an unexplained picture
constexpr double kSizeSlack = 2;              // points two sizes may differ by and still match

bool nearSize(const WorkspaceSize& a, const WorkspaceSize& b) {
    return std::abs(a.width - b.width) <= kSizeSlack && std::abs(a.height - b.height) <= kSizeSlack;
}

std::string wholeText(double value) {
    return std::isfinite(value) && std::abs(value) < 9e18 ? std::to_string(int64_t(std::trunc(value))) : "0";
}

}  // namespace

std::optional<WorkspaceRect> WindowWorkspaceEngine::extentOf(uint32_t window, const WindowTileCapture::Frame& latest,
                                                             const WorkspaceRect& frame) const {
    std::vector<WorkspaceRect> sheets;
    if (snapshot_)
        if (const auto listed = snapshot_->sheets.find(window); listed != snapshot_->sheets.end())
            for (const auto& sheet : listed->second) sheets.push_back(sheet.frame);
    if (const auto live = liveSheets_.find(window); live != liveSheets_.end())
        for (const auto& [id, rect] : live->second) sheets.push_back(rect);
    return contentExtent(sheets, latest.sourcePoints, frame);
}

void WindowWorkspaceEngine::updateCaptureExtents(double at) {
    std::map<uint32_t, WorkspaceRect> extents;
    bool unexplained = false;
    const std::map<uint32_t, WorkspaceRect> frames = input_.windowFrames();
    for (const auto& tile : assignments_) {
        if (!tile.isWindowTile()) continue;
        const auto latest = captureSet_.latest(tile.tileID, tile.assignmentGeneration);
        if (!latest) continue;
        const auto frame = frames.find(tile.windowID);
        if (frame == frames.end()) continue;
        auto extent = extentOf(tile.windowID, *latest, frame->second);
        if (extent) {
            extents[tile.windowID] = *extent;
            continue;
        }
        const auto& source = latest->sourcePoints;
        if (!source || nearSize(*source, frame->second.size())) continue;
        const auto looked = liveSheetLookAt_.find(tile.windowID);
        const bool look = looked == liveSheetLookAt_.end() || at - looked->second > kLiveSheetLook;
        if (look) {
            liveSheetLookAt_[tile.windowID] = at;
            liveSheets_[tile.windowID] = liveSheetsOf(tile.windowID);
            if ((extent = extentOf(tile.windowID, *latest, frame->second))) {
                extents[tile.windowID] = *extent;
                continue;
            }
        }
        // A picture far wider than its window is some other mismatch, which listings do not explain.
        if (source->width <= 1.5 * frame->second.width + 1) unexplained = true;
    }
    if (extents == lastExtents_) {
        if (unexplained && at - unexplainedExtentAt_ > kUnexplainedFollowUp) {
            unexplainedExtentAt_ = at;
            scheduleFollowUpRefreshes();
        }
        return;
    }
    std::vector<uint32_t> changed;
    for (const auto& [window, rect] : lastExtents_)
        if (!extents.contains(window)) changed.push_back(window);
    for (const auto& [window, rect] : extents)
        if (const auto before = lastExtents_.find(window); before == lastExtents_.end() || before->second != rect)
            changed.push_back(window);
    std::sort(changed.begin(), changed.end());
    lastExtents_ = extents;
    input_.setContentExtents(extents, changed);
    std::string windows, sizes;
    for (uint32_t window : changed) windows += (windows.empty() ? "" : ",") + std::to_string(window);
    for (const auto& [window, rect] : extents)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(window) + ": " + wholeText(rect.width) + "x" + wholeText(rect.height);
    log("workspace: capture extent changed windows=[" + windows + "] now={" + sizes + "}");
    scheduleFollowUpRefreshes();
    retuneCaptures();
    sendWorkspaceState(true);
}

std::map<uint32_t, WorkspaceRect> WindowWorkspaceEngine::liveSheetsOf(uint32_t window) const {
    std::map<uint32_t, WorkspaceRect> found;
    const auto stacking = services_.windows ? services_.windows->stacking() : std::nullopt;
    if (!stacking) return found;
    // The manager's list comes bottom first; the matching reads the front window first.
    std::vector<WindowSheetMatcher::Window> onScreen;
    for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
        if (!it->onScreen) continue;
        const bool ordinary = it->kind == WindowKind::normal || it->kind == WindowKind::dialog;
        onScreen.push_back({it->windowID, it->processID > 0 ? it->processID : -1, 0,
                            WorkspaceRect{double(it->frame.x), double(it->frame.y), double(it->frame.width),
                                          double(it->frame.height)},
                            it->title.empty() ? std::nullopt : std::optional(it->title), ordinary && !it->above ? 0 : 1,
                            it->transientFor, it->kind == WindowKind::dialog, it->groupLeader});
    }
    const auto sheets = WindowSheetMatcher::sheetsFromWindowList(onScreen, {window}, WindowSheetMatcher::Verdicts::shared(),
                                                                 now(), services_.log);
    const auto of = sheets.find(window);
    if (of == sheets.end()) return found;
    std::string names;
    for (const auto& sheet : of->second) {
        found[sheet.windowID] = sheet.frame;
        names += (names.empty() ? "" : ",") + std::to_string(sheet.windowID);
    }
    log("workspace: sheets [" + names + "] of window " + std::to_string(window) + " found live for its capture");
    return found;
}

WorkspaceCompositor::Item WindowWorkspaceEngine::composeItem(const WorkspaceTileAssignment& tile,
                                                             const WorkspaceInputTargeting& targeting,
                                                             std::map<std::string, int64_t>& drawn,
                                                             std::vector<SheetDrop>& drops) const {
    WorkspaceCompositor::Item item;
    item.rect = tile.rect;
    const auto state = tileState_.find(tile.tileID);
    const std::string word = state == tileState_.end() ? std::string() : state->second;
    if (tile.isOverview) {
        // Each display from its own capture, a placeholder until its first picture.
        item.dimmed = word == "paused";
        item.parts = captureSet_.overviewParts(tile, overviewLayout(tile));
        if (std::any_of(item.parts->begin(), item.parts->end(), [](const auto& part) { return part.frame.has_value(); }))
            drawn[tile.tileID] = tile.viewEpoch;
        return item;
    }
    item.dimmed = word == "offscreen" || word == "closed" || word == "paused";
    item.transform = targeting.contentTransform(tile);
    if (auto latest = captureSet_.latest(tile.tileID, tile.assignmentGeneration)) {
        item.frame = std::move(latest->pixels);
        item.content = latest->content;
        item.version = latest->serial;
        item.serverPicture = latest->serverPicture;
        drawn[tile.tileID] = tile.viewEpoch;
    }
    item.overlay = sheetOverlay(tile, targeting, drops);
    return item;
}

std::optional<WorkspaceCompositor::Overlay> WindowWorkspaceEngine::sheetOverlay(const WorkspaceTileAssignment& tile,
                                                                                const WorkspaceInputTargeting& targeting,
                                                                                std::vector<SheetDrop>& drops) const {
    if (!snapshot_) return std::nullopt;
    auto held = captureSet_.sheetOf(tile);
    if (!held) return std::nullopt;
    auto& latest = held->frame;
    const auto sheets = snapshot_->sheets.find(tile.windowID);
    if (sheets == snapshot_->sheets.end()) return std::nullopt;
    const auto sheet = std::find_if(sheets->second.begin(), sheets->second.end(),
                                    [&](const AttachedSheet& s) { return s.windowID == held->window; });
    const auto area = targeting.contentFrame(tile);
    if (sheet == sheets->second.end() || !area || !latest.sourcePoints) return std::nullopt;
    const WorkspaceSize captured = *latest.sourcePoints, listed = sheet->frame.size();
    if (std::abs(captured.width - listed.width) > kSizeSlack || std::abs(captured.height - listed.height) > kSizeSlack) {
        // The dialog's own picture is not the dialog alone: the window's capture already draws it.
        drops.emplace_back(tile.tileID, held->window);
        return std::nullopt;
    }
    const auto status = held->status;
    if (status && *status != WindowFrameStatus::complete && *status != WindowFrameStatus::idle &&
        *status != WindowFrameStatus::started)
        return std::nullopt;
    // Where the dialog lies in the captured area's own points.
    return WorkspaceCompositor::Overlay{std::move(latest.pixels),
                                        {sheet->frame.x - area->x, sheet->frame.y - area->y, listed.width, listed.height},
                                        latest.content, latest.serial, latest.serverPicture};
}

bool WindowWorkspaceEngine::viewNotEchoed(const std::string& tileID, int64_t viewEpoch) const {
    const auto echoed = echoedViews_.find(tileID);
    return echoed == echoedViews_.end() || echoed->second != viewEpoch;
}

void WindowWorkspaceEngine::presentComposed(const PixelBuffer& frame, const std::map<std::string, int64_t>& drawn,
                                            bool unchanged) {
    if (!running_ || stopped_) return;
    deliverFrame(frame, unchanged);
    // The views the device may now see, each told once.
    nlohmann::ordered_json changed = nlohmann::ordered_json::object();
    for (const auto& [tile, epoch] : drawn)
        if (viewNotEchoed(tile, epoch)) {
            echoedViews_[tile] = epoch;
            changed[tile] = epoch;
        }
    if (!changed.empty()) sendMessage({{"type", "workspaceView"}, {"tiles", std::move(changed)}});
}

void WindowWorkspaceEngine::composeTick() {
    const bool resend = std::exchange(resendDue_, false);
    if (!running_ || !compositor_) return;
    const double at = now();
    if (dirty_ || resend || at - lastComposeAt_ >= kStaticResend) {
        const double composeStartMs = diagnosticsNowMs();
        const bool unchanged = !std::exchange(dirty_, false);
        lastComposeAt_ = at;
        updateCaptureExtents(at);
        const WorkspaceInputTargeting targeting = input_.targeting();
        std::map<std::string, int64_t> drawn;
        std::vector<SheetDrop> drops;
        std::vector<WorkspaceCompositor::Item> items;
        items.reserve(assignments_.size());
        int64_t floats = 0, dimmed = 0, withFrame = 0;
        for (const auto& tile : assignments_) {
            if (tile.isLifted) continue;
            items.push_back(composeItem(tile, targeting, drawn, drops));
            floats += tile.isFloat;
            dimmed += items.back().dimmed;
            withFrame += drawn.count(tile.tileID) > 0;
        }
        for (const auto& [tileID, sheetWindow] : drops) captureSet_.dropSheet(tileID, sheetWindow);
        // A frame the display server draws comes back when the server has written all of it: the pass
        // does not wait for it, and it is sent from this queue in the order drawn.
        compositor_->renderCompositeThen(
            items, [weak = weak_from_this(), queue = queue_, drawn = std::move(drawn), here = std::this_thread::get_id(),
                    unchanged](std::optional<PixelBuffer> frame) mutable {
                if (!frame) return;
                if (std::this_thread::get_id() == here) {
                    if (auto engine = weak.lock()) engine->presentComposed(*frame, drawn, unchanged);
                    return;
                }
                queue->post([weak, frame = std::move(*frame), drawn = std::move(drawn), unchanged] {
                    if (auto engine = weak.lock()) engine->presentComposed(frame, drawn, unchanged);
                });
            });
        // The pass's own time, up to the hand-over to the compositor: a display server's drawing that
        // finishes later is not in it.
        if (services_.diagnostics)
            services_.diagnostics->recordComposite(composeStartMs, unchanged, int64_t(items.size()), floats, dimmed, withFrame,
                                                   diagnosticsNowMs());
        // New pictures alone leave the state as it was: it is checked after any other change, and at
        // least once a resend interval for what changes with time alone.
        if (stateCheckDue_ || at - stateCheckedAt_ >= kStaticResend) {
            stateCheckDue_ = false;
            stateCheckedAt_ = at;
            sendWorkspaceState(false);
        }
    }
}

}  // namespace velkora
