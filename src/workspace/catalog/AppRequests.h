#pragma once
// The device's requests about this computer's applications, for a window browser: "appCatalogRequest"
// answered with "appCatalog" (the installed applications from the index, the file manager first and
// marked "fileManager", then the running ones it does not list, at most 900; or only "same" when the
// device holds the index's revision already), and "appLaunch" answered with "appLaunchResult" (whether the application started and, when it ran already
// without a window and was not to be brought forward, whether an ordinary window of it showed 1.5 s
// later). An application
// the index does not list is never started: when the newest listing shows a window of it running, that
// window is brought forward instead. A launch is refused without a reply when its "bundle" is bad or the
// device does not hold input control. Its log lines are kept to a budget per kind (`PeerLineBudget`):
// the device asks as often as it likes. Runs on the browser's queue; the index answers on its own terms and the answer comes back to the queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/loglines/LogThrottle.h"
#include "foundation/Result.h"
#include "platform/capture/ShareableContentSource.h"
#include "workspace/apps/InstalledApps.h"
#include "workspace/catalog/ThumbnailScheduler.h"
#include "workspace/catalog/WindowCatalog.h"

namespace velkora {

struct AppLaunchOutcome {
    bool ok = false;
    std::optional<bool> window;  // none when it was not looked for
    bool operator==(const AppLaunchOutcome&) const = default;
};

struct AppLaunchRequest {
    std::string bundle;
    bool reveal = false;
    bool answered = true;  // false: the workspace's own "launch", whose outcome is only logged
    bool operator==(const AppLaunchRequest&) const = default;
};
// The request, or why it is refused: "bundle" (missing, not text, empty or longer than 255 bytes) or
// "control" (the device does not hold input control).
std::variant<AppLaunchRequest, std::string> parseAppLaunch(const nlohmann::json& message, bool inputAllowed);

// The "appCatalog" answer: `stills` browsers also tell each application's window count.
nlohmann::ordered_json appCatalogMessage(const std::vector<AppCatalogEntry>& entries, int64_t revision,
                                         std::optional<int64_t> requestedRevision, const WindowCatalogSnapshot* snapshot,
                                         bool stills);

// An ordinary window of process `pid`: its own, not kept above, shown, not transparent, 40 × 30 at least.
bool isOrdinaryWindow(const ListedWindow& window, int32_t pid);

class AppRequests : public std::enable_shared_from_this<AppRequests> {
public:
    using Lister = std::function<void(std::function<void(Result<ShareableContentSnapshot>)> done)>;
    struct Services {
        std::shared_ptr<Scheduler> queue;   // the browser's
        std::shared_ptr<InstalledApps> apps;  // none: no applications are listed or started
        Lister list;                          // this computer's windows, for the launch's window check
        std::function<void(std::string_view)> log;
        // Each icon (a theme's icon name or a file) drawn as a 96 × 96 PNG, in order; none for one that
        // cannot be drawn. Empty: no icons are sent.
        std::function<std::vector<std::optional<std::vector<uint8_t>>>(const std::vector<std::string>& icons)> drawIcons;
        // Brings a listed window forward, as the browser's own service of that name. Empty: a running
        // application the index does not list cannot be opened.
        std::function<void(const WindowCatalogEntry& window, std::function<bool()> hasControl, std::function<void()> done)>
            bringForward;
        // The icon a window shows for itself drawn as a 96 × 96 PNG; none when it shows none. Empty: only the
        // icons the index names are sent.
        std::function<std::optional<std::vector<uint8_t>>(uint32_t windowID)> windowIcon;
    };
    using Send = std::function<void(const nlohmann::ordered_json& message)>;
    // Whether the service still serves (asked on the queue before each answer).
    using Serving = std::function<bool()>;

    static constexpr size_t kMaxApps = 900;
    static constexpr size_t kMaxName = 80;
    static constexpr Duration kWindowCheckDelay = std::chrono::milliseconds(1500);
    static constexpr Duration kRefreshDelay = std::chrono::milliseconds(800);

    // `refresh` lists the windows again and sends the device the catalog (after a launch).
    static std::shared_ptr<AppRequests> make(bool stills, Services services, Send send, Serving serving,
                                             std::function<void()> refresh);

    // On the browser's queue; `snapshot` is the newest listing (none before the first).
    using Listing = std::function<std::optional<WindowCatalogSnapshot>()>;
    void catalogRequest(const nlohmann::json& message, Listing snapshot);
    void launchRequest(const nlohmann::json& message, bool inputAllowed, std::function<bool()> hasControl, Listing snapshot);
    // The workspace's own "launch" of `bundle`: opened as "appLaunch" opens it, without bringing it forward;
    // nothing is answered and no catalog follows (the workspace lists the windows again itself).
    void launchForWorkspace(const std::string& bundle, std::function<bool()> hasControl, Listing snapshot);
    // The "icons" of a "windowThumbnailRequest": each application's icon not tried lately, as "appIcon":
    // the icon its entry in the index names; for one that `snapshot` shows running and that the index does
    // not list or lists without an icon, the icon its window shows, else the theme's icon named by its
    // window class. `hasControl` is asked before each (empty: always).
    void iconRequest(const nlohmann::json& message, std::function<bool()> hasControl, Listing snapshot = {});
    // Switched on again: every icon may be sent again.
    void forgetIcons() { icons_.clear(); }

private:
    AppRequests(bool stills, Services services, Send send, Serving serving, std::function<void()> refresh);
    // Logs `line` while the budget of `kind` allows.
    void log(std::string_view kind, const std::string& line);
    // The index's entry for `bundle` while its desktop file is where it was listed; one whose file went
    // leaves the app list, which is logged.
    std::optional<AppCatalogEntry> located(const std::string& bundle);
    void launch(const AppLaunchRequest& request, const std::function<bool()>& hasControl, const Listing& snapshot);
    // Brings forward a listed window of the running application `bundle` (`listed`: one the index lists);
    // false when it shows none.
    bool bringRunningForward(const std::string& bundle, const std::function<bool()>& hasControl, const Listing& snapshot,
                             bool answered, bool listed);
    void finishLaunch(const std::string& bundle, AppLaunchOutcome outcome, bool answered);

    const bool stills_;
    Services services_;
    Send send_;
    Serving serving_;
    std::function<void()> refresh_;
    AppIconSendLedger icons_;
    PeerLineBudget lines_;
};

}  // namespace velkora
