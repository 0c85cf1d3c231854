/*
 * Works out, for each tiled window whose captured picture covers more than the window's frame, the
 * window-local rectangle that picture or an open dialog takes up, and tells the host when the set
 * of rectangles changes. Each update rebuilds the whole map from the tiles' latest pictures and
 * the window frames, then compares it with the map kept from the last change. Sheets come first
 * from the catalog snapshot. When those leave a size difference unexplained, the window list is
 * read directly, at a limited rate, and the result is kept for later updates.
 */
#include "workspace/engine/compose/CaptureExtents.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "workspace/catalog/WindowSheetMatcher.h"
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"
#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {
namespace {

constexpr double kLiveSheetLook = 0.5;        // seconds between two window list reads for one window
constexpr double kUnexplainedFollowUp = 1.0;  // seconds between listings asked for an unexplained picture
constexpr double kSizeSlack = 2;              // points two sizes may differ by and still match

// Both sides must match, the slack included: 800x600 is near 802x598 but not near 803x600.
bool nearSize(const WorkspaceSize& a, const WorkspaceSize& b) {
    return std::abs(a.width - b.width) <= kSizeSlack && std::abs(a.height - b.height) <= kSizeSlack;
}

// Drops the fraction, so 299.9 gives "299". The check comes before the cast because converting a
// NaN, an infinity or a value beyond int64_t is undefined; those give "0".
std::string wholeText(double value) {
    return std::isfinite(value) && std::abs(value) < 9e18 ? std::to_string(int64_t(std::trunc(value))) : "0";
}

}  // namespace

CaptureExtents::CaptureExtents(Host& host, std::shared_ptr<HostWindows> windows,
                               std::function<void(std::string_view)> matcherLog)
    : host_(host), windows_(std::move(windows)), matcherLog_(std::move(matcherLog)) {}

std::optional<WorkspaceRect> CaptureExtents::extentOf(uint32_t window, const std::optional<WindowCatalogSnapshot>& snapshot,
                                                      const WindowTileCapture::Frame& latest, const WorkspaceRect& frame) const {
    std::vector<WorkspaceRect> sheets;
    if (snapshot)
        if (const auto listed = snapshot->sheets.find(window); listed != snapshot->sheets.end())
            for (const auto& sheet : listed->second) sheets.push_back(sheet.frame);
    // Copied before the live sheets are added: a picture may be explained by either kind, but only
    // sheets from the snapshot can be followed in place of the window.
    const std::vector<WorkspaceRect> listed = sheets;
    if (const auto live = liveSheets_.find(window); live != liveSheets_.end())
        for (const auto& [id, rect] : live->second) sheets.push_back(rect);
    if (auto extent = contentExtent(sheets, latest.sourcePoints, frame)) return extent;
    return followedSheetExtent(listed, frame);
}

// The three pointers in the inputs must be set, though the snapshot itself may be empty. A tile
// skipped for lack of a picture or a frame adds no entry, so an extent its window had before
// counts as changed below.
void CaptureExtents::update(double at, const Inputs& inputs) {
    std::map<uint32_t, WorkspaceRect> extents;
    bool unexplained = false;
    const auto& snapshot = *inputs.snapshot;
    const auto& frames = *inputs.frames;
    for (const auto& tile : *inputs.assignments) {
        if (!tile.isWindowTile()) continue;
        const auto latest = host_.latestPicture(tile);
        if (!latest) continue;
        const auto frame = frames.find(tile.windowID);
        if (frame == frames.end()) continue;
        auto extent = extentOf(tile.windowID, snapshot, *latest, frame->second);
        if (extent) {
            extents[tile.windowID] = *extent;
            continue;
        }
        const auto& source = latest->sourcePoints;
        if (!source || nearSize(*source, frame->second.size())) continue;
        const auto looked = liveSheetLookAt_.find(tile.windowID);
        const bool look = looked == liveSheetLookAt_.end() || at - looked->second > kLiveSheetLook;
        if (look) {
            // Noted whatever the read finds, so a window without sheets also waits out the
            // interval. Until then the stored result keeps feeding the first attempt above.
            liveSheetLookAt_[tile.windowID] = at;
            liveSheets_[tile.windowID] = liveSheetsOf(tile.windowID);
            if ((extent = extentOf(tile.windowID, snapshot, *latest, frame->second))) {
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
            host_.followUpListings();
        }
        return;
    }
    std::vector<uint32_t> changed;
    for (const auto& [window, rect] : lastExtents_)
        if (!extents.contains(window)) changed.push_back(window);
    for (const auto& [window, rect] : extents)
        if (const auto before = lastExtents_.find(window); before == lastExtents_.end() || before->second != rect)
            changed.push_back(window);
    // Removed windows were added before new or altered ones: going from {7} to {3} gives 7, 3
    // until sorted.
    std::sort(changed.begin(), changed.end());
    // Replaced only after the comparison, which needs the old map, and before the host calls, so
    // the field already holds what the host is told.
    lastExtents_ = extents;
    host_.extentsChanged(extents, changed);
    std::string windows, sizes;
    for (uint32_t window : changed) windows += (windows.empty() ? "" : ",") + std::to_string(window);
    for (const auto& [window, rect] : extents)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(window) + ": " + wholeText(rect.width) + "x" + wholeText(rect.height);
    host_.log("workspace: capture extent changed windows=[" + windows + "] now={" + sizes + "}");
    host_.followUpListings();
    host_.capturedAreaChanged();
}

// Empty when there is no window source, no stacking list or no match; only a match is logged.
std::map<uint32_t, WorkspaceRect> CaptureExtents::liveSheetsOf(uint32_t window) const {
    std::map<uint32_t, WorkspaceRect> found;
    const auto stacking = windows_ ? windows_->stacking() : std::nullopt;
    if (!stacking) return found;
    // The manager's list comes bottom first; the matching reads the front window first.
    std::vector<WindowSheetMatcher::Window> onScreen;
    for (auto it = stacking->rbegin(); it != stacking->rend(); ++it)
        if (it->onScreen) onScreen.push_back(sheetMatcherWindow(*it));
    const auto sheets = WindowSheetMatcher::sheetsFromWindowList(onScreen, {window}, WindowSheetMatcher::Verdicts::shared(),
                                                                 host_.now(), matcherLog_);
    const auto of = sheets.find(window);
    if (of == sheets.end()) return found;
    std::string names;
    for (const auto& sheet : of->second) {
        found[sheet.windowID] = sheet.frame;
        names += (names.empty() ? "" : ",") + std::to_string(sheet.windowID);
    }
    host_.log("workspace: sheets [" + names + "] of window " + std::to_string(window) + " found live for its capture");
    return found;
}

}  // namespace velkora
