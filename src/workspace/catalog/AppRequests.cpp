#include "workspace/catalog/AppRequests.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>

#include "foundation/text/Base64.h"
#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

// Running applications are named by their desktop-file ID with ".desktop"; the index by the ID alone.
std::string withoutSuffix(std::string id) {
    if (id.ends_with(".desktop") && id.size() > 8) id.resize(id.size() - 8);
    return id;
}

// The window to bring forward of the running application `bundle` (named either way): its frontmost
// window on screen, else its frontmost one off screen; none when the listing shows no window of it.
std::optional<WindowCatalogEntry> runningWindowOf(const WindowCatalogSnapshot& snapshot, const std::string& bundle) {
    const std::string id = withoutSuffix(bundle);
    const bool running = std::any_of(snapshot.apps.begin(), snapshot.apps.end(),
                                     [&](const RunningAppEntry& app) { return withoutSuffix(app.bundleID) == id; });
    if (!running) return std::nullopt;
    const WindowCatalogEntry* chosen = nullptr;
    for (const auto& window : snapshot.windows) {
        if (withoutSuffix(window.bundleID) != id) continue;
        if (window.availability != WindowAvailability::offscreen) return window;
        if (!chosen) chosen = &window;
    }
    return chosen ? std::optional(*chosen) : std::nullopt;
}

// The process of the application `bundle` (named either way) when the newest listing shows it running
// with no window listed; none when it is not running or shows a window.
std::optional<int32_t> windowlessInstance(const AppRequests::Listing& snapshot, const std::string& bundle) {
    const auto listing = snapshot ? snapshot() : std::nullopt;
    if (!listing) return std::nullopt;
    const std::string id = withoutSuffix(bundle);
    for (const auto& app : listing->apps)
        if (withoutSuffix(app.bundleID) == id) return app.hasWindows || app.pid <= 0 ? std::nullopt : std::optional(app.pid);
    return std::nullopt;
}

}  // namespace

std::variant<AppLaunchRequest, std::string> parseAppLaunch(const nlohmann::json& message, bool inputAllowed) {
    const auto bundle = message.find("bundle");
    if (bundle == message.end() || !bundle->is_string()) return std::string("bundle");
    const auto& text = bundle->get_ref<const std::string&>();
    if (text.empty() || text.size() > 255) return std::string("bundle");
    if (!inputAllowed) return std::string("control");
    const auto reveal = message.find("reveal");
    return AppLaunchRequest{text, reveal != message.end() && reveal->is_boolean() && reveal->get<bool>(), true};
}

nlohmann::ordered_json appCatalogMessage(const std::vector<AppCatalogEntry>& entries, int64_t revision,
                                         std::optional<int64_t> requestedRevision, const WindowCatalogSnapshot* snapshot,
                                         bool stills) {
    nlohmann::ordered_json message{{"type", "appCatalog"}, {"rev", revision}};
    if (requestedRevision && *requestedRevision == revision) {
        message["same"] = true;
        return message;
    }
    std::map<std::string, const RunningAppEntry*> running;
    std::map<std::string, int64_t> windows;
    if (snapshot) {
        for (const auto& app : snapshot->apps) running.emplace(withoutSuffix(app.bundleID), &app);
        for (const auto& window : snapshot->windows) ++windows[withoutSuffix(window.bundleID)];
    }
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    std::set<std::string> installed;
    for (const auto& entry : entries) {
        installed.insert(entry.id);
        if (apps.size() >= AppRequests::kMaxApps) continue;
        nlohmann::ordered_json app{{"bundle", entry.id}, {"name", firstGraphemes(entry.name, AppRequests::kMaxName)}};
        if (running.contains(entry.id)) app["running"] = true;
        if (const auto count = windows.find(entry.id); stills && count != windows.end()) app["windows"] = count->second;
        if (entry.fileManager) app["fileManager"] = true;
        apps.push_back(std::move(app));
    }
    if (snapshot)
        for (const auto& app : snapshot->apps) {
            const std::string id = withoutSuffix(app.bundleID);
            if (installed.contains(id) || apps.size() >= AppRequests::kMaxApps) continue;
            installed.insert(id);
            nlohmann::ordered_json object{{"bundle", id}, {"name", firstGraphemes(app.name, AppRequests::kMaxName)}, {"running", true}};
            if (stills) object["windows"] = windows.contains(id) ? windows.at(id) : 0;
            apps.push_back(std::move(object));
        }
    message["apps"] = std::move(apps);
    return message;
}

bool isOrdinaryWindow(const ListedWindow& window, int32_t pid) {
    return pid > 0 && window.processID == pid && window.kind == WindowKind::normal && !window.above && window.onScreen &&
           window.opacity > 0.01 && window.frame.width >= 40 && window.frame.height >= 30;
}

