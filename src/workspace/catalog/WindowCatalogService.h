#pragma once
// The window browser a session serves its device from: it lists this computer's windows and displays when
// the device asks ("windowCatalogRequest", at most one honoured per 0.5 s) or its owner wants a refresh,
// one listing at a time (requests meanwhile fold into one follow-up listing), keeps the newest snapshot,
// the displays and the identity ledger, tells the owner of each snapshot and answers the device with a
// "windowCatalog". From the displays listed it labels the monitors with their numbers ("displayIdentify",
// at most once per 2 s), puts the pointer in the middle of one ("cursorToDisplay", at most once per 0.25 s)
// and, while the device watches ("overviewCursorWatch", for 120 s after each "on"), reads the pointer
// every 50 ms and tells the device where it is ("overviewCursor", at most ten a second, only when it
// moved). Where the windows listed are only those this computer's owner shares with the device, the
// catalog says so, and the device may ask for more ("windowShareRequest", one question at a time): the
// owner is asked, and the catalog is listed and sent again once answered. Its stills ("windowThumbnailRequest") are `WindowStills`', its applications ("appCatalogRequest",
// "appLaunch") `AppRequests`'. The lines a device's requests cause are kept to a budget per kind
// (`PeerLineBudget`). All its state lives on its own queue; the listing itself runs on the display
// server lister's queue, off it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/loglines/LogThrottle.h"
#include "foundation/Result.h"
#include "displays/overview/OverviewCursor.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/capture/StillCapture.h"
#include "platform/input/DesktopPointer.h"
#include "workspace/apps/InstalledApps.h"
#include "workspace/catalog/AppRequests.h"
#include "workspace/catalog/DisplayCatalog.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/catalog/WindowStills.h"
#include "workspace/catalog/WindowBrowserService.h"
#include "wire/WireEnumerations.h"

namespace velkora {

class DesktopAppIdentities;

class WindowCatalogService final : public WindowBrowserService, public std::enable_shared_from_this<WindowCatalogService> {
public:
    using Lister = std::function<void(std::function<void(Result<ShareableContentSnapshot>)> done)>;
    struct Services {
        std::shared_ptr<Scheduler> queue;  // the service's own
        Lister list;                       // answers once per call, on any thread
        std::function<void()> stopListing;  // the lister is no longer needed
        // Asks the owner to share more windows with the device, `done` told once answered (any thread);
        // empty: every window of the desktop is listed.
        std::function<void(std::function<void(Result<void>)> done)> shareMore;
        std::shared_ptr<DesktopAppIdentities> apps;
        pid_t ownPid = 0;  // this program: its windows are never listed
        std::function<void(std::string_view)> log;
        // This program's virtual displays; empty: none.
        std::function<std::set<uint32_t>()> programDisplayIDs;
        // The pointer, in the coordinates of the listed displays; none: the pointer is neither moved nor
        // watched.
        std::shared_ptr<DesktopPointer> pointer;
        // Shows each display's label on it for that many seconds (any thread); empty: nothing is shown.
        ShowIdentifyLabels showIdentifyLabels;
        // Pictures of windows and monitors; none: no stills are made.
        std::shared_ptr<StillCapture> stills;
        // The privacy shield's windows, never shown in a still (any thread; empty: none).
        std::function<std::vector<uint32_t>()> shieldWindows;
        // The shield asks the owner to authenticate now: no monitor still is sent (any thread; empty: never).
        std::function<bool()> ownerCheckInProgress;
        // The applications installed here; none: no application is listed or started.
        std::shared_ptr<InstalledApps> installedApps;
        // Application icons drawn as 96 × 96 PNGs (see `AppRequests::Services`); empty: no icons.
        std::function<std::vector<std::optional<std::vector<uint8_t>>>(const std::vector<std::string>& icons)> drawIcons;
        // The icon a window shows for itself as a 96 × 96 PNG (see `AppRequests::Services`); empty: none.
        std::function<std::optional<std::vector<uint8_t>>(uint32_t windowID)> windowIcon;
        // Closes a listed window as its close button would, asking `hasControl` right before; `done` is
        // told once what came of it, on any thread. Empty: no window can be closed ("accessibility").
        std::function<void(const WindowCatalogEntry& window, std::function<bool()> hasControl,
                           std::function<void(WindowCloseResult)> done)>
            closeWindow;
        // Brings a listed window forward (shown again when it is off screen), later and elsewhere, asking
        // `hasControl` right before each step; `done` once it is over (any thread). Empty: nothing moves.
        std::function<void(const WindowCatalogEntry& window, std::function<bool()> hasControl, std::function<void()> done)>
            bringForward;
    };

