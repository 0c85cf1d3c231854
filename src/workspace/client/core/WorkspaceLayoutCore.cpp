// The receiver's own layout and its focus: committing edits with undo, storing the layout and the named
// layouts per sender, fitting it to the canvas and publishing it, sending it as the workspace request,
// arranging it (presets filled from the sender's catalog, divider moves, swaps, a pane's own view), one
// pane shown alone on this computer, and which pane has the input focus.
// Undo, redo and saved layouts replace the user's layout directly and then store, publish and send it as
// a commit does.
#include "workspace/client/core/WorkspaceLayoutCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/text/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/messages/WorkspaceRequest.h"
#include "workspace/layout/WorkspaceDividerMove.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {

namespace {

// The slack within which edit() takes two pane trees as the same, so rounding in the ratios does
// not count as a change.
constexpr double kTreeTolerance = 0.000001;
constexpr int64_t kMaxViewEpoch = std::numeric_limits<int32_t>::max();
// Stored numbers above this are ignored, which leaves ample room in the 64-bit counter to add one.
constexpr int64_t kMaxTileNumber = std::numeric_limits<int32_t>::max();

bool landscape(WorkspaceSize size) { return size.width >= size.height; }

bool isTrackpad(const WorkspaceLayout& layout, const std::string& id) {
    auto found = layout.tiles.find(id);
    return found != layout.tiles.end() && found->second.source &&
           found->second.source->windowID == WorkspaceSource::kTrackpadID;
}

// The one trackpad pane that keeps the focus when the focused one went, as the refresh corrects it.
std::optional<std::string> trackpadFocusCandidate(const std::optional<std::string>& current, const WorkspaceLayout& layout) {
    // Gives the current pane while it is still a trackpad, else the sole remaining trackpad pane
    // among the tree and the untucked floats. With two left there is no telling which one is
    // meant, so the focus is dropped.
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
    // The first character itself is not checked. "w" is too short, "w12a" leaves a rest and "w-3"
    // is negative, so none of them gives a number.
    if (id.size() < 2) return std::nullopt;
    int64_t number = 0;
    const char* first = id.data() + 1;
    const char* last = id.data() + id.size();
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || number < 0 || number > kMaxTileNumber) return std::nullopt;
    return number;
}

std::string shortestNumber(double value) {
    // The shortest text that reads back to the same double takes at most 24 characters, so the
    // buffer suffices.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string out(text, end);
    // Whole numbers keep one decimal, as "1.0", so the signature reads the same for every value kind.
    if (out.find_first_of(".e") == std::string::npos && out.find_first_of("0123456789") != std::string::npos)
        out += ".0";
    return out;
}

// Every source a tile shows: its tabs, else its one source.
std::vector<WorkspaceSource> shownSources(const WorkspaceTile& tile) {
    if (!tile.tabs.empty()) return tile.tabs;
    if (tile.source) return {*tile.source};
    return {};
}

// The layout's windows that the catalog no longer lists take a listed window of the same app.
WorkspaceLayout reboundToCatalog(const WorkspaceLayout& layout, const std::vector<CatalogWindowItem>& windows) {
    std::vector<WorkspaceLayout::WindowOfApp> listed;
    listed.reserve(windows.size());
    for (const auto& window : windows) listed.push_back({window.id, window.bundleID});
    return layout.rebindingWindows(listed);
}

}  // namespace

WorkspaceLayoutCore::WorkspaceLayoutCore(Scheduler& main, std::unique_ptr<Link> link)
    : main_(main), link_(std::move(link)) {}

// A pending send is cancelled; its task also holds only a weak pointer to self_, so it does
// nothing if it still comes to run.
WorkspaceLayoutCore::~WorkspaceLayoutCore() {
    if (sendTimer_) sendTimer_->cancel();
}

WorkspaceArrangement WorkspaceLayoutCore::arrangement() const {
    return arrangeWorkspace(layout_, hinge_, size_.width, size_.height);
}

std::optional<int64_t> WorkspaceLayoutCore::viewEpoch(const std::string& tile) const {
    auto found = viewEpochs_.find(tile);
    if (found == viewEpochs_.end()) return std::nullopt;
    return found->second;
}

// Replaces everything kept per sender: the layout, its undo history, the tile counter and the
// named layouts. A missing or undecodable record gives an empty layout. The named layouts are read
// for the link's host and not for the argument, so the link must already name this host.
void WorkspaceLayoutCore::loadFor(const std::string& host) {
    WorkspaceLayout loaded;
    if (UserDefaults* defaults = link_->defaults())
        if (auto stored = defaults->optionalString(kLayoutKeyPrefix + host))
            if (auto decoded = WorkspaceLayoutRecord::decodeLayout(*stored)) loaded = std::move(*decoded);
    saved_ = loaded.droppingEmptyTiles();
    history_ = {};
    // New tiles take numbers after the largest stored one; numbers the model would never give are left
    // out, so a damaged value cannot run the count past its end.
    int64_t largest = 0;
    for (const auto& [id, tile] : saved_.tiles)
        if (auto number = tileNumber(id)) largest = std::max(largest, *number);
    // Stored tiles w3 and w12 make w13 the next one; an empty layout starts at w1.
    nextTile_ = largest + 1;
    loadSavedLayouts();
    link_->tilesChanged();
    refresh();
}

