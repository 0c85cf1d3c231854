// The receiver's own layout in the workspace model: committing edits with undo, storing the layout per
// sender, fitting it to the canvas and publishing it, sending it as the workspace request, and one pane
// shown alone on this computer.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/client/WorkspaceRequest.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {

namespace {

constexpr double kTreeTolerance = 0.000001;
constexpr int64_t kMaxViewEpoch = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxTileNumber = std::numeric_limits<int32_t>::max();

bool landscape(WorkspaceSize size) { return size.width >= size.height; }

bool isTrackpad(const WorkspaceLayout& layout, const std::string& id) {
    auto found = layout.tiles.find(id);
    return found != layout.tiles.end() && found->second.source &&
           found->second.source->windowID == WorkspaceSource::kTrackpadID;
}

// The one trackpad pane that keeps the focus when the focused one went, as the refresh corrects it.
std::optional<std::string> trackpadFocusCandidate(const std::optional<std::string>& current, const WorkspaceLayout& layout) {
    if (!current) return std::nullopt;
    if (isTrackpad(layout, *current)) return current;
    std::vector<std::string> candidates;
    for (const auto& id : layout.root.tileIDs())
        if (isTrackpad(layout, id)) candidates.push_back(id);
    for (const auto& f : layout.floats)
        if (!f.tuck && isTrackpad(layout, f.tile)) candidates.push_back(f.tile);
    if (candidates.size() == 1) return candidates.front();
    return std::nullopt;
}

std::vector<std::string> withoutFloating(const std::vector<std::string>& ids, const std::vector<WorkspaceFloat>& floats) {
    std::vector<std::string> out;
    for (const auto& id : ids)
        if (!isFloatingTile(id, floats)) out.push_back(id);
    return out;
}

// The number after the first character of a stored tile ID ("w12": 12); none when it is not a decimal
// number or is one the model never hands out.
std::optional<int64_t> tileNumber(const std::string& id) {
    if (id.size() < 2) return std::nullopt;
    int64_t number = 0;
    const char* first = id.data() + 1;
    const char* last = id.data() + id.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || number < 0 || number > kMaxTileNumber) return std::nullopt;
    return number;
}

std::string shortestNumber(double value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string out(text, end);
    // Whole numbers keep one decimal, as "1.0", so the signature reads the same for every value kind.
    if (out.find_first_of(".e") == std::string::npos && out.find_first_of("0123456789") != std::string::npos)
        out += ".0";
    return out;
}

}  // namespace

void WorkspaceModel::useSettings(UserDefaults& defaults) {
    defaults_ = &defaults;
    menus_.setDefaults(&defaults);
    floatsAllowedHere_ = defaults.boolean(kFloatingWindowsKey, true);
    floatSettingListener_ = defaults.listenForChanges([weak = std::weak_ptr<WorkspaceModel*>(self_), &main = main_](
                                                          const std::string&) {
        auto apply = [weak] {
            if (auto self = weak.lock()) (*self)->applyFloatingWindowsSetting();
        };
        if (main.isCurrent()) apply();
        else main.post(apply);
    });
}

