// The receiver's workspace model against what the sender lists: each window catalog reconciled with the
// user's layout (generations, bundle IDs, missing tiles), windows the sender reports closed taken out of
// the layout, and windows picked in the picker put into panes.
#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/client/WorkspaceRequest.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

namespace {

// A square canvas counts as landscape, since equal sides pass the test: 800 by 800 gives true.
// placePickedWindow passes the result on as the side where a new tile is added.
bool isLandscapeCanvas(WorkspaceSize size) { return size.width >= size.height; }

// For a display source, the display it names: the one display with its UUID when it carries one (none
// when two have it), else the first whose ID with the top bit set is the source's window ID.
std::optional<CatalogDisplayItem> displayNamedBy(const WorkspaceSource& source,
                                                     const std::vector<CatalogDisplayItem>& displays) {
    if (WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::display) return std::nullopt;
    // A carried UUID decides alone: when no listed display has it, the result is empty and the
    // window ID is not tried instead.
    if (source.displayUUID) {
        std::optional<CatalogDisplayItem> only;
        for (const auto& display : displays)
            if (display.displayUUID == source.displayUUID) {
                // A second display with the same UUID makes the name ambiguous. Returning the
                // first one would let the order of the list decide which display the tile shows.
                if (only) return std::nullopt;
                only = display;
            }
        return only;
    }
    for (const auto& display : displays)
        if (WorkspaceSource::displayWindowID(display.id) == source.windowID) return display;
    return std::nullopt;
}

std::string trueOrFalse(bool value) { return value ? "true" : "false"; }

// The size test works because the opening bracket is already in the text: a longer string means an
// entry has been written and a comma is due. {"w10", "w2"} gives ["w10", "w2"], and an empty set
// gives [].
std::string quotedTileList(const std::set<std::string>& ids) {
    // Plain text order: "w10" before "w2".
    std::string out = "[";
    for (const auto& id : ids) {
        if (out.size() > 1) out += ", ";
        out += "\"" + id + "\"";
    }
    return out + "]";
}

}  // namespace

// The host is part of the key because window IDs are the sender's own, so window 12 on two hosts
// must stay two entries. Host "a" and ID 12 give "a#12". generations_, listedThisConnection_ and
// closedOnMac_ share this form, which is what lets one key be looked up in all of them.
std::string WorkspaceModel::windowKey(const std::string& host, uint32_t windowID) {
    return host + "#" + std::to_string(windowID);
}

// Empty when no generation has been recorded for the window. isClosedOnSender and
// handleGoneWindows both take that as no match, so a window of unknown generation is not treated
// as closed.
std::optional<uint64_t> WorkspaceModel::windowGeneration(const WorkspaceSource& source) const {
    auto found = generations_.find(windowKey(source.host, source.windowID));
    if (found == generations_.end()) return std::nullopt;
    return found->second;
}

// Overwrites what was known. Recording a newer generation also lifts an earlier closed mark on the
// same key, because isClosedOnSender asks for the two numbers to be equal.
void WorkspaceModel::setWindowGeneration(const WorkspaceSource& source, uint64_t generation) {
    generations_[windowKey(source.host, source.windowID)] = generation;
}

std::optional<CatalogDisplayItem> WorkspaceModel::catalogDisplay(const WorkspaceSource& source) const {
    if (!catalog_) return std::nullopt;
    return displayNamedBy(source, catalog_->displays);
}

// Rebuilds the whole set from saved_ and catalog_, so it has to run after either has been
// replaced. Before the first catalog it leaves missing_ as it was. The map holds pointers into
// catalog_, which stays unchanged while this runs.
void WorkspaceModel::updateMissingWindows() {
    if (!catalog_) return;
    std::map<uint32_t, const CatalogWindowItem*> byID;
    // emplace keeps the first entry when an ID is listed twice, the same choice applyCatalog
    // makes.
    for (const auto& window : catalog_->windows) byID.emplace(window.id, &window);
    std::set<std::string> missing;
    for (const auto& [id, tile] : saved_.tiles) {
        if (!tile.source) continue;
        const WorkspaceSource& source = *tile.source;
        // Starts as true so that a trackpad tile, for which the catalog has no entry to look up,
        // is not counted as missing.
        bool listed = true;
        switch (WorkspaceSource::kindOf(source.windowID)) {
            case WorkspaceSource::Kind::trackpad: break;
            case WorkspaceSource::Kind::overview: listed = !catalog_->displays.empty(); break;
            case WorkspaceSource::Kind::display: listed = catalogDisplay(source).has_value(); break;
            case WorkspaceSource::Kind::window: {
                // A window ID the sender gave to another app's window is not this tile's window.
                auto window = byID.find(source.windowID);
                listed = window != byID.end() && (!source.bundleID || *source.bundleID == window->second->bundleID);
                break;
            }
        }
        if (!listed) missing.insert(id);
    }
    missing_ = std::move(missing);
}