// Only ever raises the counter: with 5 next, a layout holding w9 makes it 10, while one holding w2
// changes nothing. Without this a new tile could take the ID of one a saved layout brought back.
void WorkspaceLayoutCore::raiseNextTileAbove(const WorkspaceLayout& layout) {
    for (const auto& [id, tile] : layout.tiles)
        if (auto number = tileNumber(id)) nextTile_ = std::max(nextTile_, *number + 1);
}

void WorkspaceLayoutCore::store() {
    const auto& host = link_->host();
    UserDefaults* defaults = link_->defaults();
    // Without a host there is no key to store under, so the layout then lives in memory alone.
    if (!host || !defaults) return;
    // During an app-first session the layout it replaced is the one kept.
    const WorkspaceLayout* instead = link_->storedInstead();
    const WorkspaceLayout& kept = instead ? *instead : saved_;
    if (auto text = WorkspaceLayoutRecord::encoded(kept)) defaults->setString(kLayoutKeyPrefix + *host, *text);
}

void WorkspaceLayoutCore::beginGesture() {
    // A second begin inside a running gesture is ignored, so it does not reset what the first has
    // already recorded for undo.
    if (history_.grouping) return;
    history_.grouping = true;
    history_.groupRecorded = false;
}

void WorkspaceLayoutCore::endGesture() {
    history_.grouping = false;
    history_.groupRecorded = false;
    // A gesture's layout is stored once, when it ends, not at each of its many steps.
    if (gestureUnsaved_) {
        gestureUnsaved_ = false;
        store();
    }
}

// The path of a user's edit. The change is applied to arranged_, what the canvas really shows, and
// not to saved_, so adjustments made for the canvas must be taken out again before the result
// becomes the user's layout. Then the old layout is recorded for undo, the new one stored (or
// marked for the end of the gesture), refitted and sent after a delay.
void WorkspaceLayoutCore::edit(const Edit& change) {
    WorkspaceLayout candidate = change(arranged_).droppingEmptyTiles();
    // A change without effect leaves no undo step and causes no store and no send.
    if (candidate == arranged_) return;
    // A tuck the canvas gave a float the user left free is not made the user's own.
    for (auto& f : candidate.floats) {
        auto own = std::find_if(saved_.floats.begin(), saved_.floats.end(), [&](const auto& s) { return s.tile == f.tile; });
        // A float that is new, or that the user has tucked, keeps whatever tuck the candidate
        // gives it.
        if (own == saved_.floats.end() || own->tuck) continue;
        auto shown = floatForTile(f.tile, arranged_.floats);
        if (shown && shown->tuck && f.tuck && f.tuck->edge == shown->tuck->edge && f.tuck->offset == shown->tuck->offset)
            f.tuck.reset();
    }
    // An edit that left the tree alone keeps the user's own ratios.
    if (stacked_.empty() && arranged_.root.matches(candidate.root, kTreeTolerance) && !(saved_.root == arranged_.root) &&
        withoutFloating(saved_.root.tileIDs(), saved_.floats) == withoutFloating(candidate.root.tileIDs(), candidate.floats))
        candidate.root = saved_.root;
    // Must come before saved_ is replaced below, as undo needs the layout from before the edit.
    history_.record(saved_);
    // Tiles that did not fit the canvas are absent from arranged_, so the change never saw them.
    // They are added back from saved_; otherwise any edit on a small canvas would delete them for
    // good.
    for (const auto& id : stacked_)
        if (auto tile = saved_.tiles.find(id); tile != saved_.tiles.end())
            candidate = candidate.adding(tile->second, landscape(size_));
    saved_ = std::move(candidate);
    link_->tilesChanged();
    if (history_.grouping) gestureUnsaved_ = true;
    else store();
    refresh();
    link_->edited();
    scheduleSend(false);
    link_->announceChange();
}

// Runs the change once and hands edit() the finished result, so a change with side effects, such
// as taking a tile ID, does not run twice. False means that nothing was altered.
bool WorkspaceLayoutCore::commit(const Edit& change) {
    WorkspaceLayout result = change(arranged_);
    if (result.droppingEmptyTiles() == arranged_) return false;
    edit([&](const WorkspaceLayout&) { return result; });
    return true;
}

// Neither records, stores nor sends; a caller that needs the change kept must see to that.
void WorkspaceLayoutCore::replaceSaved(WorkspaceLayout layout) {
    saved_ = std::move(layout);
    refresh();
}

// The moves before this may already have altered saved_, so the undo step comes from the layout
// the caller passes as the state before them, and only when the result differs from it.
void WorkspaceLayoutCore::endFloatMove(WorkspaceLayout result, const std::optional<WorkspaceLayout>& before) {
    saved_ = std::move(result);
    if (before && !(*before == saved_)) history_.record(*before);
    store();
    refresh();
    scheduleSend(false);
}

void WorkspaceLayoutCore::dropUndoStepIfUnchanged() { history_.dropLastIfEqual(saved_); }

