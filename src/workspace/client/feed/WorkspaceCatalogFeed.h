#pragma once
// What the receiver's workspace keeps of the sender's listings: the last window catalog, the generation
// known for each window, the windows listed in this connection and those the sender reported closed, the
// tiles of the user's layout whose content the catalog does not list, the sender's app list and the pacing
// of its requests, the panels that show the catalogs (while one is open they are asked for again every
// 3 s, or every 5 s while the rail is the only one), the display overview's watch of the sender's pointer
// (renewed every 60 s), the panes the sender last refused for showing a window another tile shows, and
// which of the sender's displays panes may show. It reads the user's layout through its Link and changes
// it only by the Link's edit.
//
// Runs on the workspace model's main queue; holds no lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "wire/StreamStateMessages.h"
#include "workspace/client/feed/AppInventoryRequestPlanner.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/messages/WorkspaceMessages.h"
#include "workspace/client/pictures/WorkspacePictures.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceSource.h"

namespace velkora {

class WorkspaceCatalogFeed {
public:
    static constexpr Duration kCatalogRefreshPeriod = std::chrono::seconds(3);
    static constexpr Duration kRailRefreshPeriod = std::chrono::seconds(5);
    static constexpr Duration kOverviewCursorRenewal = std::chrono::seconds(60);

    // What the feed needs of the workspace around it.
    struct Link {
        std::function<bool(const nlohmann::ordered_json&)> send;
        // Tells the observers to read the workspace again.
        std::function<void()> announceChange;
        // Seconds on the workspace's clock.
        std::function<double()> now;
        std::function<void(std::string_view)> log;
        // The user's layout, and the same fitted to the canvas.
        std::function<const WorkspaceLayout&()> saved;
        std::function<const WorkspaceLayout&()> arranged;
        // One committed edit of the layout as the canvas shows it.
        std::function<void(const std::function<WorkspaceLayout(const WorkspaceLayout&)>&)> editLayout;
        // The session mirrors the sender, and the display it mirrors.
        std::function<bool()> mirroring;
        std::function<std::optional<MirrorDisplayEntry>()> mirrorChoice;
        // The sender offers display actions, whose pointer reports the display overview watches.
        std::function<bool()> displayActions;
    };

    // What a window catalog changed that the rest of the workspace acts on.
    struct CatalogTaken {
        // A display a tile of the user's layout shows is named differently now.
        bool displaysChanged = false;
        // A window a tile of the user's layout shows (or holds behind a tab) is listed under another
        // generation than the one known for it, or under one for the first time: the sender numbered it
        // anew (a new program or session of it) or lists it only now.
        bool generationsChanged = false;
        // The user's layout with the bundle IDs the catalog gave its window tiles.
        WorkspaceLayout named;
    };

    // The layout without the windows the sender reported closed in the generation known for them, with
    // the floats it removed and the panes it emptied.
    struct WithoutClosed {
        WorkspaceLayout layout;
        std::set<std::string> floatsRemoved;
        std::set<std::string> panesEmptied;
    };

    WorkspaceCatalogFeed(Scheduler& main, Link link);
    ~WorkspaceCatalogFeed();
    WorkspaceCatalogFeed(const WorkspaceCatalogFeed&) = delete;
    WorkspaceCatalogFeed& operator=(const WorkspaceCatalogFeed&) = delete;

    // "host#window", the key windows are known by.
    static std::string windowKey(const std::string& host, uint32_t windowID);

    // ---- The window catalog.
    const std::optional<WorkspaceCatalogMessage>& catalog() const { return catalog_; }
    // Keeps the catalog, the windows it lists for `host` in this connection and the generations of the
    // windows the user's layout shows; none for a listing still starting, which says nothing yet.
    std::optional<CatalogTaken> takeCatalog(const WorkspaceCatalogMessage& message, const std::optional<std::string>& host);
    // The sender locked: the panels that show its windows close, and what it listed is asked for again
    // once it is unlocked.
    void lockedOut();
    // Another sender: nothing it listed or reported is known.
    void forgetSender();
    // The connection ended: what was listed and reported closed in it no longer counts, the panels that
    // belong to the session close and the pointer reports end.
    void connectionEnded();
    // The window's name as listed (its title, else its app), or empty; a window `gone` leaves the catalog
    // now rather than at the next listing.
    std::string takeClosedWindow(uint32_t windowID, bool gone);
    // The tiles of the user's layout whose content the catalog does not list, found again.
    void updateMissingWindows();
    const std::set<std::string>& missing() const { return missing_; }
    bool listedThisConnection(const std::string& key) const { return listedThisConnection_.contains(key); }

    // The generation last known for the source's window.
    std::optional<uint64_t> windowGeneration(const WorkspaceSource& source) const;
    void setWindowGeneration(const WorkspaceSource& source, uint64_t generation);