void WorkspaceModel::applyFloatingWindowsSetting() {
    if (!defaults_) return;
    const bool allowed = defaults_->boolean(kFloatingWindowsKey, true);
    if (allowed == floatsAllowedHere_) return;
    floatsAllowedHere_ = allowed;
    // A drag that would have floated lands as a pane now.
    if (!allowed) dragController_->keepDragInPanes();
    refreshLayout();
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::switchHost(const std::string& host) {
    host_ = host;
    // What the last sender listed names none of this one's windows.
    feed_.forgetSender();
    pictures_.forgetSender();
    WorkspaceLayout loaded;
    if (defaults_)
        if (auto stored = defaults_->optionalString(kLayoutKeyPrefix + host))
            if (auto decoded = WorkspaceLayoutRecord::decodeLayout(*stored)) loaded = std::move(*decoded);
    saved_ = loaded.droppingEmptyTiles();
    history_ = {};
    // New tiles take numbers after the largest stored one; numbers the model would never give are left
    // out, so a damaged value cannot run the count past its end.
    int64_t largest = 0;
    for (const auto& [id, tile] : saved_.tiles)
        if (auto number = tileNumber(id)) largest = std::max(largest, *number);
    nextTile_ = largest + 1;
    loadSavedLayouts();
    feed_.updateMissingWindows();
    refreshLayout();
}

void WorkspaceModel::raiseNextTileAbove(const WorkspaceLayout& layout) {
    for (const auto& [id, tile] : layout.tiles)
        if (auto number = tileNumber(id)) nextTile_ = std::max(nextTile_, *number + 1);
}

void WorkspaceModel::saveLayout() {
    if (!host_ || !defaults_) return;
    // During an app-first session the layout it replaced is the one kept.
    const WorkspaceLayout& kept = appFirst() && appFirst()->host == *host_ ? appFirst()->previous.layout : saved_;
    if (auto text = WorkspaceLayoutRecord::encoded(kept)) defaults_->setString(kLayoutKeyPrefix + *host_, *text);
}

void WorkspaceModel::beginLayoutGesture() {
    if (history_.grouping) return;
    history_.grouping = true;
    history_.groupRecorded = false;
}

void WorkspaceModel::endLayoutGesture() {
    history_.grouping = false;
    history_.groupRecorded = false;
    // A gesture's layout is stored once, when it ends, not at each of its many steps.
    if (gestureUnsaved_) {
        gestureUnsaved_ = false;
        saveLayout();
    }
}

void WorkspaceModel::editLayout(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) {
    WorkspaceLayout candidate = edit(arranged_).droppingEmptyTiles();
    if (candidate == arranged_) return;
    // A tuck the canvas gave a float the user left free is not made the user's own.
    for (auto& f : candidate.floats) {
        auto own = std::find_if(saved_.floats.begin(), saved_.floats.end(), [&](const auto& s) { return s.tile == f.tile; });
        if (own == saved_.floats.end() || own->tuck) continue;
        auto shown = floatForTile(f.tile, arranged_.floats);
        if (shown && shown->tuck && f.tuck && f.tuck->edge == shown->tuck->edge && f.tuck->offset == shown->tuck->offset)
            f.tuck.reset();
    }
    // An edit that left the tree alone keeps the user's own ratios.
    if (stacked_.empty() && arranged_.root.matches(candidate.root, kTreeTolerance) && !(saved_.root == arranged_.root) &&
        withoutFloating(saved_.root.tileIDs(), saved_.floats) == withoutFloating(candidate.root.tileIDs(), candidate.floats))
        candidate.root = saved_.root;
    history_.record(saved_);
    for (const auto& id : stacked_)
        if (auto tile = saved_.tiles.find(id); tile != saved_.tiles.end())
            candidate = candidate.adding(tile->second, landscape(size_));
    saved_ = std::move(candidate);
    feed_.updateMissingWindows();
    if (history_.grouping) gestureUnsaved_ = true;
    else saveLayout();
    refreshLayout();
    if (pendingWindowShow() && !canShowWindowOnSender(*pendingWindowShow()))
        endWindowShow("The window is no longer available to show.", true);
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::refreshLayout() {
    dockAllFloats();
    const std::optional<std::string> active = remote_ ? remote_->active : std::nullopt;
    auto fitted = fitWorkspaceLayout(saved_, hinge_, active, canFloat_ || !windowMode_, size_.width, size_.height);
    if (localFullscreen_ && !fitted.layout.tiles.count(*localFullscreen_)) localFullscreen_.reset();
    arranged_ = fitted.layout;
    layout_ = localFullscreen_ ? fitted.layout.maximizing(*localFullscreen_) : fitted.layout;
    stacked_ = std::move(fitted.leftOut);
    if (!(localTrackpadFocus_ && isStackedTrackpadPane(*localTrackpadFocus_))) {
        auto focus = trackpadFocusCandidate(localTrackpadFocus_, layout_);
        if (focus != localTrackpadFocus_) localTrackpadFocus_ = std::move(focus);
    }
    capacity_ = workspaceMaxTileCount(hinge_, size_.width, size_.height);
    canUndo_ = !history_.past.empty();
    canRedo_ = !history_.future.empty();
    if (iconsConnected_ && available_) requestLayoutIcons();
}

void WorkspaceModel::dockAllFloats() {
    if (floatsAllowedHere_ || saved_.floats.empty()) return;
    dragController_->forgetFloatMove();
    const size_t capacity = size_t(workspaceMaxTileCount(hinge_, size_.width, size_.height));
    const auto arrangedTree = arranged_.root.tileIDs();
    std::optional<std::string> target;
    if (lastFocusedPane_ && std::count(arrangedTree.begin(), arrangedTree.end(), *lastFocusedPane_))
        target = lastFocusedPane_;
    else if (!arrangedTree.empty()) target = arrangedTree.back();
    WorkspaceLayout result = saved_;
    const bool onRight = landscape(size_);
    for (const auto& f : saved_.floats) {
        const auto tree = result.root.tileIDs();
        const bool targetInTree = target && std::count(tree.begin(), tree.end(), *target);
        if (tree.size() < capacity || !targetInTree) {
            result = result.dockingFloat(f.tile, onRight);
            continue;
        }
        result = result.tabbingFloat(f.tile, *target);
        if (isFloatingTile(f.tile, result.floats)) result = result.dockingFloat(f.tile, onRight);
        else target = f.tile;
    }
    saved_ = result.droppingEmptyTiles();
    feed_.updateMissingWindows();
    saveLayout();
}

bool WorkspaceModel::isStackedTrackpadPane(const std::string& tile) const {
    return std::count(stacked_.begin(), stacked_.end(), tile) && isTrackpad(saved_, tile);
}

std::optional<std::string> WorkspaceModel::focusTileID() const {
    if (localTrackpadFocus_ && isTrackpad(layout_, *localTrackpadFocus_)) return localTrackpadFocus_;
    if (remote_ && remote_->active) return remote_->active;
    const auto arrangement = arrangeWorkspace(layout_, hinge_, size_.width, size_.height);
    // The frames are keyed in plain string order, so the first trackpad pane is the smallest ID.
    for (const auto& [id, frame] : arrangement.frames)
        if (isTrackpad(layout_, id)) return id;
    return std::nullopt;
}

void WorkspaceModel::updateHoveredTile(std::optional<WorkspacePoint> point) {
    std::optional<std::string> candidate;
    if (point) candidate = arrangeWorkspace(layout_, hinge_, size_.width, size_.height).tileAt(*point);
    if (candidate == hovered_) return;
    hovered_ = std::move(candidate);
    announceChange();
}

void WorkspaceModel::updateScreenGeometry(double width, double height, std::optional<WorkspaceHinge> hinge) {
    if (width == size_.width && height == size_.height && hinge == hinge_) return;
    const WorkspaceSize old = size_;
    const bool refit = old.width > 0 && old.height > 0 && width > 0 && height > 0 &&
                       (old.width != width || old.height != height) && !saved_.floats.empty() && !dragController_->floatGesture();
    if (refit) {
        const double margin = std::min(0.5, 30 / height);
        for (auto& f : saved_.floats) {
            WorkspaceRect frame = WorkspaceFloat::refittedToScreen(f.frame, old.width, old.height, width, height);
            if (f.tuck) {
                frame = WorkspaceFloat::fittedToScreen(frame.x, frame.y, frame.width, frame.height, width, height);
                const bool sideways = f.tuck->edge == WorkspaceEdge::left || f.tuck->edge == WorkspaceEdge::right;
                switch (f.tuck->edge) {
                    case WorkspaceEdge::left: frame.x = 0; break;
                    case WorkspaceEdge::right: frame.x = 1 - frame.width; break;
                    case WorkspaceEdge::top: frame.y = 0; break;
                    case WorkspaceEdge::bottom: frame.y = 1 - frame.height; break;
                }
                if (std::isfinite(f.tuck->offset)) {
                    if (sideways) frame.y = f.tuck->offset - frame.height / 2;
                    else frame.x = f.tuck->offset - frame.width / 2;
                }
                frame = WorkspaceFloat::fittedToScreen(frame.x, frame.y, frame.width, frame.height, width, height);
                frame.x = std::clamp(frame.x, 0.0, std::max(0.0, 1 - frame.width));
                frame.y = std::clamp(frame.y, margin, std::max(margin, 1 - frame.height));
                f.tuck->offset = std::clamp(sideways ? frame.y + frame.height / 2 : frame.x + frame.width / 2, 0.0, 1.0);
            }
            f.frame = frame;
        }
    }
    size_ = {width, height};
    hinge_ = std::move(hinge);
    refreshLayout();
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::scheduleSend(bool immediate) {
    if (sendTimer_) sendTimer_->cancel();
    auto task = [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        if (auto self = weak.lock()) (*self)->sendLayout();
    };
    sendTimer_ = main_.schedule(immediate ? Duration::zero() : kSendDelay, task);
}

void WorkspaceModel::sendLayout() {
    if (!host_ || !windowMode_) return;
    if (!catalog()) {
        awaitingCatalogToSend_ = true;
        send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}});
        return;
    }
    WorkspaceRequestInputs inputs;
    inputs.layout = layout_;
    for (const auto& id : missing()) inputs.layout = inputs.layout.settingSource(id, std::nullopt);
    inputs.frames = arrangeWorkspace(inputs.layout, hinge_, size_.width, size_.height).frames;
    stampViewEpochs(inputs.layout.tiles, inputs.frames);
    inputs.focus = requestedFocus_ && inputs.frames.count(*requestedFocus_) ? requestedFocus_ : focusTileID();
    if (canLiftFloats_)
        for (const auto& id : dragController_->liftedFloats())
            if (isFloatingTile(id, inputs.layout.floats)) inputs.lifted.insert(id);
    inputs.host = *host_;
    inputs.floatsAllowed = canFloat_;
    inputs.watch = watchList(*host_);
    inputs.autoPan = autoPan_;
    const std::weak_ptr<WorkspaceModel*> weak = self_;
    inputs.catalogDisplay = [weak](const WorkspaceSource& source) -> std::optional<CatalogDisplayItem> {
        auto self = weak.lock();
        return self ? (*self)->feed_.catalogDisplay(source) : std::nullopt;
    };
    inputs.viewEpoch = [weak](const std::string& tile) -> std::optional<int64_t> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        auto found = (*self)->viewEpochs_.find(tile);
        if (found == (*self)->viewEpochs_.end()) return std::nullopt;
        return found->second;
    };
    inputs.windowGeneration = [weak](const WorkspaceSource& source) -> std::optional<uint64_t> {
        auto self = weak.lock();
        return self ? (*self)->windowGeneration(source) : std::nullopt;
    };
    send(makeWorkspaceRequest(inputs));
}