void WorkspaceLayoutCore::showAlone(const WorkspaceTile& tile) {
    startFrom(workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile}));
}

// Ends the single-pane view before refitting, so the new layout is shown whole. It sends nothing
// itself; that is left to the caller.
void WorkspaceLayoutCore::startFrom(const WorkspaceLayout& layout) {
    history_.record(saved_);
    saved_ = layout.droppingEmptyTiles();
    localFullscreen_.reset();
    link_->tilesChanged();
    store();
    refresh();
}

void WorkspaceLayoutCore::restore(WorkspaceLayout layout, std::optional<std::string> fullscreen) {
    // One undo step takes the restore back.
    history_.record(saved_);
    // Windows that have closed since the layout was kept are taken out first, and the panes this
    // empties go with them. If the pane to be shown alone is among them, refresh() clears that
    // choice.
    saved_ = link_->withoutClosedWindows(layout).droppingEmptyTiles();
    localFullscreen_ = std::move(fullscreen);
    link_->tilesChanged();
    store();
    refresh();
    scheduleSend(true);
}

void WorkspaceLayoutCore::takeNamed(WorkspaceLayout named) {
    // Written to storage only when it differs, and without an undo step. The notice and the refit
    // happen either way.
    if (!(named == saved_)) {
        saved_ = std::move(named);
        store();
    }
    link_->tilesChanged();
    refresh();
}

// Adopts a layout from which the caller has taken closed windows. No undo step is recorded, and
// the sender is told at once.
void WorkspaceLayoutCore::dropClosed(WorkspaceLayout layout) {
    saved_ = std::move(layout);
    link_->tilesChanged();
    store();
    refresh();
    scheduleSend(true);
}

// Derives everything shown from saved_: arranged_ is the layout fitted to the canvas, layout_ is
// the same with one pane maximized if wanted, and stacked_ names the tiles that found no room. It
// has to run after each change of saved_, the size, the hinge or the single-pane choice, or the
// later steps work with old values.
void WorkspaceLayoutCore::refresh() {
    // Comes first because it may rewrite saved_, which the fitting below reads.
    dockAllFloats();
    const std::optional<std::string> active = link_->activeTile();
    auto fitted = fitWorkspaceLayout(saved_, hinge_, active, link_->canFloat() || !link_->windowMode(), size_.width, size_.height);
    // A pane that went or no longer fits cannot be shown alone, so the choice ends instead of
    // naming a missing tile.
    if (localFullscreen_ && !fitted.layout.tiles.count(*localFullscreen_)) localFullscreen_.reset();
    // Kept without the maximizing, so an edit made while one pane is alone still works on the
    // whole arrangement.
    arranged_ = fitted.layout;
    layout_ = localFullscreen_ ? fitted.layout.maximizing(*localFullscreen_) : fitted.layout;
    stacked_ = std::move(fitted.leftOut);
    // A trackpad pane that is merely left out for lack of room keeps its focus mark, so it has the
    // focus again once the canvas can show it.
    if (!(localTrackpadFocus_ && isStackedTrackpadPane(*localTrackpadFocus_))) {
        auto focus = trackpadFocusCandidate(localTrackpadFocus_, layout_);
        if (focus != localTrackpadFocus_) localTrackpadFocus_ = std::move(focus);
    }
    capacity_ = workspaceMaxTileCount(hinge_, size_.width, size_.height);
    canUndo_ = !history_.past.empty();
    canRedo_ = !history_.future.empty();
    link_->refreshed();
}

// Moves all floats into the pane tree when this place allows none: as panes of their own while
// there is room, after that as tabs. It reads arranged_ from the previous refresh to choose the
// pane that takes the tabs.
void WorkspaceLayoutCore::dockAllFloats() {
    if (link_->floatsAllowedHere() || saved_.floats.empty()) return;
    link_->floatsDocking();
    const size_t capacity = size_t(workspaceMaxTileCount(hinge_, size_.width, size_.height));
    const auto arrangedTree = arranged_.root.tileIDs();
    std::optional<std::string> target;
    if (lastFocusedPane_ && std::count(arrangedTree.begin(), arrangedTree.end(), *lastFocusedPane_))
        target = lastFocusedPane_;
    else if (!arrangedTree.empty()) target = arrangedTree.back();
    WorkspaceLayout result = saved_;
    const bool onRight = landscape(size_);
    for (const auto& f : saved_.floats) {
        // Read anew for each float, since the one before may have filled the last place or changed
        // the target.
        const auto tree = result.root.tileIDs();
        const bool targetInTree = target && std::count(tree.begin(), tree.end(), *target);
        // With room for two panes, one pane in the tree and two floats, the first float docks as
        // the second pane and the next becomes a tab. Without a target in the tree a float docks
        // even beyond the capacity.
        if (tree.size() < capacity || !targetInTree) {
            result = result.dockingFloat(f.tile, onRight);
            continue;
        }
        result = result.tabbingFloat(f.tile, *target);
        // A float that could not become a tab is docked, so none is left floating; one that could
        // is the target for the next float.
        if (isFloatingTile(f.tile, result.floats)) result = result.dockingFloat(f.tile, onRight);
        else target = f.tile;
    }
    saved_ = result.droppingEmptyTiles();
    link_->tilesChanged();
    store();
}