    // ---- What the catalog lists, as tiles show it.
    // The catalog entry a tile's source shows.
    std::optional<CatalogWindowItem> sourceItem(const WorkspaceSource& source) const;
    std::optional<CatalogDisplayItem> catalogDisplay(const WorkspaceSource& source) const;
    // The main real display, else the first real one, else the first listed; none without a catalog.
    std::optional<CatalogDisplayItem> defaultDisplayItem() const;
    // The mirrored display while mirroring, else the default one.
    std::optional<CatalogDisplayItem> currentDisplayItem() const;
    std::vector<CatalogDisplayItem> tileDisplays() const;
    static CatalogWindowItem overviewItem();
    // What a tile of `host` showing the display shows.
    static WorkspaceSource displaySource(const std::string& host, const CatalogDisplayItem& display);
    // While mirroring, a real display offered for tiles other than the mirrored one.
    bool canDropDisplayOnMirror(const CatalogDisplayItem& display) const;
    // One pane `tileID` showing the current display; none without a sender or a display.
    std::optional<WorkspaceLayout> singleDisplayLayout(const std::optional<std::string>& host, const std::string& tileID) const;

    // ---- Windows the sender reported closed, by window key, with the generation they had then.
    const std::map<std::string, uint64_t>& closedOnSender() const { return closedOnSender_; }
    // Records the windows of `host` listed in this connection that went in the generation known for them;
    // true when one is newly closed.
    bool noteGoneWindows(const std::optional<std::string>& host, const std::vector<WorkspaceHeldWindow>& gone);
    bool isClosedOnSender(const WorkspaceSource& source) const;
    WithoutClosed withoutClosedWindows(const WorkspaceLayout& layout) const;

    // ---- The sender's app list, in the app list's order, and the revision it was sent at.
    const std::vector<SenderAppItem>& apps() const { return apps_; }
    const std::optional<int64_t>& appRevision() const { return appRevision_; }
    const AppInventoryRequestPlanner& inventory() const { return inventory_; }
    // The app list that came; none: unchanged since the revision this receiver named.
    void applyAppCatalog(int64_t revision, const std::optional<std::vector<SenderAppItem>>& apps);
    // The list and its pacing belong to the last sender.
    void forgetApps();
    // Apps asked to launch from here whose first window no catalog has listed yet, and the last app whose
    // launch the sender reported failed.
    const std::set<std::string>& launching() const { return launching_; }
    const std::optional<std::string>& launchFailed() const { return launchFailed_; }
    void noteLaunch(const std::string& bundleID);
    void noteLaunchAnswer(const std::string& bundleID, bool ok);
    void resetInventory() { inventory_ = {}; }

    // Panes the sender newly refused for showing a window another tile shows are emptied, in one edit; a
    // refusal the sender repeats before it read the next request is not acted on again.
    void emptyDuplicateWindowTiles(const std::map<std::string, std::string>& rejected);

    // ---- The panels that show the catalogs.
    // Asks for the window and app catalogs now, and again while a panel shows them.
    void refreshCatalog();
    void setOverviewOpen(bool open);
    // The picker opens to add windows; told at once, asked for after.
    void openOverview();
    // The picker closes without telling anyone; true when it was open.
    bool closeOverview();
    void setRailExpanded(bool expanded);
    void setStagePeekOpen(bool open);
    void setLaunchpadOpen(bool open);
    void setDisplayOverviewOpen(bool open);
    bool overviewOpen() const { return overviewOpen_; }
    bool railExpanded() const { return railExpanded_; }
    bool stagePeekOpen() const { return stagePeekOpen_; }
    bool launchpadOpen() const { return launchpadOpen_; }
    bool displayOverviewOpen() const { return displayOverviewOpen_; }
    WorkspacePictures::Panels openPanels() const;

    // ---- The display overview's watch of the sender's pointer.
    // Starts or stops the sender's pointer reports for the display overview.
    void updateOverviewCursorWatch();
    // The sender's features changed: an overview opened before display actions were offered watches now.
    void featuresChanged();
    // The sender's pointer while the display overview is open; false when it is where it was (the same point
    // on the same display), which changes nothing.
    bool cursorMoved(const OverviewCursor& cursor);
    const std::optional<OverviewCursor>& overviewCursor() const { return overviewCursor_; }

private:
    void requestAppCatalog(bool forced);
    void scheduleCatalogRefresh();
    bool catalogPanelOpen() const {
        return overviewOpen_ || railExpanded_ || stagePeekOpen_ || launchpadOpen_ || displayOverviewOpen_;
    }
    Duration catalogRefreshPeriod() const;
    void setCatalogPanelOpen(bool open, bool WorkspaceCatalogFeed::*flag);
    void watchOverviewCursor();

    Scheduler& main_;
    Link link_;
    std::optional<WorkspaceCatalogMessage> catalog_;
    std::set<std::string> missing_;
    std::map<std::string, uint64_t> generations_;  // by window key
    std::set<std::string> listedThisConnection_;
    std::map<std::string, uint64_t> closedOnSender_;  // by window key
    std::vector<SenderAppItem> apps_;
    std::set<std::string> launching_;
    std::optional<std::string> launchFailed_;
    std::optional<int64_t> appRevision_;
    AppInventoryRequestPlanner inventory_;
    Timer refreshTimer_;
    bool overviewOpen_ = false;
    bool railExpanded_ = false;
    bool stagePeekOpen_ = false;
    bool launchpadOpen_ = false;
    bool displayOverviewOpen_ = false;
    std::optional<OverviewCursor> overviewCursor_;
    Timer overviewCursorRenewal_;
    std::map<std::string, std::string> duplicateRefusals_;  // as the last state had them
    std::shared_ptr<WorkspaceCatalogFeed*> self_ = std::make_shared<WorkspaceCatalogFeed*>(this);
};

}  // namespace velkora