// The order of the steps matters. Displays are compared while the old catalog is still held, then
// the new one is stored, then generations and bundle IDs are taken from it into the layout.
// Missing tiles are worked out last from both, and only then is a send scheduled.
void WorkspaceModel::applyCatalog(const WorkspaceCatalogMessage& message) {
    if (log)
        log("workspace: catalog received decoded=" + std::to_string(message.windows.size()) +
            " apps=" + std::to_string(message.apps.size()) + " unavailable=" + trueOrFalse(message.unavailable) +
            " starting=" + trueOrFalse(message.starting));
    // A listing still starting up says nothing yet of what the sender has.
    if (message.starting) return;
    windowsNeedX11Session_ = message.needsX11Session;

    // A copy, because catalog_ is overwritten below. Without an earlier catalog the list is empty,
    // so a display tile whose display is now found counts as changed.
    const std::vector<CatalogDisplayItem> previous = catalog_ ? catalog_->displays : std::vector<CatalogDisplayItem>{};
    bool displaysChanged = false;
    for (const auto& [id, tile] : saved_.tiles) {
        if (!tile.source || WorkspaceSource::kindOf(tile.source->windowID) != WorkspaceSource::Kind::display) continue;
        // Compares what each tile's source resolves to before and now, not the two lists: a
        // display that no tile shows can come or go without causing a send.
        if (displayNamedBy(*tile.source, previous) != displayNamedBy(*tile.source, message.displays))
            displaysChanged = true;
    }
    // Stored before the calls below, because updateMissingWindows and catalogDisplay read the
    // member and not the message.
    catalog_ = message;

    if (pendingWindowShow()) {
        const uint32_t asked = pendingWindowShow()->windowID;
        if (std::none_of(message.windows.begin(), message.windows.end(), [&](const auto& w) { return w.id == asked; }))
            endWindowShow("The window is no longer available to show.", true);
    }

    // The first entry of an ID wins.
    std::map<uint32_t, const CatalogWindowItem*> byID;
    for (const auto& window : message.windows) byID.emplace(window.id, &window);
    // Only adds to the set. handleGoneWindows ignores a closed report for a window that was not
    // recorded here.
    if (host_)
        for (const auto& window : message.windows) listedThisConnection_.insert(windowKey(*host_, window.id));

    // Changes are gathered in a copy, so the loops can go on walking saved_ while working is
    // reassigned, and the comparison below can tell whether anything changed.
    WorkspaceLayout working = saved_;
    for (const auto& [id, tile] : saved_.tiles) {
        if (!tile.source || WorkspaceSource::kindOf(tile.source->windowID) != WorkspaceSource::Kind::window) continue;
        const WorkspaceSource& source = *tile.source;
        auto window = byID.find(source.windowID);
        // An ID now held by another app's window is passed over. The tile keeps the generation it
        // had instead of taking on that of a stranger's window.
        if (window == byID.end() || (source.bundleID && *source.bundleID != window->second->bundleID)) continue;
        setWindowGeneration(source, window->second->generation);
        // A tile saved without a bundle ID takes the one listed for its window. From then on it
        // matches by ID and app together: once window 12 is noted as app A, a later window 12 of
        // app B leaves the tile missing. An empty bundle ID is not stored, since it names no app.
        if (!source.bundleID && !window->second->bundleID.empty()) {
            WorkspaceSource named = source;
            named.bundleID = window->second->bundleID;
            working = working.settingSource(id, named);
        }
    }
    // Windows behind other tabs keep their generations too; they make no tile missing.
    for (const auto& [id, tile] : saved_.tiles)
        for (const auto& tab : tile.tabs) {
            // The tab being shown equals the tile's source, which the loop above has already
            // handled.
            if (tile.source && tab == *tile.source) continue;
            if (WorkspaceSource::kindOf(tab.windowID) != WorkspaceSource::Kind::window) continue;
            auto window = byID.find(tab.windowID);
            if (window == byID.end() || (tab.bundleID && *tab.bundleID != window->second->bundleID)) continue;
            setWindowGeneration(tab, window->second->generation);
        }
    // A catalog that filled in no bundle ID leaves the two equal, and nothing is saved.
    if (!(working == saved_)) {
        saved_ = std::move(working);
        saveLayout();
    }
    updateMissingWindows();
    refreshLayout();
    // The exchange reads the flag and clears it in one step, so the send that waited for a catalog
    // is scheduled once. Later catalogs schedule one only in window mode and when a display that a
    // tile shows has changed. At most one of the two branches runs.
    if (std::exchange(awaitingCatalogToSend_, false)) scheduleSend(true);
    else if (windowMode_ && displaysChanged) scheduleSend(true);
    pictures_.keepDisplayStillsOf(message.displays);
    pictures_.requestThumbnails(message, openPanels());
}