bool WorkspaceLayoutCore::isStackedTrackpadPane(const std::string& tile) const {
    // Looks in saved_, because a tile left out of the fitted layout is no longer found in layout_.
    return std::count(stacked_.begin(), stacked_.end(), tile) && isTrackpad(saved_, tile);
}

// Three sources in order: the trackpad pane focused here while it is shown, the tile the link
// reports as active, and last any trackpad pane on screen.
std::optional<std::string> WorkspaceLayoutCore::focusTileID() const {
    if (localTrackpadFocus_ && isTrackpad(layout_, *localTrackpadFocus_)) return localTrackpadFocus_;
    if (auto active = link_->activeTile()) return active;
    const auto arrangement = arrangeWorkspace(layout_, hinge_, size_.width, size_.height);
    // The frames are keyed in plain string order, so the first trackpad pane is the smallest ID.
    for (const auto& [id, frame] : arrangement.frames)
        if (isTrackpad(layout_, id)) return id;
    return std::nullopt;
}

void WorkspaceLayoutCore::updateHoveredTile(std::optional<WorkspacePoint> point) {
    std::optional<std::string> candidate;
    if (point) candidate = arrangeWorkspace(layout_, hinge_, size_.width, size_.height).tileAt(*point);
    // Pointer moves within one pane end here, so observers hear only of a change of pane; no point
    // at all clears the hover.
    if (candidate == hovered_) return;
    hovered_ = std::move(candidate);
    link_->announceChange();
}

void WorkspaceLayoutCore::updateScreenGeometry(double width, double height, std::optional<WorkspaceHinge> hinge) {
    if (width == size_.width && height == size_.height && hinge == hinge_) return;
    const WorkspaceSize old = size_;
    // Floats are refitted only between two real sizes that differ. The first size has no old one
    // to scale from, a change of the hinge alone moves no float, and a float being dragged must
    // not be shifted under the hand.
    const bool refit = old.width > 0 && old.height > 0 && width > 0 && height > 0 &&
                       (old.width != width || old.height != height) && !saved_.floats.empty() && !link_->floatGestureUnderWay();
    if (refit) {
        // Thirty points as a fraction of the height: 0.05 at a height of 600. The cap keeps it at
        // half the screen on very low canvases.
        const double margin = std::min(0.5, 30 / height);
        WorkspaceLayout refitted = saved_;
        for (const auto& f : saved_.floats) {
            WorkspaceRect frame = WorkspaceFloat::refittedToScreen(f.frame, old.width, old.height, width, height);
            std::optional<WorkspaceFloatTuck> tuck = f.tuck;
            if (f.tuck) {
                frame = WorkspaceFloat::fittedToScreen(frame.x, frame.y, frame.width, frame.height, width, height);
                const bool sideways = f.tuck->edge == WorkspaceEdge::left || f.tuck->edge == WorkspaceEdge::right;
                // A tucked float is set flush against its edge again. Along that edge its centre
                // goes to the stored offset, so the place of the tuck survives the new size.
                switch (f.tuck->edge) {
                    case WorkspaceEdge::left: frame.x = 0; break;
                    case WorkspaceEdge::right: frame.x = 1 - frame.width; break;
                    case WorkspaceEdge::top: frame.y = 0; break;
                    case WorkspaceEdge::bottom: frame.y = 1 - frame.height; break;
                }
                // An offset that is not a finite number would spoil the frame, so the place from
                // the scaling stays.
                if (std::isfinite(f.tuck->offset)) {
                    if (sideways) frame.y = f.tuck->offset - frame.height / 2;
                    else frame.x = f.tuck->offset - frame.width / 2;
                }
                frame = WorkspaceFloat::fittedToScreen(frame.x, frame.y, frame.width, frame.height, width, height);
                // std::clamp requires the lower bound not to exceed the upper one; the inner
                // maximum ensures that for a frame as large as the screen.
                frame.x = std::clamp(frame.x, 0.0, std::max(0.0, 1 - frame.width));
                frame.y = std::clamp(frame.y, margin, std::max(margin, 1 - frame.height));
                // The offset is taken back from the final frame so that both agree. On the left
                // edge, height 0.4 and offset 0.9 ask for y 0.7; the clamp allows 0.6 at most, and
                // the offset becomes 0.8.
                tuck->offset = std::clamp(sideways ? frame.y + frame.height / 2 : frame.x + frame.width / 2, 0.0, 1.0);
            }
            // Each float stays where it lies in the stacking order.
            refitted = refitted.movingFloat(f.tile, frame);
            for (auto& moved : refitted.floats)
                if (moved.tile == f.tile) moved.tuck = tuck;
        }
        saved_ = std::move(refitted);
    }
    // Set after the floats, which needed the old size, and before refresh(), which fits to the new
    // one.
    size_ = {width, height};
    hinge_ = std::move(hinge);
    refresh();
    scheduleSend(false);
    link_->announceChange();
}

