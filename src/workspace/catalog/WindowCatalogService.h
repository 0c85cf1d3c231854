#pragma once
// The window browser a session serves its device from: it lists this computer's windows when the device
// asks ("windowCatalogRequest", at most one honoured per 0.5 s) or its owner wants a refresh, one listing
// at a time (requests meanwhile fold into one follow-up listing), keeps the newest snapshot and the
// identity ledger, tells the owner of each snapshot and answers the device with a "windowCatalog". All its
// state lives on its own queue; the listing itself runs on the display server lister's queue, off it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "platform/capture/ShareableContentSource.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/WindowBrowserService.h"

namespace velkora {

class DesktopAppIdentities;

class WindowCatalogService final : public WindowBrowserService, public std::enable_shared_from_this<WindowCatalogService> {
public:
    using Lister = std::function<void(std::function<void(Result<ShareableContentSnapshot>)> done)>;
    struct Services {
        std::shared_ptr<Scheduler> queue;  // the service's own
        Lister list;                       // answers once per call, on any thread
        std::function<void()> stopListing;  // the lister is no longer needed
        std::shared_ptr<DesktopAppIdentities> apps;
        pid_t ownPid = 0;  // this program: its windows are never listed
        std::function<void(std::string_view)> log;
    };

    // `stills`: the catalog carries sizes, states, the host, applications and displays (false for a
    // trackpad peek's, whose requests are served only while `stillCurrent` says so).
    static std::shared_ptr<WindowCatalogService> make(std::string hostID, bool stills, Services services);
    ~WindowCatalogService() override;

    void start() override { setActive(true); }
    void setActive(bool on) override;
    void scheduleRefresh(bool sendCatalog) override;
    void displaysChanged() override;
    void handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent) override;
    void stop() override;

    static constexpr double kCatalogRequestSpacing = 0.5;  // seconds between honoured catalog requests
    static constexpr double kDisplayChangeDelay = 0.5;     // seconds from a display change to its refresh
    static constexpr double kSlowListing = 3.0;            // seconds after which a listing counts as slow

private:
    WindowCatalogService(std::string hostID, bool stills, Services services);
    double now() const { return services_.queue->uptimeSeconds(); }
    void log(const std::string& line) const;
    void startListing(bool sendCatalog);
    void finishListing(std::optional<WindowListing> result, bool sendCatalog);
    void sendWindowCatalog(const WindowCatalogSnapshot& snapshot);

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
    WindowIdentityLedger ledger_;
    std::optional<WindowCatalogSnapshot> snapshot_;
    std::vector<nlohmann::ordered_json> displays_;
};

}  // namespace velkora