// The values are matched by position, so their order has to follow that of the fields in Panels.
WorkspacePictures::Panels WorkspaceModel::openPanels() const {
    return {overviewOpen_, railExpanded_, stagePeekOpen_, launchpadOpen_, displayOverviewOpen_};
}

void WorkspaceModel::requestLayoutIcons() {
    const auto bundles = layoutBundleIDs();
    pictures_.requestIcons({bundles.begin(), bundles.end()});
}

// Looks at what each tile shows, not at the tabs behind it. Being a set, it gives one entry for an
// app that three tiles show, so its icon is asked for once.
std::set<std::string> WorkspaceModel::layoutBundleIDs() const {
    std::set<std::string> bundles;
    for (const auto& [id, tile] : saved_.tiles)
        if (tile.source && tile.source->bundleID && !tile.source->bundleID->empty() &&
            WorkspaceSource::kindOf(tile.source->windowID) == WorkspaceSource::Kind::window)
            bundles.insert(*tile.source->bundleID);
    return bundles;
}

// The new state is stored and the layout refreshed before the tiles are walked. Closed windows are
// taken out before rejected duplicates are dealt with, so the second step works on a layout
// already free of them.
void WorkspaceModel::applyState(const WorkspaceStateMessage& state) {
    setRemote(state);
    refreshLayout();
    for (const auto& tile : state.tiles)
        if (tile.status == RemoteTileStatus::live && !backdrop(tile.id)) askForBackdrop(tile.id);
    if (!state.gone.empty()) handleGoneWindows(state.gone);
    emptyDuplicateWindowTiles(state.rejected);
}

// A closed mark counts only while its generation is still the known one. If window 12 was marked
// closed at generation 3 and a catalog then records generation 4 for it, the same source is open
// again, with no need to erase the mark.
bool WorkspaceModel::isClosedOnSender(const WorkspaceSource& source) const {
    if (WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window) return false;
    auto closed = closedOnMac_.find(windowKey(source.host, source.windowID));
    if (closed == closedOnMac_.end()) return false;
    auto known = windowGeneration(source);
    return known && *known == closed->second;
}