void WorkspaceLayoutCore::scheduleSend(bool immediate) {
    // A new call replaces the pending one, so a burst of edits or resize steps leads to one send,
    // timed from the last call. A delayed call also displaces an immediate one that has not run
    // yet.
    if (sendTimer_) sendTimer_->cancel();
    auto task = [weak = std::weak_ptr<WorkspaceLayoutCore*>(self_)] {
        if (auto self = weak.lock()) (*self)->sendNow();
    };
    sendTimer_ = main_.schedule(immediate ? Duration::zero() : kSendDelay, task);
}

void WorkspaceLayoutCore::stopSending() {
    if (sendTimer_) sendTimer_->cancel();
}

void WorkspaceLayoutCore::forgetViews() {
    // The counter for new epochs is left alone, so the numbers stamped next differ from those
    // forgotten.
    viewEpochs_.clear();
    viewSignatures_.clear();
}

void WorkspaceLayoutCore::sendNow() {
    const std::optional<std::string> host = link_->host();
    if (!host || !link_->windowMode()) return;
    if (!link_->catalog()) {
        // A request cannot be built before the catalog is known. The wish to send is noted and the
        // catalog asked for; this call sends no layout.
        awaitingCatalogToSend_ = true;
        link_->send(nlohmann::ordered_json{{"type", "windowCatalogRequest"}});
        return;
    }
    WorkspaceRequestInputs inputs;
    // Sends layout_, so with a pane shown alone the sender gets the maximized form.
    inputs.layout = layout_;
    // Missing windows lose their source in this copy only; the user's layout keeps them.
    for (const auto& id : link_->missing()) inputs.layout = inputs.layout.settingSource(id, std::nullopt);
    inputs.frames = arrangeWorkspace(inputs.layout, hinge_, size_.width, size_.height).frames;
    // Has to precede the building of the request, which reads the epochs through the callback
    // below.
    stampViewEpochs(inputs.layout.tiles, inputs.frames);
    // What the user last asked for wins over the reported focus, as long as that pane has a frame
    // in this request.
    inputs.focus = requestedFocus_ && inputs.frames.count(*requestedFocus_) ? requestedFocus_ : focusTileID();
    if (link_->canLiftFloats())
        for (const auto& id : link_->liftedFloats())
            if (isFloatingTile(id, inputs.layout.floats)) inputs.lifted.insert(id);
    inputs.host = *host;
    inputs.floatsAllowed = link_->canFloat();
    inputs.watch = watchList(*host);
    inputs.autoPan = autoPan_;
    // The callbacks hold a weak pointer and answer with none if this object is gone by the time
    // they are asked.
    const std::weak_ptr<WorkspaceLayoutCore*> weak = self_;
    inputs.catalogDisplay = [weak](const WorkspaceSource& source) -> std::optional<CatalogDisplayItem> {
        auto self = weak.lock();
        return self ? (*self)->link_->catalogDisplay(source) : std::nullopt;
    };
    inputs.viewEpoch = [weak](const std::string& tile) -> std::optional<int64_t> {
        auto self = weak.lock();
        return self ? (*self)->viewEpoch(tile) : std::nullopt;
    };
    inputs.windowGeneration = [weak](const WorkspaceSource& source) -> std::optional<uint64_t> {
        auto self = weak.lock();
        return self ? (*self)->link_->windowGeneration(source) : std::nullopt;
    };
    link_->send(makeWorkspaceRequest(inputs));
}

// Joins everything that decides what a pane shows and where into one text: source, display, fit,
// rotation, zoom, frame and whether it is lifted. Two views count as the same exactly when these
// texts are equal.
std::string WorkspaceLayoutCore::viewSignature(const WorkspaceTile& tile, const std::optional<WorkspaceRect>& frame) const {
    std::string key;
    std::string display = "0";
    if (tile.source) {
        key = tile.source->tabKey();
        if (auto item = link_->catalogDisplay(*tile.source)) display = std::to_string(item->id);
    }
    // A tile without a zoom is written with the default one, so setting the default explicitly
    // does not look like a new view.
    const WorkspacePaneZoom zoom = tile.zoom.value_or(WorkspacePaneZoom{});
    const WorkspaceRect rect = frame.value_or(WorkspaceRect{});
    std::string out = key + "|" + display + "|" + std::string(rawValue(tile.fit)) + "|" + std::to_string(tile.rotation.rawValue);
    for (double number : {zoom.scale, zoom.centerX, zoom.centerY, rect.x, rect.y, rect.width, rect.height})
        out += "|" + shortestNumber(number);
    return out + "|" + (link_->isLifted(tile.id) ? "true" : "false");
}