    // `stills`: the catalog carries sizes, states, the host, applications and displays (false for a
    // trackpad peek's, whose requests are served only while `stillCurrent` says so).
    static std::shared_ptr<WindowCatalogService> make(std::string hostID, bool stills, Services services);
    ~WindowCatalogService() override;

    void start() override { setActive(true); }
    void setActive(bool on) override;
    void scheduleRefresh(bool sendCatalog) override;
    void displaysChanged() override;
    void launchForWorkspace(const std::string& bundle, std::function<bool()> hasControl) override;
    void handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent, bool inputAllowed,
                       std::function<bool()> hasControl) override;
    void stop() override;
    std::vector<ListedDisplay> listedDisplays() const override;
    void setLiveFrameSource(LiveFrameSource source) override;

    static constexpr double kCatalogRequestSpacing = 0.5;  // seconds between honoured catalog requests
    static constexpr double kDisplayChangeDelay = 0.5;     // seconds from a display change to its refresh
    static constexpr double kSlowListing = 3.0;            // seconds after which a listing counts as slow
    static constexpr double kIdentifySpacing = 2.0, kMoveSpacing = 0.25;
    static constexpr double kIdentifySeconds = 3.0;  // how long the labels show
    static constexpr Duration kCursorTick = 50ms;

private:
    WindowCatalogService(std::string hostID, bool stills, Services services);
    double now() const { return services_.queue->uptimeSeconds(); }
    void log(const std::string& line) const;
    // Logs the line `make` builds while the budget of `kind` allows.
    template <class Make>
    void logPaced(std::string_view kind, const Make& make);
    // The snapshot newest when asked, on the queue.
    AppRequests::Listing newestListing() const;
    void startListing(bool sendCatalog);
    // `failure`: why the desktop gave no listing, when it said. One refused as unsupported (ENOTSUP) comes
    // from a desktop without per-window capture, which needs an X11 session, and the device is told so.
    void finishListing(std::optional<WindowListing> result, std::optional<ShareableContentSnapshot> content, bool sendCatalog,
                       std::optional<Error> failure = std::nullopt);
    void identifyDisplays();
    void moveCursorToDisplay(const nlohmann::json& request, bool inputAllowed, const std::function<bool()>& hasControl);
    void watchOverviewCursor(bool on);
    void overviewCursorTick();
    void stopCursorWatch();
    void sendWindowCatalog(const WindowCatalogSnapshot& snapshot);
    // The listed window "window" and "gen" name, when the listing and the identity ledger agree on it.
    const WindowCatalogEntry* listedWindow(uint32_t window, const nlohmann::json& request) const;
    void closeWindow(const nlohmann::json& request, bool inputAllowed, std::function<bool()> hasControl);
    void sendWindowCloseResult(uint32_t window, std::optional<int64_t> req, WindowCloseResult result);
    void activateWindow(const nlohmann::json& request, bool inputAllowed, std::function<bool()> hasControl);
    void askForMoreWindows();

    const std::string hostID_;
    const bool stills_;
    Services services_;
    // On the queue.
    bool active_ = true;
    bool stopped_ = false;
    bool refreshInFlight_ = false;
    double refreshStartedAt_ = 0;
    bool slowRefreshLogged_ = false;
    std::optional<bool> refreshQueuedCatalog_;
    double lastCatalogRequestAt_ = 0;
    bool displaysChangePending_ = false;
    bool sharingAsked_ = false;  // the owner is asked for more windows now
    WindowIdentityLedger ledger_;
    std::optional<WindowCatalogSnapshot> snapshot_;
    std::vector<DisplayCatalogEntry> displays_;
    DisplayActionRateLimit identifyLimit_{kIdentifySpacing}, moveLimit_{kMoveSpacing};
    PeerLineBudget lines_;
    OverviewCursorThrottle cursorThrottle_;
    Timer cursorTimer_;
    // The displays of the newest listing, for readers on other queues.
    LockBox<std::vector<ListedDisplay>> listedDisplays_;
    // Its authority is set from any thread; the rest is on the queue.
    std::shared_ptr<WindowStills> pictures_;
    std::shared_ptr<AppRequests> appRequests_;
};

}  // namespace velkora