// Changes no member: it returns the filtered layout together with the IDs of floats it removed and
// panes it emptied. The loop walks the layout passed in while edits go to the copy in out, so
// removing a tile does not disturb the iteration.
WorkspaceModel::WithoutClosed WorkspaceModel::layoutWithoutClosedWindows(const WorkspaceLayout& layout) const {
    WithoutClosed out{layout, {}, {}};
    for (const auto& [id, tile] : layout.tiles) {
        const bool sourceClosed = tile.source && isClosedOnSender(*tile.source);
        const bool tabClosed =
            std::any_of(tile.tabs.begin(), tile.tabs.end(), [&](const auto& tab) { return isClosedOnSender(tab); });
        if (!sourceClosed && !tabClosed) continue;
        WorkspaceTile kept = tile;
        // Closed tabs go first, so that the front tab taken below is one still open. With tabs A,
        // B, C showing A, closing A leaves B and C and shows B.
        std::erase_if(kept.tabs, [&](const auto& tab) { return isClosedOnSender(tab); });
        if (sourceClosed) {
            if (!kept.tabs.empty()) kept.setSource(kept.tabs.front(), false);
            else {
                kept.source.reset();
                // The zoom belonged to the window that went, so it is dropped with the source.
                kept.zoom.reset();
            }
        }
        // A single remaining tab is not kept as a list. With tabs A and B showing A, closing A
        // shows B and clears both the tabs and their saved views.
        if (kept.tabs.size() < 2) {
            kept.tabs.clear();
            kept.tabViews.clear();
        } else {
            // Views saved for tabs that went are dropped with them.
            std::set<std::string> keys;
            for (const auto& tab : kept.tabs) keys.insert(tab.tabKey());
            std::erase_if(kept.tabViews, [&](const auto& entry) { return !keys.contains(entry.first); });
        }
        // A tile that still shows something is written back. An empty float is removed outright,
        // while an empty pane stays in the tree marked as emptied, so the other panes keep their
        // places. paneDropTarget offers such a pane as one to replace.
        if (kept.source) {
            out.layout.tiles[id] = std::move(kept);
        } else if (isFloatingTile(id, out.layout.floats)) {
            out.layout = out.layout.removing(id);
            out.floatsRemoved.insert(id);
        } else {
            kept.emptied = true;
            out.layout.tiles[id] = std::move(kept);
            out.panesEmptied.insert(id);
        }
    }
    return out;
}

// Records which reported windows really closed, then filters the saved layout in one pass. A
// report counts if the window was listed on this connection, its generation is the known one and
// it has not been recorded before. Repeated reports therefore cause no second save or send.
void WorkspaceModel::handleGoneWindows(const std::vector<WorkspaceHeldWindow>& gone) {
    if (!host_ || gone.empty()) return;
    bool changed = false;
    for (const auto& entry : gone) {
        const std::string key = windowKey(*host_, entry.window);
        if (!listedThisConnection_.contains(key)) continue;
        WorkspaceSource source;
        source.host = *host_;
        source.windowID = entry.window;
        // A generation other than the known one is an earlier window under a reused ID.
        auto known = windowGeneration(source);
        if (!known || *known != entry.generation) continue;
        auto closed = closedOnMac_.find(key);
        if (closed != closedOnMac_.end() && closed->second == entry.generation) continue;
        closedOnMac_[key] = entry.generation;
        changed = true;
    }
    if (!changed) return;
    WithoutClosed filtered = layoutWithoutClosedWindows(saved_);
    // The closed windows may not be in the layout at all. Their marks stay, but there is nothing
    // to save or send.
    if (filtered.layout == saved_) return;
    if (log)
        log("workspace: windows closed on the Mac: floats removed=" + quotedTileList(filtered.floatsRemoved) +
            " panes emptied=" + quotedTileList(filtered.panesEmptied));
    std::set<std::string> affected = filtered.floatsRemoved;
    // Joins both sets, because a drag or an app opening can concern either kind of tile.
    affected.insert(filtered.panesEmptied.begin(), filtered.panesEmptied.end());
    if (const auto& moving = dragController_->floatGesture(); moving && affected.contains(*moving)) abandonDrag("window closed on the Mac");
    appFirstPanesEmptied(affected);
    // Done while the removed IDs are at hand and before the layout without them takes over, so the
    // drag controller holds nothing for a float that is gone.
    for (const auto& id : filtered.floatsRemoved) dragController_->forgetFloat(id);
    // The layout is moved out here. The two ID sets in filtered are separate members and are
    // unaffected.
    saved_ = std::move(filtered.layout);
    updateMissingWindows();
    saveLayout();
    refreshLayout();
    scheduleSend(true);
}