// Gives a pane a new epoch only when its signature changed. Resending an unchanged layout
// therefore repeats the same numbers, while moving one divider renumbers just the panes whose
// frames it altered.
void WorkspaceLayoutCore::stampViewEpochs(const std::map<std::string, WorkspaceTile>& tiles,
                                     const std::map<std::string, WorkspaceRect>& frames) {
    for (const auto& [id, tile] : tiles) {
        auto frame = frames.find(id);
        std::string signature = viewSignature(tile, frame == frames.end() ? std::nullopt : std::optional(frame->second));
        auto& stored = viewSignatures_[id];
        if (stored == signature && viewEpochs_.count(id)) continue;
        stored = std::move(signature);
        viewEpochs_[id] = nextViewEpoch_;
        // After 2,147,483,647 the count goes back to 1, so the wrap never yields 0.
        nextViewEpoch_ = nextViewEpoch_ >= kMaxViewEpoch ? 1 : nextViewEpoch_ + 1;
    }
    for (auto it = viewEpochs_.begin(); it != viewEpochs_.end();) {
        if (tiles.count(it->first)) {
            ++it;
            continue;
        }
        // The signature goes first: erasing the epoch destroys the key that the iterator refers
        // to. A tile that comes back later is stamped anew.
        viewSignatures_.erase(it->first);
        it = viewEpochs_.erase(it);
    }
}

std::vector<std::pair<uint32_t, uint64_t>> WorkspaceLayoutCore::watchList(const std::string& host) const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    std::set<std::string> keys;
    // Walks saved_ and not the fitted layout, so windows in panes left out for lack of room and in
    // tabs behind others are watched too. Each ID visited must have a tile, or at() throws.
    for (const auto& id : saved_.visitOrder()) {
        const WorkspaceTile& tile = saved_.tiles.at(id);
        std::vector<WorkspaceSource> shown = tile.tabs;
        if (shown.empty() && tile.source) shown.push_back(*tile.source);
        for (const auto& source : shown) {
            // Sources of another host, displays and panes, and sources that follow something other
            // than one window are passed over.
            if (source.host != host || WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window ||
                source.follow != WorkspaceSource::Follow::window)
                continue;
            const std::string key = source.tabKey();
            auto generation = link_->windowGeneration(source);
            // The key is inserted last, so a source that fails an earlier test does not block a
            // later one with the same key. A window shown in two tiles is listed once.
            if (!link_->listedThisConnection(key) || !generation || !keys.insert(key).second) continue;
            out.emplace_back(source.windowID, *generation);
        }
    }
    return out;
}

// ---- One pane alone on this computer ----

void WorkspaceLayoutCore::enterLocalFullscreen(const std::string& tile) {
    if (!layout_.tiles.count(tile)) return;
    localFullscreen_ = tile;
    // Brings layout_ to the maximized form before the send below reads it.
    refresh();
    scheduleSend(true);
    focusTile(tile, false);
    link_->announceChange();
}

void WorkspaceLayoutCore::exitLocalFullscreen() {
    if (!localFullscreen_) return;
    localFullscreen_.reset();
    refresh();
    scheduleSend(true);
    link_->announceChange();
}

void WorkspaceLayoutCore::leaveLocalFullscreen(const std::string& tile) {
    // Only clears the choice. The caller has to refresh and send for it to show.
    if (localFullscreen_ == tile) localFullscreen_.reset();
}

// ---- New tiles ----

std::string WorkspaceLayoutCore::takeTileID() { return "w" + std::to_string(nextTile_++); }

// Uses up a number at once, even if the tile never enters a layout; gaps in the IDs do no harm.
WorkspaceTile WorkspaceLayoutCore::newTile(const WorkspaceSource& source) {
    WorkspaceTile tile;
    tile.id = takeTileID();
    tile.source = source;
    return tile;
}

// ---- Focus ----

void WorkspaceLayoutCore::focusTile(const std::string& tile, bool raise) {
    auto found = layout_.tiles.find(tile);
    if (found != layout_.tiles.end() && found->second.source &&
        found->second.source->windowID == WorkspaceSource::kTrackpadID) {
        // The trackpad pane is this computer's own: the sender has nothing to focus.
        requestedFocus_.reset();
        localTrackpadFocus_ = tile;
        link_->announceChange();
        return;
    }
    // The two kinds of focus exclude each other: asking the sender for a pane gives up the
    // trackpad pane's local focus, as the branch above drops the requested one.
    localTrackpadFocus_.reset();
    // Remembers docked panes only, as the place to return to from a float and the one that takes
    // tabs when floats must dock.
    if (found != layout_.tiles.end() && !isFloatingTile(tile, layout_.floats)) lastFocusedPane_ = tile;
    // Kept beyond the message below, so that sendNow() puts the same focus into the next layout
    // request.
    requestedFocus_ = tile;
    link_->send(makeWorkspaceFocus(tile, raise));
    link_->announceChange();
}

// Passes the focus on before a float goes: to another untucked float, searched from the end of the
// list, then to the last focused docked pane, then to the first one. Nothing happens when the
// float holds the focus in none of its three forms.
void WorkspaceLayoutCore::moveFocusOffFloat(const std::string& tile) {
    const bool focused = focusTileID() == tile || requestedFocus_ == tile || localTrackpadFocus_ == tile;
    if (!focused) return;
    for (auto f = layout_.floats.rbegin(); f != layout_.floats.rend(); ++f)
        if (!f->tuck && f->tile != tile) {
            focusTile(f->tile, false);
            return;
        }
    const auto tree = layout_.root.tileIDs();
    if (lastFocusedPane_ && std::count(tree.begin(), tree.end(), *lastFocusedPane_)) {
        focusTile(*lastFocusedPane_, false);
        return;
    }
    if (!tree.empty()) {
        focusTile(tree.front(), false);
        return;
    }
    localTrackpadFocus_.reset();
    link_->announceChange();
}