std::shared_ptr<AppRequests> AppRequests::make(bool stills, Services services, Send send, Serving serving,
                                               std::function<void()> refresh) {
    return std::shared_ptr<AppRequests>(
        new AppRequests(stills, std::move(services), std::move(send), std::move(serving), std::move(refresh)));
}

AppRequests::AppRequests(bool stills, Services services, Send send, Serving serving, std::function<void()> refresh)
    : stills_(stills), services_(std::move(services)), send_(std::move(send)), serving_(std::move(serving)), refresh_(std::move(refresh)) {}

void AppRequests::log(std::string_view kind, const std::string& line) {
    if (!services_.log) return;
    if (auto note = lines_.admit(kind, services_.queue->uptimeSeconds())) services_.log(line + *note);
}

std::optional<AppCatalogEntry> AppRequests::located(const std::string& bundle) {
    if (!services_.apps) return std::nullopt;
    const std::string id = withoutSuffix(bundle);
    auto found = services_.apps->locate(id);
    if (found.removed) log("appGone", "workspace: " + id + " is no longer where it was listed; removed from the app list");
    return std::move(found.entry);
}

void AppRequests::catalogRequest(const nlohmann::json& message, Listing snapshot) {
    if (!services_.apps) return;
    std::optional<int64_t> requested;
    if (const auto rev = message.find("rev"); rev != message.end() && rev->is_number_integer())
        requested = rev->is_number_unsigned() ? int64_t(std::min<uint64_t>(rev->get<uint64_t>(), INT64_MAX)) : rev->get<int64_t>();
    services_.apps->fetchEntries([weak = weak_from_this(), queue = services_.queue, requested,
                                  snapshot = std::move(snapshot)](const std::vector<AppCatalogEntry>& entries, int64_t revision) {
        queue->post([weak, entries, revision, requested, snapshot] {
            auto self = weak.lock();
            if (!self || (self->serving_ && !self->serving_()) || !self->send_) return;
            const auto listed = snapshot ? snapshot() : std::nullopt;
            self->send_(appCatalogMessage(entries, revision, requested, listed ? &*listed : nullptr, self->stills_));
        });
    });
}

void AppRequests::launchRequest(const nlohmann::json& message, bool inputAllowed, std::function<bool()> hasControl, Listing snapshot) {
    auto parsed = parseAppLaunch(message, inputAllowed);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        log("appLaunchRefused", "workspace: appLaunch refused (" + *reason + ")");
        return;
    }
    const auto& request = std::get<AppLaunchRequest>(parsed);
    log("appLaunch", "workspace: appLaunch " + request.bundle + " opening" + (request.reveal ? " brought forward (Show a Window on Mac)" : ""));
    launch(request, hasControl, snapshot);
}

void AppRequests::launchForWorkspace(const std::string& bundle, std::function<bool()> hasControl, Listing snapshot) {
    if (bundle.empty()) return;
    log("launch", "workspace: launch " + bundle + " opening for the workspace");
    launch({bundle, false, false}, hasControl, snapshot);
}

void AppRequests::launch(const AppLaunchRequest& request, const std::function<bool()>& hasControl, const Listing& snapshot) {
    const std::string& bundle = request.bundle;
    const bool answered = request.answered;
    if (hasControl && !hasControl()) {
        log("launch", "workspace: launch " + bundle + " not opened: control ended");
        return finishLaunch(bundle, {false, std::nullopt}, answered);
    }
    // A running application the index does not list is never started from what its process names: its
    // window is brought forward instead.
    const bool listed = located(bundle).has_value();
    if (!listed && bringRunningForward(bundle, hasControl, snapshot, answered, false)) return;
    // A listed application that shows a window already is not started again through its entry (that
    // would open a second process, window or tab): it is brought forward when the device asks to see it,
    // and otherwise left as it is. One running without a window is started, which may only wake it.
    if (listed) {
        const auto listing = snapshot ? snapshot() : std::nullopt;
        if (listing && runningWindowOf(*listing, bundle)) {
            if (request.reveal && bringRunningForward(bundle, hasControl, snapshot, answered, true)) return;
            log("launch", "workspace: launch " + bundle + " runs already: not started again");
            return finishLaunch(bundle, {true, std::nullopt}, answered);
        }
    }
    Result<int32_t> started = listed ? services_.apps->launch(withoutSuffix(bundle)) : failure("not listed", ENOENT);
    if (!started.ok()) {
        if (started.error().code == ENOENT) log("launch", "workspace: launch " + bundle + " not opened: no copy of it is available");
        else log("launch", "workspace: launch " + bundle + " failed " + started.error().message);
        return finishLaunch(bundle, {false, std::nullopt}, answered);
    }
    // Only an application that ran already without a window is looked at again: the launch may have done
    // no more than wake it. A window of one that was not running is left to the device, which waits for it
    // in the catalogs however long the application takes to show it. Nobody waits for the window check of
    // the workspace's own launch.
    const auto windowless = request.reveal || !answered || !services_.list ? std::nullopt : windowlessInstance(snapshot, bundle);
    if (!windowless) return finishLaunch(bundle, {true, std::nullopt}, answered);
    // Its window may come from the process just started or from the one it handed the launch to.
    const int32_t pid = *started, running = *windowless;
    services_.queue->schedule(kWindowCheckDelay, [weak = weak_from_this(), bundle, pid, running] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.list([weak, bundle, pid, running, queue = self->services_.queue](Result<ShareableContentSnapshot> content) {
            bool shown = false;
            if (content.ok())
                for (const auto& window : content->windows) shown = shown || isOrdinaryWindow(window, pid) || isOrdinaryWindow(window, running);
            queue->post([weak, bundle, shown] {
                if (auto self = weak.lock()) self->finishLaunch(bundle, {true, shown}, true);
            });
        });
    });
}