// Gives a source the form of a catalog entry. Overview and trackpad get a made-up one with only
// ID, app and title set, so they resolve even before a catalog has arrived. Displays and windows
// come back empty until they are listed.
std::optional<CatalogWindowItem> WorkspaceModel::sourceItem(const WorkspaceSource& source) const {
    auto madeUp = [&](const char* name) {
        CatalogWindowItem item;
        item.id = source.windowID;
        item.app = name;
        item.title = name;
        return item;
    };
    switch (WorkspaceSource::kindOf(source.windowID)) {
        case WorkspaceSource::Kind::overview: return madeUp("Overview");
        case WorkspaceSource::Kind::trackpad: return madeUp("Trackpad");
        case WorkspaceSource::Kind::display: {
            auto display = catalogDisplay(source);
            if (!display) return std::nullopt;
            CatalogWindowItem item;
            // Built from the display that was found, not copied from the source: a match by UUID
            // can land on a display whose ID differs from the one the source was saved with.
            item.id = WorkspaceSource::displayWindowID(display->id);
            item.app = display->name;
            item.title = display->name;
            item.width = display->width;
            item.height = display->height;
            item.displayUUID = display->displayUUID;
            return item;
        }
        case WorkspaceSource::Kind::window: break;
    }
    if (!catalog_) return std::nullopt;
    for (const auto& window : catalog_->windows)
        if (window.id == source.windowID) return window;
    return std::nullopt;
}

// Focus is held in one of two places: localTrackpadFocus_ for a trackpad pane and requestedFocus_
// for other tiles. Each path clears the other member, so the two do not both claim the focus.
void WorkspaceModel::focusTile(const std::string& tile, bool raise) {
    auto found = layout_.tiles.find(tile);
    if (found != layout_.tiles.end() && found->second.source &&
        found->second.source->windowID == WorkspaceSource::kTrackpadID) {
        // The trackpad pane is this computer's own: the sender has nothing to focus.
        requestedFocus_.reset();
        localTrackpadFocus_ = tile;
        announceChange();
        return;
    }
    localTrackpadFocus_.reset();
    // Floats are left out, so this still names the last pane of the tree after a float has been
    // focused.
    if (found != layout_.tiles.end() && !isFloatingTile(tile, layout_.floats)) lastFocusedPane_ = tile;
    requestedFocus_ = tile;
    send(makeWorkspaceFocus(tile, raise));
    announceChange();
}