void WorkspaceLayoutCore::forgetSessionFocus() {
    localTrackpadFocus_.reset();
    requestedFocus_.reset();
}


// ---- Arranging ----

WorkspaceLayout WorkspaceLayoutCore::presetLayout(const WorkspaceLayout& layout, WorkspacePreset preset) {
    // Collects the docked panes in tree order and fills the places still empty from the sender's
    // catalog. With two docked panes and a preset of four, up to two listed windows are added.
    const size_t panes = size_t(workspacePresetPaneCount(preset));
    std::vector<WorkspaceTile> tiles;
    for (const auto& id : layout.root.tileIDs())
        if (auto tile = layout.tiles.find(id); tile != layout.tiles.end()) tiles.push_back(tile->second);
    const auto& catalog = link_->catalog();
    const auto& host = link_->host();
    if (tiles.size() < panes && catalog && host) {
        std::set<uint32_t> shown;
        // Counts floats and tabs hidden behind others as shown too, so the filling does not open a
        // window a second time.
        for (const auto& [id, tile] : layout.tiles)
            for (const auto& source : shownSources(tile)) shown.insert(source.windowID);
        for (const auto& window : catalog->windows) {
            if (tiles.size() >= panes) break;
            if (window.minimized || shown.count(window.id)) continue;
            WorkspaceTile tile;
            tile.id = "w" + std::to_string(nextTile_++);
            WorkspaceSource source{*host, window.id, std::nullopt, WorkspaceSource::Follow::window, window.displayUUID};
            // Only real windows have an app and a generation to remember; an entry that stands for
            // a display or a pane goes in without them.
            if (WorkspaceSource::kindOf(window.id) == WorkspaceSource::Kind::window) {
                source.bundleID = window.bundleID;
                link_->setWindowGeneration(source, window.generation);
            }
            tile.source = std::move(source);
            shown.insert(window.id);
            tiles.push_back(std::move(tile));
        }
    }
    // With more panes than the preset has places, the existing layout is reshaped; otherwise the
    // collected tiles are put into the preset directly. The floats are merged back afterwards,
    // since neither the count nor the filling included them as panes.
    WorkspaceLayout shaped = tiles.size() > panes ? workspaceLayoutReshaping(layout, preset).layout
                                                  : workspaceLayoutApplyingPreset(preset, tiles);
    return shaped.mergingFloats(layout.tiles, layout.floats);
}

void WorkspaceLayoutCore::applyPreset(WorkspacePreset preset) {
    edit([this, preset](const WorkspaceLayout& layout) { return presetLayout(layout, preset); });
}

void WorkspaceLayoutCore::moveDivider(const WorkspaceDivider& divider, double shift, const std::optional<WorkspaceRect>& safeArea,
                                      const std::vector<WorkspaceRect>& obstacles) {
    const double w = size_.width, h = size_.height;
    // Areas come in as fractions of the canvas and are turned into points, the unit of the width
    // and height passed along: x 0.5 on a width of 1200 is 600.
    auto inPoints = [w, h](const WorkspaceRect& r) { return WorkspaceRect{r.x * w, r.y * h, r.width * w, r.height * h}; };
    std::optional<WorkspaceRect> clip;
    if (safeArea) clip = inPoints(*safeArea);
    std::vector<WorkspaceRect> reserved;
    reserved.reserve(obstacles.size());
    for (const WorkspaceRect& r : obstacles) reserved.push_back(inPoints(r));
    edit([&](const WorkspaceLayout& layout) {
        return workspaceLayoutMovingDivider(layout, divider, hinge_, clip, reserved, w, h, shift);
    });
}

// The shared ending for steps that replaced saved_ themselves and recorded their own history.
// Storing and refitting both read saved_, so it must hold the new layout by now.
void WorkspaceLayoutCore::finishReplacement(bool tilesChanged) {
    if (tilesChanged) link_->tilesChanged();
    store();
    refresh();
    scheduleSend(false);
    link_->announceChange();
}

void WorkspaceLayoutCore::undo() {
    auto shown = history_.undo(saved_);
    if (!shown) return;
    // An old step may show windows that have closed since, so they are taken out before it is
    // shown. With nothing to undo, the method has returned without touching anything.
    saved_ = link_->withoutClosedWindows(*shown);
    finishReplacement(true);
}

void WorkspaceLayoutCore::redo() {
    auto shown = history_.redo(saved_);
    if (!shown) return;
    saved_ = link_->withoutClosedWindows(*shown);
    finishReplacement(true);
}

void WorkspaceLayoutCore::loadSavedLayouts() {
    // Cleared first, so without a host or a store the previous sender's list does not linger.
    savedLayouts_.clear();
    const auto& host = link_->host();
    if (UserDefaults* defaults = link_->defaults(); host && defaults)
        savedLayouts_ = WorkspaceSavedLayout::decodeList(defaults->value(kSavedLayoutsKeyPrefix + *host));
}