bool AppRequests::bringRunningForward(const std::string& bundle, const std::function<bool()>& hasControl, const Listing& snapshot,
                                      bool answered, bool listed) {
    const auto listing = snapshot ? snapshot() : std::nullopt;
    const auto window = listing ? runningWindowOf(*listing, bundle) : std::nullopt;
    if (!window || !services_.bringForward) return false;
    log("launch", "workspace: launch " + bundle + (listed ? " runs already" : " runs unlisted") + ": window " +
                      std::to_string(window->windowID) + " brought forward");
    services_.bringForward(*window, hasControl, [weak = weak_from_this(), queue = services_.queue, bundle, answered] {
        queue->post([weak, bundle, answered] {
            if (auto self = weak.lock()) self->finishLaunch(bundle, {true, std::nullopt}, answered);
        });
    });
    return true;
}

void AppRequests::finishLaunch(const std::string& bundle, AppLaunchOutcome outcome, bool answered) {
    if (serving_ && !serving_()) return;
    log("appLaunchResult", "workspace: appLaunch " + bundle + " ok=" + (outcome.ok ? "true" : "false") +
        " window=" + (outcome.window ? (*outcome.window ? "true" : "false") : "-"));
    if (!answered) return;
    nlohmann::ordered_json result{{"type", "appLaunchResult"}, {"bundle", bundle}, {"ok", outcome.ok}};
    if (outcome.window) result["window"] = *outcome.window;
    if (send_) send_(result);
    services_.queue->schedule(kRefreshDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->refresh_) self->refresh_();
    });
}

void AppRequests::iconRequest(const nlohmann::json& message, std::function<bool()> hasControl, Listing snapshot) {
    const auto asked = message.find("icons");
    if (asked == message.end() || !asked->is_array() || !services_.apps || !services_.drawIcons) return;
    std::vector<std::string> bundles;
    for (const auto& value : *asked) bundles.push_back(value.is_string() ? value.get<std::string>() : std::string());
    const auto chosen = icons_.plan(bundles, services_.queue->uptimeSeconds());
    const auto listing = snapshot ? snapshot() : std::nullopt;
    // Each application's icon, in the order asked: drawn by its window already, or a name to draw.
    struct Found {
        std::string bundle;
        std::optional<std::vector<uint8_t>> png;
        size_t name = 0;  // into `names` when there is no picture yet
    };
    std::vector<Found> found;
    std::vector<std::string> names;
    for (const auto& bundle : chosen) {
        if (hasControl && !hasControl()) break;
        const auto entry = located(bundle);
        if (entry && !entry->icon.empty()) {
            found.push_back({bundle, std::nullopt, names.size()});
            names.push_back(entry->icon);
            continue;
        }
        const auto window = listing ? runningWindowOf(*listing, bundle) : std::nullopt;
        if (!window) {
            icons_.markUnavailable(bundle);
            continue;
        }
        if (auto own = services_.windowIcon ? services_.windowIcon(window->windowID) : std::nullopt) {
            found.push_back({bundle, std::move(own), 0});
            continue;
        }
        // A window without a picture of its own goes by its class, which themes name in lower case.
        std::string name = withoutSuffix(bundle);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        found.push_back({bundle, std::nullopt, names.size()});
        names.push_back(std::move(name));
    }
    if (found.empty()) return;
    const auto drawn = names.empty() ? std::vector<std::optional<std::vector<uint8_t>>>{} : services_.drawIcons(names);
    for (Found& icon : found) {
        if (!icon.png && icon.name < drawn.size()) icon.png = drawn[icon.name];
        if (!icon.png) {
            icons_.markUnavailable(icon.bundle);
            continue;
        }
        if ((hasControl && !hasControl()) || (serving_ && !serving_())) return;
        icons_.markSent(icon.bundle);
        nlohmann::ordered_json answer{{"type", "appIcon"}, {"bundle", icon.bundle}};
        answer["png"] = base64Encode(*icon.png);
        if (send_) send_(answer);
    }
}

}  // namespace velkora