// Tries three cases in turn: the window is behind a tab, and that tab comes forward; it is already
// shown in a pane, which is focused or trades with the target; otherwise placePickedWindow finds
// it a place. Without a host there is nothing to name as the source, and the pick does nothing.
void WorkspaceModel::pickWindow(const CatalogWindowItem& item, bool newPane) {
    if (!host_) return;
    WorkspaceSource source;
    source.host = *host_;
    source.windowID = item.id;
    source.displayUUID = item.displayUUID;
    const bool window = WorkspaceSource::kindOf(item.id) == WorkspaceSource::Kind::window;
    if (window) {
        source.bundleID = item.bundleID;
        // Recorded at once, since the picked item may be newer than the last generation known for
        // this ID, and a closed mark on the earlier window must not apply to it.
        setWindowGeneration(source, item.generation);
    }
    // Window view ends an extended display: the user says so first, and the pick runs again then.
    if (askToLeaveExtend([weak = std::weak_ptr<WorkspaceModel*>(self_), item, newPane] {
            // Item and newPane are captured by value because the answer can come after this call
            // has returned. If the model is gone by then, lock() gives null and nothing runs.
            if (auto self = weak.lock()) (*self)->pickWindow(item, newPane);
        }))
        return;
    // Only a sender with a side strip of windows lists one there.
    if (window && item.inStageStrip && defaults_ && defaults_->boolean(kBringStripWindowsForwardKey, false) &&
        inputAllowed())
        send(nlohmann::ordered_json{
            {"type", "windowAction"}, {"action", "activate"}, {"window", item.id}, {"gen", item.generation}});
    // Copied before replacingTile_ is cleared below, because the rest of the pick still needs to
    // know which tile was to be replaced.
    const std::optional<std::string> replaced = replacingTile_;
    // A window picked outright ends an app opening under way.
    cancelAppOpening();
    overviewOpen_ = false;
    replacingTile_.reset();
    if (!windowMode_) {
        appFirstWindowRequest_.returnMode.reset();
        requestWindowMode();
    }

    if (auto holder = layout_.tileHolding(source)) {
        const WorkspaceTile& tile = layout_.tiles.at(*holder);
        if (!(tile.source && WorkspaceSource::isSameContent(*tile.source, source))) {
            auto tab = std::find_if(tile.tabs.begin(), tile.tabs.end(),
                                    [&](const auto& t) { return WorkspaceSource::isSameContent(t, source); });
            if (tab != tile.tabs.end()) {
                // Index and ID are copied out first: tile and tab refer into layout_, which the
                // edit may replace.
                const size_t index = size_t(tab - tile.tabs.begin());
                const std::string id = *holder;
                editLayout([&](const WorkspaceLayout& layout) { return layout.showingTab(id, index); });
                focusTile(id, true);
                return;
            }
        }
    }
    std::optional<std::string> shown;
    for (const auto& id : layout_.root.tileIDs()) {
        auto tile = layout_.tiles.find(id);
        if (tile != layout_.tiles.end() && tile->second.source &&
            WorkspaceSource::isSameContent(*tile->second.source, source)) {
            shown = id;
            break;
        }
    }
    if (shown) {
        std::optional<std::string> target = replaced;
        // A pane chosen for replacing comes first, then the focused tile. With newPane and neither
        // chosen there is no target, and the pane already showing the window is just focused.
        // Otherwise, with A in w1, B in w2 and the focus on w2, picking A puts A in w2 and B in
        // w1.
        if (!target && !newPane) target = focusTileID();
        if (!target || *target == *shown) {
            focusTile(*shown, true);
            return;
        }
        auto targetTile = layout_.tiles.find(*target);
        if (targetTile == layout_.tiles.end() || !targetTile->second.source) {
            focusTile(*target, true);
            return;
        }
        // The two panes trade what they show.
        const std::optional<WorkspaceSource> former = targetTile->second.source;
        const std::string x = *shown, r = *target;
        editLayout([&](const WorkspaceLayout& layout) { return layout.settingSource(r, source).settingSource(x, former); });
        focusTile(r, true);
        return;
    }
    placePickedWindow(replaced, newPane, source);
    announceChange();
}

// Looks for a target in a fixed order: the tile given, the focused tile unless a new pane was
// asked for, then a lone pane. Only without a usable target does the tree grow, and only while
// there is room.
void WorkspaceModel::placePickedWindow(const std::optional<std::string>& given, bool newPane,
                                       const WorkspaceSource& source) {
    const bool onRight = isLandscapeCanvas(size_);
    editLayout([&](const WorkspaceLayout& layout) {
        const auto tree = layout.root.tileIDs();
        std::optional<std::string> target = given;
        if (!target && !newPane) target = focusTileID();
        // A lone pane takes a picked window, unless the window is added beside what the pane shows.
        if (!target && tree.size() == 1) {
            const auto lone = layout.tiles.find(tree.front());
            if (!newPane || lone == layout.tiles.end() || !lone->second.source) target = tree.front();
        }
        // A target can name a tile the layout no longer holds. It is then passed over, and the
        // window is placed as if no target had been given.
        if (target && layout.tiles.count(*target)) return layout.settingSource(*target, source);
        // A full tree takes the window into its last pane rather than growing.
        if (int(tree.size()) >= capacity_ || layout.tiles.size() > 8) {
            // With no room and no pane in the tree there is no last pane to take the window, so
            // the layout is returned unchanged.
            if (tree.empty()) return layout;
            return layout.settingSource(tree.back(), source);
        }
        WorkspaceTile tile;
        // The counter moves on with each tile made, so a number is not handed out twice: from 4
        // the tiles are "w4", then "w5".
        tile.id = "w" + std::to_string(nextTile_++);
        tile.source = source;
        WorkspaceLayout out = layout.adding(tile, onRight);
        // Read after the tile was added, so the count includes it. Two panes and a new one give
        // three, and the tree is rebuilt from the preset for three. Split positions from before
        // are not carried over.
        std::vector<std::string> order = out.root.tileIDs();
        const size_t count = order.size();
        out.root = workspacePresetTree(order, workspacePresetForTileCount(int(count), onRight));
        return out;
    });
}

}  // namespace velkora