std::string WorkspaceModel::viewSignature(const WorkspaceTile& tile, const std::optional<WorkspaceRect>& frame) const {
    std::string key;
    std::string display = "0";
    if (tile.source) {
        key = tile.source->tabKey();
        if (auto item = feed_.catalogDisplay(*tile.source)) display = std::to_string(item->id);
    }
    const WorkspacePaneZoom zoom = tile.zoom.value_or(WorkspacePaneZoom{});
    const WorkspaceRect rect = frame.value_or(WorkspaceRect{});
    std::string out = key + "|" + display + "|" + std::string(rawValue(tile.fit)) + "|" + std::to_string(tile.rotation.rawValue);
    for (double number : {zoom.scale, zoom.centerX, zoom.centerY, rect.x, rect.y, rect.width, rect.height})
        out += "|" + shortestNumber(number);
    return out + "|" + (dragController_->isLifted(tile.id) ? "true" : "false");
}

void WorkspaceModel::stampViewEpochs(const std::map<std::string, WorkspaceTile>& tiles,
                                     const std::map<std::string, WorkspaceRect>& frames) {
    for (const auto& [id, tile] : tiles) {
        auto frame = frames.find(id);
        std::string signature = viewSignature(tile, frame == frames.end() ? std::nullopt : std::optional(frame->second));
        auto& stored = viewSignatures_[id];
        if (stored == signature && viewEpochs_.count(id)) continue;
        stored = std::move(signature);
        viewEpochs_[id] = nextViewEpoch_;
        nextViewEpoch_ = nextViewEpoch_ >= kMaxViewEpoch ? 1 : nextViewEpoch_ + 1;
    }
    for (auto it = viewEpochs_.begin(); it != viewEpochs_.end();) {
        if (tiles.count(it->first)) {
            ++it;
            continue;
        }
        viewSignatures_.erase(it->first);
        it = viewEpochs_.erase(it);
    }
}