void WorkspaceLayoutCore::storeSavedLayouts(std::vector<WorkspaceSavedLayout> list) {
    // The list in memory changes and is announced even when it cannot be written.
    savedLayouts_ = std::move(list);
    const auto& host = link_->host();
    if (UserDefaults* defaults = link_->defaults(); host && defaults)
        if (auto encoded = WorkspaceSavedLayout::encodeList(savedLayouts_))
            defaults->set(kSavedLayoutsKeyPrefix + *host, *encoded);
    link_->announceChange();
}

void WorkspaceLayoutCore::saveLayoutAs(const std::string& name) {
    if (!link_->host()) return;
    // Keeps saved_ and not the fitted layout, so panes this canvas has no room for are part of the
    // named layout.
    WorkspaceSavedLayout entry{randomUUIDText(), WorkspaceSavedLayout::nameFor(name, savedLayouts_), saved_};
    storeSavedLayouts(WorkspaceSavedLayout::inserting(savedLayouts_, std::move(entry)));
}

void WorkspaceLayoutCore::deleteSavedLayout(const std::string& id) {
    if (!link_->host()) return;
    auto kept = savedLayouts_;
    std::erase_if(kept, [&](const auto& entry) { return entry.id == id; });
    storeSavedLayouts(std::move(kept));
}

void WorkspaceLayoutCore::applySavedLayout(const std::string& id) {
    auto entry = std::find_if(savedLayouts_.begin(), savedLayouts_.end(), [&](const auto& e) { return e.id == id; });
    if (entry == savedLayouts_.end()) return;
    // Works on a copy: rebinding the windows and dropping empty tiles leave the stored entry as it
    // was saved.
    WorkspaceLayout layout = entry->layout;
    const auto& catalog = link_->catalog();
    const auto& host = link_->host();
    if (catalog && host) layout = reboundToCatalog(layout, catalog->windows);
    layout = layout.droppingEmptyTiles();
    // Applying what is already there adds no undo step.
    if (layout == saved_) return;
    history_.record(saved_);
    saved_ = std::move(layout);
    // The layout may carry higher tile numbers than those handed out so far.
    raiseNextTileAbove(saved_);
    finishReplacement(true);
}

// Exchanges the given tile with the focused one, or with the last docked pane when no shown tile
// has the focus. The swap is made in saved_, so the user's own ratios stay and only the two IDs
// change places.
void WorkspaceLayoutCore::swapTiles(const std::string& tile) {
    if (!saved_.tiles.count(tile)) return;
    std::optional<std::string> partner = focusTileID();
    if (!partner || !layout_.tiles.count(*partner)) {
        const auto tree = layout_.root.tileIDs();
        if (tree.empty()) return;
        partner = tree.back();
    }
    if (*partner == tile) return;
    history_.record(saved_);
    WorkspaceLayout swapped = saved_;
    swapped.root = saved_.root.swappingTiles(tile, *partner);
    // One pass with two exclusive cases: a float renamed from tile to partner must not be renamed
    // back by the second test. If one of the two is docked, the tree and the float list exchange
    // them between each other.
    for (auto& f : swapped.floats) {
        if (f.tile == tile) f.tile = *partner;
        else if (f.tile == *partner) f.tile = tile;
    }
    saved_ = std::move(swapped);
    finishReplacement(false);
}

bool WorkspaceLayoutCore::canAddPane() const {
    // Two separate limits: the docked panes against what this canvas can show, and all tiles,
    // floats included, against the maximum of a layout.
    return int(layout_.root.tileIDs().size()) < capacity_ && layout_.tiles.size() < WorkspaceLayout::kMaxTiles;
}

void WorkspaceLayoutCore::removeTile(const std::string& tile) {
    edit([&](const WorkspaceLayout& layout) { return layout.removing(tile); });
}

// ---- A pane's own view ----

bool WorkspaceLayoutCore::tileFillsPane(const std::string& tile) const {
    auto found = layout_.tiles.find(tile);
    return found != layout_.tiles.end() && found->second.fit == WorkspaceFit::fill;
}

void WorkspaceLayoutCore::setTileFill(const std::string& tile, bool fill) {
    edit([&](const WorkspaceLayout& layout) {
        // An unknown tile leaves the copy equal to the original, so edit() sees no change and
        // records nothing.
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.fit = fill ? WorkspaceFit::fill : WorkspaceFit::fit;
        return out;
    });
}

void WorkspaceLayoutCore::resetTileView(const std::string& tile) {
    edit([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end()) {
            // Rotation, fit and zoom go back in a single edit, so one undo brings all three back.
            found->second.rotation = WorkspaceRotation{};
            found->second.fit = WorkspaceFit::fit;
            found->second.zoom.reset();
        }
        return out;
    });
}

void WorkspaceLayoutCore::rotateTile(const std::string& tile) {
    edit([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        // Steps by a quarter turn: 90 becomes 180, and from 270 the value 360 is handed to the
        // normalizing.
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.rotation = WorkspaceRotation::normalizing(double((found->second.rotation.rawValue / 90 + 1) * 90));
        return out;
    });
}

}  // namespace velkora
