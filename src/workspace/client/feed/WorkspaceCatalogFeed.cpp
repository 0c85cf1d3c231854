// The receiver's record of what the sender lists: each window catalog reconciled with the user's layout
// (generations, bundle IDs, missing tiles), windows the sender reports closed, its app list, the panes it
// refused, and the asks for all of them while a panel shows them.
#include "workspace/client/feed/WorkspaceCatalogFeed.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "workspace/client/catalog/CatalogDisplays.h"
#include "workspace/client/catalog/WorkspaceListRules.h"
#include "workspace/client/messages/WorkspaceRequest.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

namespace {

// Built on the first call and kept for the life of the program, so refreshCatalog and the refresh
// timer send the same object and the returned reference stays valid.
const nlohmann::ordered_json& catalogRequestMessage() {
    static const nlohmann::ordered_json request{{"type", "windowCatalogRequest"}};
    return request;
}

// For a display source, the display it names: the one display with its UUID when it carries one (none
// when two have it), else the first whose ID with the top bit set is the source's window ID.
std::optional<CatalogDisplayItem> displayNamedBy(const WorkspaceSource& source,
                                                     const std::vector<CatalogDisplayItem>& displays) {
    if (WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::display) return std::nullopt;
    // A source that carries a UUID is settled inside this block. When no display has that UUID the
    // answer is none, even if some display's ID would match, because an ID may by then belong to
    // another display.
    if (source.displayUUID) {
        std::optional<CatalogDisplayItem> only;
        for (const auto& display : displays)
            if (display.displayUUID == source.displayUUID) {
                // A second match makes the UUID ambiguous, so no display is named rather than the
                // first one picked.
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

// The layout with its windows the listing lacks taken up by listed windows of their apps.
WorkspaceLayout reboundToListing(const WorkspaceLayout& layout, const std::vector<CatalogWindowItem>& windows, const std::string& host,
                                 const std::set<std::string>& listedThisConnection, const std::function<void(std::string_view)>& log) {
    std::vector<WorkspaceLayout::WindowOfApp> listed;
    listed.reserve(windows.size());
    for (const auto& window : windows) listed.push_back({window.id, window.bundleID});
    // Only windows this connection never listed are taken up by others of their app (the app and its
    // windows started anew while the devices were apart); one that went while connected stays the
    // closing's to handle. Such a window counts as listed, under no app, so it keeps its number.
    for (const auto& [id, tile] : layout.tiles) {
        // A tile without tabs holds its window in source alone, so that one stands in for the tab
        // list.
        std::vector<WorkspaceSource> shown = tile.tabs;
        if (shown.empty() && tile.source) shown.push_back(*tile.source);
        for (const auto& source : shown)
            if (source.host == host && WorkspaceSource::kindOf(source.windowID) == WorkspaceSource::Kind::window &&
                listedThisConnection.contains(WorkspaceCatalogFeed::windowKey(host, source.windowID)))
                listed.push_back({source.windowID, std::string()});
    }
    // For example, the layout shows window 41 of an app and the listing has only 97 of it. If 41
    // was not listed in this connection, 97 can take its place. If it was, 41 has been added above
    // under an empty app and the tile keeps it.
    WorkspaceLayout rebound = layout.rebindingWindows(listed);
    if (!(rebound == layout) && log) {
        std::string moved;
        for (const auto& [id, tile] : layout.tiles) {
            auto now = rebound.tiles.find(id);
            // Only tiles whose shown window changed are named: tile t1 going from 41 to 97 adds
            // "t1:41->97", and further ones follow after a comma.
            if (tile.source && now != rebound.tiles.end() && now->second.source && now->second.source->windowID != tile.source->windowID)
                moved += (moved.empty() ? "" : ",") + id + ":" + std::to_string(tile.source->windowID) + "->" +
                         std::to_string(now->second.source->windowID);
        }
        log("workspace: layout windows taken up by new windows of their apps " + moved);
    }
    return rebound;
}

}  // namespace

// The scheduler is held by reference and must outlive the feed. Of the Link's functions only log
// is tested before use, so all the others have to be set.
WorkspaceCatalogFeed::WorkspaceCatalogFeed(Scheduler& main, Link link) : main_(main), link_(std::move(link)) {}

// Both timers' callbacks hold a weak pointer to self_, which goes with the feed, so a callback
// that still runs afterwards finds nothing and returns.
WorkspaceCatalogFeed::~WorkspaceCatalogFeed() {
    if (refreshTimer_) refreshTimer_->cancel();
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
}

// Host "a" and window 7 give "a#7". The host is part of the key because two senders may use the
// same window number.
std::string WorkspaceCatalogFeed::windowKey(const std::string& host, uint32_t windowID) {
    return host + "#" + std::to_string(windowID);
}

// None means no generation was ever noted, which differs from generation 0. takeCatalog relies on
// this: an empty answer is unequal to any listed generation, so a first listing counts as a
// change.
std::optional<uint64_t> WorkspaceCatalogFeed::windowGeneration(const WorkspaceSource& source) const {
    auto found = generations_.find(windowKey(source.host, source.windowID));
    if (found == generations_.end()) return std::nullopt;
    return found->second;
}

void WorkspaceCatalogFeed::setWindowGeneration(const WorkspaceSource& source, uint64_t generation) {
    generations_[windowKey(source.host, source.windowID)] = generation;
}

std::optional<CatalogDisplayItem> WorkspaceCatalogFeed::catalogDisplay(const WorkspaceSource& source) const {
    if (!catalog_) return std::nullopt;
    return displayNamedBy(source, catalog_->displays);
}

// Builds the whole set anew from the saved layout and the kept catalog; without a catalog the
// previous set stays. takeCatalog does not call this, so it has to run after a new catalog is
// taken or the saved layout changes.
void WorkspaceCatalogFeed::updateMissingWindows() {
    if (!catalog_) return;
    std::map<uint32_t, const CatalogWindowItem*> byID;
    // The pointers refer into catalog_, which must not change while they are in use. emplace keeps
    // the first entry when an ID is listed twice, as takeCatalog does.
    for (const auto& window : catalog_->windows) byID.emplace(window.id, &window);
    std::set<std::string> missing;
    for (const auto& [id, tile] : link_.saved().tiles) {
        if (!tile.source) continue;
        const WorkspaceSource& source = *tile.source;
        bool listed = true;
        switch (WorkspaceSource::kindOf(source.windowID)) {
            // The trackpad needs nothing from the sender's listing, so it cannot be missing.
            case WorkspaceSource::Kind::trackpad: break;
            // The overview has something to show as long as one display is listed.
            case WorkspaceSource::Kind::overview: listed = !catalog_->displays.empty(); break;
            // This goes through displayNamedBy, so a tile whose UUID two displays share is missing
            // too.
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

// Takes a listing in and reports what it changed, without editing the user's layout: the rebound
// and named layout is handed back in CatalogTaken for the caller to save. A listing marked
// unavailable is still taken, but leaves the app counts alone.
std::optional<WorkspaceCatalogFeed::CatalogTaken> WorkspaceCatalogFeed::takeCatalog(
    const WorkspaceCatalogMessage& message, const std::optional<std::string>& host) {
    if (link_.log)
        link_.log("workspace: catalog received decoded=" + std::to_string(message.windows.size()) +
                  " apps=" + std::to_string(message.apps.size()) + " unavailable=" + trueOrFalse(message.unavailable) +
                  " starting=" + trueOrFalse(message.starting));
    // A listing still starting up says nothing yet of what the sender has.
    if (message.starting) return std::nullopt;

    const WorkspaceLayout& saved = link_.saved();
    // Copied because catalog_ is replaced below. Without an earlier catalog the list is empty, so
    // the first listing that names a tile's display counts as a display change.
    const std::vector<CatalogDisplayItem> previous = catalog_ ? catalog_->displays : std::vector<CatalogDisplayItem>{};
    CatalogTaken taken;
    for (const auto& [id, tile] : saved.tiles) {
        if (!tile.source || WorkspaceSource::kindOf(tile.source->windowID) != WorkspaceSource::Kind::display) continue;
        // Both sides may be none. A display that appears, goes or becomes ambiguous therefore
        // counts as well as one whose entry differs.
        if (displayNamedBy(*tile.source, previous) != displayNamedBy(*tile.source, message.displays))
            taken.displaysChanged = true;
    }
    catalog_ = message;
    // The app list's running flags and window counts follow what the sender lists now.
    if (!message.unavailable)
        if (auto counted = SenderAppItem::refreshedCounts(apps_, message.windows, message.apps)) apps_ = std::move(*counted);
    // An app launched from here is no longer launching once it shows a window.
    for (const auto& window : message.windows) launching_.erase(window.bundleID);

    // The first entry of an ID wins.
    std::map<uint32_t, const CatalogWindowItem*> byID;
    // These pointers refer into the message, not into catalog_, and are used until the end of this
    // method.
    for (const auto& window : message.windows) byID.emplace(window.id, &window);
    // The layout is matched against what earlier listings of this connection held; this message's
    // windows join that set just after. Without a host there is no key to match by, so the layout
    // stays as saved.
    const WorkspaceLayout rebound = host ? reboundToListing(saved, message.windows, *host, listedThisConnection_, link_.log) : saved;
    if (host)
        for (const auto& window : message.windows) listedThisConnection_.insert(windowKey(*host, window.id));

    // Starts from the rebound layout, so windows taken up by new ones reach the caller even when
    // no bundle ID is filled in below.
    taken.named = rebound;
    for (const auto& [id, tile] : rebound.tiles) {
        if (!tile.source || WorkspaceSource::kindOf(tile.source->windowID) != WorkspaceSource::Kind::window) continue;
        const WorkspaceSource& source = *tile.source;
        auto window = byID.find(source.windowID);
        // An ID now used by another app's window is skipped, so that window's generation is not
        // noted for this tile. updateMissingWindows reports such a tile as missing.
        if (window == byID.end() || (source.bundleID && *source.bundleID != window->second->bundleID)) continue;
        // The comparison has to come before the new generation is stored, or the two would be
        // equal every time. With 3 known and 4 listed the flag is set and 4 is kept; the next
        // listing with 4 changes nothing.
        if (windowGeneration(source) != window->second->generation) taken.generationsChanged = true;
        setWindowGeneration(source, window->second->generation);
        // A source that knows only a window number learns its app here. From then on the bundle ID
        // check can tell when the number has passed to another app.
        if (!source.bundleID && !window->second->bundleID.empty()) {
            WorkspaceSource named = source;
            named.bundleID = window->second->bundleID;
            // The edit goes to taken.named while the loop walks rebound, so replacing the layout
            // does not disturb the iteration.
            taken.named = taken.named.settingSource(id, named);
        }
    }
    // Windows behind other tabs keep their generations too; they make no tile missing.
    for (const auto& [id, tile] : rebound.tiles)
        for (const auto& tab : tile.tabs) {
            // The shown tab was handled in the loop above.
            if (tile.source && tab == *tile.source) continue;
            if (WorkspaceSource::kindOf(tab.windowID) != WorkspaceSource::Kind::window) continue;
            auto window = byID.find(tab.windowID);
            if (window == byID.end() || (tab.bundleID && *tab.bundleID != window->second->bundleID)) continue;
            if (windowGeneration(tab) != window->second->generation) taken.generationsChanged = true;
            setWindowGeneration(tab, window->second->generation);
        }
    return taken;
}

// Generations, missing tiles and closed windows are kept, as is the state of the picker and the
// rail. If either of those is open, the refresh timer goes on asking while the sender is locked.
void WorkspaceCatalogFeed::lockedOut() {
    stagePeekOpen_ = false;
    launchpadOpen_ = false;
    setDisplayOverviewOpen(false);
    catalog_.reset();
}

// The app list is not touched here; forgetApps drops that. Generations go as well, so each window
// of the next sender counts as listed for the first time.
void WorkspaceCatalogFeed::forgetSender() {
    catalog_.reset();
    missing_.clear();
    generations_.clear();
    listedThisConnection_.clear();
    closedOnSender_.clear();
}

// The catalog and the generations stay, so the first listing of the next connection can show which
// windows were numbered anew. Clearing the duplicate refusals lets a refusal in the next session
// count as new.
void WorkspaceCatalogFeed::connectionEnded() {
    listedThisConnection_.clear();
    launching_.clear();
    closedOnSender_.clear();
    stagePeekOpen_ = false;
    launchpadOpen_ = false;
    // The pointer reports end with the session; the renewal must not ask the next one for them.
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
    overviewCursorRenewal_.reset();
    // Cleared here as well because setDisplayOverviewOpen returns early when the overview is
    // already closed.
    overviewCursor_.reset();
    setDisplayOverviewOpen(false);
    duplicateRefusals_.clear();
}

std::string WorkspaceCatalogFeed::takeClosedWindow(uint32_t windowID, bool gone) {
    std::string name;
    if (!catalog_) return name;
    auto listed = std::find_if(catalog_->windows.begin(), catalog_->windows.end(),
                               [&](const CatalogWindowItem& w) { return w.id == windowID; });
    // The name is copied out before the entry is erased below, since listed would no longer be
    // valid afterwards.
    if (listed != catalog_->windows.end()) name = listed->title.empty() ? listed->app : listed->title;
    if (gone) std::erase_if(catalog_->windows, [&](const CatalogWindowItem& w) { return w.id == windowID; });
    return name;
}

// Closed holds for one generation only. If window 7 was closed in generation 3 and a later catalog
// lists 7 in generation 4, the known generation no longer matches and the window counts as open,
// though its entry remains.
bool WorkspaceCatalogFeed::isClosedOnSender(const WorkspaceSource& source) const {
    if (WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window) return false;
    auto closed = closedOnSender_.find(windowKey(source.host, source.windowID));
    if (closed == closedOnSender_.end()) return false;
    auto known = windowGeneration(source);
    return known && *known == closed->second;
}

// Edits a copy and leaves saving it to the caller. What each tile holds is read from the layout
// passed in, while removals are applied to out.layout, which is replaced as the loop goes on.
WorkspaceCatalogFeed::WithoutClosed WorkspaceCatalogFeed::withoutClosedWindows(const WorkspaceLayout& layout) const {
    WithoutClosed out{layout, {}, {}};
    for (const auto& id : layout.visitOrder()) {
        const WorkspaceTile& original = layout.tiles.at(id);
        std::vector<WorkspaceSource> contents = original.tabs;
        if (contents.empty() && original.source) contents.push_back(*original.source);
        std::vector<WorkspaceSource> closed;
        for (const auto& source : contents)
            if (isClosedOnSender(source)) closed.push_back(source);
        if (closed.empty()) continue;
        // A float goes only when everything it holds is closed; one with a window left loses just
        // the closed tabs.
        if (closed.size() == contents.size() && isFloatingTile(id, out.layout.floats)) {
            out.layout = out.layout.removing(id);
            out.floatsRemoved.insert(id);
            continue;
        }
        for (const auto& source : closed) {
            // Looked up again on each pass because removingTab gives a new layout with shifted
            // indexes. With tabs A, B, C and A and C closed, A is removed at 0 and C is then found
            // at 1, not 2. A window held in source alone is cleared instead.
            const WorkspaceTile& tile = out.layout.tiles.at(id);
            auto tab = std::find(tile.tabs.begin(), tile.tabs.end(), source);
            if (tab != tile.tabs.end()) out.layout = out.layout.removingTab(id, int(tab - tile.tabs.begin()));
            else if (tile.source == source) out.layout.tiles[id].source.reset();
        }
        // A source still set means another tab survived and the pane goes on showing it.
        if (out.layout.tiles.at(id).source) continue;
        // The pane stays where it was, with the default view, and says that its window is gone.
        WorkspaceTile emptied;
        // The fresh tile drops whatever else the old one held, so its ID has to be set again to
        // agree with its key in the map.
        emptied.id = id;
        emptied.emptied = true;
        out.layout.tiles[id] = std::move(emptied);
        out.panesEmptied.insert(id);
    }
    return out;
}

// Only records the closings; withoutClosedWindows is what applies them to a layout. With
// generation 5 known, a report for 4 is ignored, the first for 5 returns true and a repeat of it
// returns false.
bool WorkspaceCatalogFeed::noteGoneWindows(const std::optional<std::string>& host,
                                           const std::vector<WorkspaceHeldWindow>& gone) {
    if (!host || gone.empty()) return false;
    bool changed = false;
    for (const auto& entry : gone) {
        const std::string key = windowKey(*host, entry.window);
        if (!listedThisConnection_.contains(key)) continue;
        // Made only to look up the generation, for which the host and the window number are
        // enough.
        WorkspaceSource source;
        source.host = *host;
        source.windowID = entry.window;
        // A generation other than the known one is an earlier window under a reused ID.
        auto known = windowGeneration(source);
        if (!known || *known != entry.generation) continue;
        auto closed = closedOnSender_.find(key);
        if (closed != closedOnSender_.end() && closed->second == entry.generation) continue;
        closedOnSender_[key] = entry.generation;
        changed = true;
    }
    return changed;
}

// Overview and trackpad are answered without a catalog. A window is matched by number alone,
// without comparing its bundle ID; the missing tiles are where that comparison is made.
std::optional<CatalogWindowItem> WorkspaceCatalogFeed::sourceItem(const WorkspaceSource& source) const {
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
            // The ID comes from the listed display, not from the source. When the display was
            // found by UUID, the number the source holds may be an older one.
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

CatalogWindowItem WorkspaceCatalogFeed::overviewItem() {
    CatalogWindowItem item;
    item.id = WorkspaceSource::kOverviewID;
    item.app = "Overview";
    item.title = "Overview";
    return item;
}

// With a virtual main display followed by two real ones that are not main, the first real one is
// chosen. A virtual display is used only when no real one is listed.
std::optional<CatalogDisplayItem> WorkspaceCatalogFeed::defaultDisplayItem() const {
    if (!catalog_ || catalog_->displays.empty()) return std::nullopt;
    const auto& displays = catalog_->displays;
    auto main = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.isMain && !d.isVirtual; });
    if (main != displays.end()) return *main;
    auto real = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return !d.isVirtual; });
    if (real != displays.end()) return *real;
    return displays.front();
}

// A mirrored display that cannot be found in the catalog falls back to the default one, so the
// result is empty only when no display is listed.
std::optional<CatalogDisplayItem> WorkspaceCatalogFeed::currentDisplayItem() const {
    if (catalog_ && link_.mirroring())
        if (auto mirrored = mirroredCatalogDisplay(catalog_->displays, link_.mirrorChoice())) return mirrored;
    return defaultDisplayItem();
}

std::vector<CatalogDisplayItem> WorkspaceCatalogFeed::tileDisplays() const {
    if (!catalog_) return {};
    return displaysForTiles(catalog_->displays);
}

WorkspaceSource WorkspaceCatalogFeed::displaySource(const std::string& host, const CatalogDisplayItem& display) {
    // The values follow the member order of WorkspaceSource. Carrying the UUID lets displayNamedBy
    // find the display again after its ID changes.
    return {host, WorkspaceSource::displayWindowID(display.id), std::nullopt, WorkspaceSource::Follow::window,
            display.displayUUID};
}

// The display handed in may come from an earlier listing, so it must match one offered now in both
// ID and UUID.
bool WorkspaceCatalogFeed::canDropDisplayOnMirror(const CatalogDisplayItem& display) const {
    if (!link_.mirroring() || display.isVirtual) return false;
    const auto current = currentDisplayItem();
    if (!current || current->id == display.id) return false;
    const auto offered = tileDisplays();
    return std::any_of(offered.begin(), offered.end(), [&](const CatalogDisplayItem& d) {
        return d.id == display.id && d.displayUUID == display.displayUUID;
    });
}

std::optional<WorkspaceLayout> WorkspaceCatalogFeed::singleDisplayLayout(const std::optional<std::string>& host,
                                                                         const std::string& tileID) const {
    const auto display = currentDisplayItem();
    if (!host || !display) return std::nullopt;
    WorkspaceTile tile;
    tile.id = tileID;
    tile.source = displaySource(*host, *display);
    return workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile});
}

void WorkspaceCatalogFeed::applyAppCatalog(int64_t revision, const std::optional<std::vector<SenderAppItem>>& apps) {
    // Noted for every answer, including one without a list, because the planner paces requests by
    // the answers too.
    inventory_.answered(link_.now());
    appRevision_ = revision;
    // No list leaves the held one in place, while an empty list replaces it.
    if (apps) apps_ = inAppListOrder(*apps);
}

// The revision has to go together with the list. If it were kept and named in a request, the
// sender could answer that nothing changed and the list would stay empty.
void WorkspaceCatalogFeed::forgetApps() {
    inventory_ = {};
    apps_.clear();
    appRevision_.reset();
    launching_.clear();
}

// A new launch clears the last failure, whichever app it was for.
void WorkspaceCatalogFeed::noteLaunch(const std::string& bundleID) {
    launchFailed_.reset();
    launching_.insert(bundleID);
}

void WorkspaceCatalogFeed::noteLaunchAnswer(const std::string& bundleID, bool ok) {
    // A success leaves the app in launching_ until takeCatalog sees a window of it; the answer
    // alone does not show that one has opened.
    if (ok) return;
    launching_.erase(bundleID);
    launchFailed_ = bundleID;
}

// Acts on refusals that the previous state did not have. If states in turn refuse p2, p2, nothing
// and p2, the pane is emptied at the first and, if it shows something again, at the fourth.
void WorkspaceCatalogFeed::emptyDuplicateWindowTiles(const std::map<std::string, std::string>& rejected) {
    auto duplicates = duplicateWindowRejections(rejected);
    std::vector<std::string> refused;
    const WorkspaceLayout& arranged = link_.arranged();
    for (const auto& [id, reason] : duplicates)
        if (auto tile = arranged.tiles.find(id);
            !duplicateRefusals_.contains(id) && tile != arranged.tiles.end() && tile->second.source)
            refused.push_back(id);
    // Stored before the early return, so that a state without refusals also replaces the old ones
    // and a later refusal counts as new.
    duplicateRefusals_ = std::move(duplicates);
    if (refused.empty()) return;
    // The list is captured by reference, so the edit must run before this method returns. Each
    // tile is looked up again because the layout passed in may differ from the one read above.
    link_.editLayout([&refused](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        for (const auto& id : refused) {
            auto tile = out.tiles.find(id);
            if (tile == out.tiles.end() || !tile->second.source) continue;
            if (isFloatingTile(id, out.floats)) {
                // The layout is replaced here, which ends the use of the iterator; the next pass
                // looks up its own.
                out = out.removing(id);
                continue;
            }
            // The window another tile shows leaves this one; a pane with other tabs shows the next of them.
            WorkspaceTile& kept = tile->second;
            // A copy, because the tile's source is changed below while this value is still needed
            // for the tabs and their views.
            const WorkspaceSource shown = *kept.source;
            std::erase(kept.tabs, shown);
            kept.tabViews.erase(shown.tabKey());
            if (!kept.tabs.empty()) {
                // With tabs A, B, C and B refused, A and C remain and the pane shows A.
                kept.setSource(kept.tabs.front(), false);
            } else {
                kept.source.reset();
                kept.zoom.reset();
                kept.emptied = true;
            }
            // A single remaining window is held in source alone, with no tab list. Other methods
            // here rely on that form when they fall back to source for empty tabs.
            if (kept.tabs.size() < 2) {
                kept.tabs.clear();
                kept.tabViews.clear();
            }
        }
        return out;
    });
}

WorkspacePictures::Panels WorkspaceCatalogFeed::openPanels() const {
    // The order must match the members of Panels. The values are all bools, so swapping two would
    // still compile.
    return {overviewOpen_, railExpanded_, stagePeekOpen_, launchpadOpen_, displayOverviewOpen_};
}

void WorkspaceCatalogFeed::refreshCatalog() {
    // Cancelling the pending timer keeps a single chain of refreshes running, however often this
    // is called. With no panel open the catalogs are asked for once and nothing is scheduled.
    if (refreshTimer_) refreshTimer_->cancel();
    refreshTimer_.reset();
    link_.send(catalogRequestMessage());
    requestAppCatalog(true);
    scheduleCatalogRefresh();
}

// Read each time the timer is set. When the picker closes and the rail stays open, the wait
// already running ends after its 3 seconds and the next one takes 5.
Duration WorkspaceCatalogFeed::catalogRefreshPeriod() const {
    // The rail alone is glanced at; any other panel is looked at.
    const bool looked = overviewOpen_ || stagePeekOpen_ || launchpadOpen_ || displayOverviewOpen_;
    return looked ? kCatalogRefreshPeriod : kRailRefreshPeriod;
}

void WorkspaceCatalogFeed::scheduleCatalogRefresh() {
    if (!catalogPanelOpen()) return;
    // The callback reaches the feed through a weak pointer to self_, so it does nothing once the
    // feed is gone. It sets the next timer itself, after sending.
    refreshTimer_ = main_.schedule(catalogRefreshPeriod(), [weak = std::weak_ptr<WorkspaceCatalogFeed*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceCatalogFeed& feed = **self;
        // The refresh ends by itself once no panel shows the catalog.
        if (!feed.catalogPanelOpen()) return;
        feed.link_.send(catalogRequestMessage());
        feed.requestAppCatalog(false);
        feed.scheduleCatalogRefresh();
    });
}

void WorkspaceCatalogFeed::requestAppCatalog(bool forced) {
    const double time = link_.now();
    // The planner may decline either kind of request, in which case nothing is sent. With no apps
    // held the request names no revision, since an answer of "unchanged" would leave the list
    // empty.
    if (!(forced ? inventory_.askForced(time) : inventory_.askAgain(time))) return;
    // The revision of a list held spares the sender sending it again unchanged.
    link_.send(makeAppCatalogRequest(apps_.empty() ? std::nullopt : appRevision_));
}

void WorkspaceCatalogFeed::setOverviewOpen(bool open) {
    if (overviewOpen_ == open) return;
    overviewOpen_ = open;
    // The picker opened any other way than to add windows asks for the catalogs just the same.
    if (open) refreshCatalog();
    link_.announceChange();
}

// Unlike setOverviewOpen, this asks and announces even when the picker is already open. The flag
// is set first because scheduleCatalogRefresh sets no timer while every panel is closed.
void WorkspaceCatalogFeed::openOverview() {
    overviewOpen_ = true;
    link_.announceChange();
    refreshCatalog();
}

// The refresh timer is left alone; it stops by itself the next time it fires if no other panel is
// open.
bool WorkspaceCatalogFeed::closeOverview() { return std::exchange(overviewOpen_, false); }

// Expanding a rail that is already expanded asks for the catalogs again, and observers are told on
// every call.
void WorkspaceCatalogFeed::setRailExpanded(bool expanded) {
    railExpanded_ = expanded;
    if (railExpanded_) refreshCatalog();
    link_.announceChange();
}

// The flag is named by a member pointer so that several panels share one rule: ask on opening,
// announce on a change. It must be set before refreshCatalog, which reads it to decide whether to
// keep refreshing.
void WorkspaceCatalogFeed::setCatalogPanelOpen(bool open, bool WorkspaceCatalogFeed::*flag) {
    const bool was = this->*flag;
    this->*flag = open;
    if (!was && this->*flag) refreshCatalog();
    if (was != open) link_.announceChange();
}

void WorkspaceCatalogFeed::setStagePeekOpen(bool open) { setCatalogPanelOpen(open, &WorkspaceCatalogFeed::stagePeekOpen_); }

void WorkspaceCatalogFeed::setLaunchpadOpen(bool open) { setCatalogPanelOpen(open, &WorkspaceCatalogFeed::launchpadOpen_); }

void WorkspaceCatalogFeed::setDisplayOverviewOpen(bool open) {
    const bool was = displayOverviewOpen_;
    displayOverviewOpen_ = open;
    // Closing an overview that is already closed ends here, so lockedOut and connectionEnded send
    // no stop message and announce nothing in that case.
    if (was == open) return;
    if (open) refreshCatalog();
    updateOverviewCursorWatch();
    link_.announceChange();
}

// The old renewal is dropped first so that two cannot run side by side. On closing, the last
// pointer position goes too, and the sender is told to stop if it offers display actions.
void WorkspaceCatalogFeed::updateOverviewCursorWatch() {
    if (overviewCursorRenewal_) overviewCursorRenewal_->cancel();
    overviewCursorRenewal_.reset();
    if (displayOverviewOpen_) {
        watchOverviewCursor();
        return;
    }
    overviewCursor_.reset();
    if (link_.displayActions()) link_.send(nlohmann::ordered_json{{"type", "overviewCursorWatch"}, {"on", false}});
}

void WorkspaceCatalogFeed::featuresChanged() {
    // An empty renewal means no watch is running, as when watchOverviewCursor returned early for
    // want of display actions. A watch already running is not started again.
    if (displayOverviewOpen_ && !overviewCursorRenewal_) updateOverviewCursorWatch();
}

bool WorkspaceCatalogFeed::cursorMoved(const OverviewCursor& cursor) {
    // Reports that arrive after the overview has closed are dropped, so the cleared position stays
    // empty. The first report after opening differs from an empty position and counts as a move.
    if (!displayOverviewOpen_ || overviewCursor_ == cursor) return false;
    overviewCursor_ = cursor;
    return true;
}

// Sends the request and then sets a timer that calls this again. The callback clears the timer
// before that call, so if display actions are gone by then the renewal stays empty and
// featuresChanged can start the watch anew.
void WorkspaceCatalogFeed::watchOverviewCursor() {
    if (!displayOverviewOpen_ || !link_.displayActions()) return;
    link_.send(nlohmann::ordered_json{{"type", "overviewCursorWatch"}, {"on", true}});
    // The sender stops reporting after a while unless the watch is renewed.
    overviewCursorRenewal_ = main_.schedule(kOverviewCursorRenewal, [weak = std::weak_ptr<WorkspaceCatalogFeed*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->overviewCursorRenewal_.reset();
        (*self)->watchOverviewCursor();
    });
}

}  // namespace velkora