std::vector<std::pair<uint32_t, uint64_t>> WorkspaceModel::watchList(const std::string& host) const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    std::set<std::string> keys;
    for (const auto& id : saved_.visitOrder()) {
        const WorkspaceTile& tile = saved_.tiles.at(id);
        std::vector<WorkspaceSource> shown = tile.tabs;
        if (shown.empty() && tile.source) shown.push_back(*tile.source);
        for (const auto& source : shown) {
            if (source.host != host || WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window ||
                source.follow != WorkspaceSource::Follow::window)
                continue;
            const std::string key = source.tabKey();
            auto generation = windowGeneration(source);
            if (!feed_.listedThisConnection(key) || !generation || !keys.insert(key).second) continue;
            out.emplace_back(source.windowID, *generation);
        }
    }
    return out;
}

// ---- One pane alone on this computer ----

void WorkspaceModel::enterLocalFullscreen(const std::string& tile) {
    if (!layout_.tiles.count(tile)) return;
    localFullscreen_ = tile;
    refreshLayout();
    scheduleSend(true);
    focusTile(tile, false);
    announceChange();
}

void WorkspaceModel::exitLocalFullscreen() {
    if (!localFullscreen_) return;
    // Leaving an app-first session's pane leaves the session.
    if (appFirst() && !appFirst()->ended && appFirst()->tile == *localFullscreen_) {
        flow_.endAppFirst();
        return;
    }
    localFullscreen_.reset();
    refreshLayout();
    scheduleSend(true);
    announceChange();
}

}  // namespace velkora
