#include "workspace/catalog/WindowCatalogService.h"

#include <algorithm>
#include <cerrno>

#include "foundation/text/Graphemes.h"
#include "foundation/text/TextTrim.h"
#include "foundation/WireJSON.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalogMessage.h"

namespace velkora {

std::shared_ptr<WindowCatalogService> WindowCatalogService::make(std::string hostID, bool stills, Services services) {
    auto service = std::shared_ptr<WindowCatalogService>(new WindowCatalogService(std::move(hostID), stills, std::move(services)));
    const Services& with = service->services_;
    service->pictures_ = WindowStills::make(
        stills, {with.queue, with.stills, with.list, with.ownPid, with.shieldWindows, with.ownerCheckInProgress, with.log},
        [weak = std::weak_ptr<WindowCatalogService>(service)](const nlohmann::ordered_json& message) {
            auto self = weak.lock();
            if (self && self->active_ && !self->stopped_ && self->sendMessage) self->sendMessage(message);
        });
    const std::weak_ptr<WindowCatalogService> weak = service;
    service->appRequests_ = AppRequests::make(
        stills, {with.queue, with.installedApps, with.list, with.log, with.drawIcons, with.bringForward, with.windowIcon},
        [weak](const nlohmann::ordered_json& message) {
            auto self = weak.lock();
            if (self && self->active_ && !self->stopped_ && self->sendMessage) self->sendMessage(message);
        },
        [weak] {
            auto self = weak.lock();
            return self && self->active_ && !self->stopped_;
        },
        [weak] {
            if (auto self = weak.lock()) self->scheduleRefresh(true);
        });
    return service;
}

WindowCatalogService::WindowCatalogService(std::string hostID, bool stills, Services services)
    : hostID_(std::move(hostID)), stills_(stills), services_(std::move(services)) {}

WindowCatalogService::~WindowCatalogService() = default;

AppRequests::Listing WindowCatalogService::newestListing() const {
    return [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->snapshot_ : std::nullopt;
    };
}

void WindowCatalogService::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

template <class Make>
void WindowCatalogService::logPaced(std::string_view kind, const Make& make) {
    lines_.log(kind, now(), [this](const std::string& line) { log(line); }, make);
}

void WindowCatalogService::setActive(bool on) {
    pictures_->setAuthority(on);
    services_.queue->post([weak = weak_from_this(), on] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        if (on && !self->active_) self->appRequests_->forgetIcons();
        self->active_ = on;
        if (!on) self->stopCursorWatch();
    });
}

void WindowCatalogService::launchForWorkspace(const std::string& bundle, std::function<bool()> hasControl) {
    services_.queue->post([weak = weak_from_this(), bundle, hasControl = std::move(hasControl)] {
        auto self = weak.lock();
        if (!self || self->stopped_ || !self->active_) return;
        self->appRequests_->launchForWorkspace(bundle, hasControl, self->newestListing());
    });
}

void WindowCatalogService::stop() {
    pictures_->setAuthority(false);
    services_.queue->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        self->stopped_ = true;
        self->pictures_->stop();
        self->active_ = false;
        self->stopCursorWatch();
        self->sendMessage = nullptr;
        self->setSnapshotListener(nullptr);
        if (self->services_.stopListing) self->services_.stopListing();
    });
}

void WindowCatalogService::scheduleRefresh(bool sendCatalog) {
    services_.queue->post([weak = weak_from_this(), sendCatalog] {
        if (auto self = weak.lock()) self->startListing(sendCatalog);
    });
}

void WindowCatalogService::displaysChanged() {
    services_.queue->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->active_ || self->stopped_ || self->displaysChangePending_) return;
        self->displaysChangePending_ = true;
        self->services_.queue->schedule(fromSeconds(kDisplayChangeDelay), [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->displaysChangePending_ = false;
            if (self->active_ && !self->stopped_) self->scheduleRefresh(true);
        });
    });
}

void WindowCatalogService::handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent, bool inputAllowed,
                                         std::function<bool()> hasControl) {
    services_.queue->post([weak = weak_from_this(), request, stillCurrent = std::move(stillCurrent), inputAllowed,
                           hasControl = std::move(hasControl)] {
        auto self = weak.lock();
        if (!self || !self->active_ || self->stopped_) return;
        if (stillCurrent && !stillCurrent()) return;
        auto found = request.find("type");
        if (found == request.end() || !found->is_string()) return;
        const std::string& type = found->get_ref<const std::string&>();
        if (type == "windowCatalogRequest") {
            const double at = self->now();
            if (at - self->lastCatalogRequestAt_ < kCatalogRequestSpacing) return;
            self->lastCatalogRequestAt_ = at;
            self->logPaced("catalogRequest", [] { return std::string("workspace: catalog request answered"); });
            self->startListing(true);
        } else if (type == "displayIdentify") {
            self->identifyDisplays();
        } else if (type == "cursorToDisplay") {
            self->moveCursorToDisplay(request, inputAllowed, hasControl);
        } else if (type == "windowThumbnailRequest") {
            // A peek's browser shows no stills, only icons, and those while the peek lasts.
            if (self->stills_) {
                const StillRequest still = StillRequest::read(request);
                if (!still.windowIDs.empty())
                    self->logPaced("stillsAsked", [&] {
                        std::string ids;
                        for (uint32_t id : still.windowIDs) ids += (ids.empty() ? "" : ",") + std::to_string(id);
                        return "workspace: stills asked windows=" + ids + " width=" + std::to_string(still.width);
                    });
                self->pictures_->handle(still);
            }
            self->appRequests_->iconRequest(request, self->stills_ ? std::function<bool()>{} : hasControl, self->newestListing());
        } else if (type == "appCatalogRequest") {
            self->appRequests_->catalogRequest(request, self->newestListing());
        } else if (type == "appLaunch") {
            self->appRequests_->launchRequest(request, inputAllowed, hasControl, self->newestListing());
        } else if (type == "windowClose") {
            self->closeWindow(request, inputAllowed, hasControl);
        } else if (type == "windowAction") {
            self->activateWindow(request, inputAllowed, hasControl);
        } else if (type == "windowShareRequest") {
            self->askForMoreWindows();
        } else if (type == "overviewCursorWatch") {
            auto on = request.find("on");
            if (on != request.end() && on->is_boolean()) self->watchOverviewCursor(on->get<bool>());
        }
    });
}

void WindowCatalogService::askForMoreWindows() {
    // A peek's catalog asks nothing of the owner.
    if (!services_.shareMore || !stills_ || sharingAsked_) return;
    sharingAsked_ = true;
    log("workspace: the device asks for more windows to be shared");
    services_.shareMore([weak = weak_from_this()](Result<void> answered) {
        auto self = weak.lock();
        if (!self) return;
        self->services_.queue->post([weak, error = answered ? std::optional<Error>{} : answered.error()] {
            auto self = weak.lock();
            if (!self || self->stopped_) return;
            self->sharingAsked_ = false;
            if (error) self->log("workspace: no more windows were shared: " + error->message);
            if (self->active_) self->startListing(true);
        });
    });
}

void WindowCatalogService::startListing(bool sendCatalog) {
    if (stopped_) return;
    if (refreshInFlight_) {
        refreshQueuedCatalog_ = sendCatalog || refreshQueuedCatalog_.value_or(false);
        const double elapsed = now() - refreshStartedAt_;
        if (elapsed > kSlowListing && !slowRefreshLogged_) {
            slowRefreshLogged_ = true;
            log("workspace: window listing still running after " + std::to_string(int64_t(elapsed)) + " s; newer listings wait");
        }
        return;
    }
    refreshInFlight_ = true;
    refreshStartedAt_ = now();
    if (!services_.list) return finishListing(std::nullopt, std::nullopt, sendCatalog);
    services_.list([weak = weak_from_this(), ledger = ledger_, apps = services_.apps, ownPid = services_.ownPid,
                    queue = services_.queue, log = services_.log, sendCatalog](Result<ShareableContentSnapshot> content) mutable {
        std::optional<WindowListing> result;
        std::optional<ShareableContentSnapshot> listed;
        std::optional<Error> failure;
        if (!content.ok()) failure = content.error();
        if (content.ok() && apps) {
            result = listWindows(*content, std::move(ledger), *apps, ownPid, queue->uptimeSeconds(), log);
            listed = std::move(*content);
        }
        queue->post([weak, result = std::move(result), listed = std::move(listed), sendCatalog, failure = std::move(failure)]() mutable {
            if (auto self = weak.lock()) self->finishListing(std::move(result), std::move(listed), sendCatalog, std::move(failure));
        });
    });
}

void WindowCatalogService::finishListing(std::optional<WindowListing> result, std::optional<ShareableContentSnapshot> content,
                                         bool sendCatalog, std::optional<Error> failure) {
    refreshInFlight_ = false;
    if (slowRefreshLogged_) {
        slowRefreshLogged_ = false;
        log("workspace: window listing finished after " + std::to_string(int64_t(now() - refreshStartedAt_)) + " s");
    }
    if (refreshQueuedCatalog_) scheduleRefresh(*std::exchange(refreshQueuedCatalog_, std::nullopt));
    // A peek's catalog shows no displays.
    if (content && stills_) {
        const auto program = services_.programDisplayIDs ? services_.programDisplayIDs() : std::set<uint32_t>{};
        const auto own = ownDisplayIDs ? ownDisplayIDs() : std::set<uint32_t>{};
        displays_ = makeDisplayEntries(*content, program, own);
        std::vector<ListedDisplay> listed;
        for (const auto& entry : displays_)
            listed.push_back({entry.displayID, entry.name,
                              {double(entry.frame.x), double(entry.frame.y), double(entry.frame.width), double(entry.frame.height)},
                              !entry.isOwn && !entry.isDrox && !entry.mirrorOf});
        listedDisplays_.set(std::move(listed));
        pictures_->setDisplays(displays_);
    }
    if (!result) {
        logPaced("listingFailed",
                 [&] { return "workspace: window listing failed" + (failure ? ": " + failure->message : std::string()); });
        const bool needsX11Session = failure && failure->code == ENOTSUP;
        if (sendCatalog && active_ && sendMessage) sendMessage(unavailableWindowCatalog(needsX11Session));
        return;
    }
    ledger_ = std::move(result->ledger);
    snapshot_ = std::move(result->snapshot);
    pictures_->setSnapshot(*snapshot_);
    notifySnapshot(*snapshot_);
    if (sendCatalog && active_) sendWindowCatalog(*snapshot_);
}

void WindowCatalogService::setLiveFrameSource(LiveFrameSource source) {
    services_.queue->post([weak = weak_from_this(), source = std::move(source)]() mutable {
        auto self = weak.lock();
        if (self && !self->stopped_) self->pictures_->setLiveFrames(std::move(source));
    });
}

std::vector<WindowBrowserService::ListedDisplay> WindowCatalogService::listedDisplays() const {
    return listedDisplays_.get();
}

void WindowCatalogService::sendWindowCatalog(const WindowCatalogSnapshot& snapshot) {
    std::vector<nlohmann::ordered_json> displays;
    for (const auto& entry : displays_) displays.push_back(displayWireObject(entry));
    if (sendMessage) sendMessage(windowCatalogMessage(snapshot, stills_, hostID_, displays, bool(services_.shareMore)));
    logPaced("catalogSent", [&] {
        return "workspace: catalog sent enumerated=" + std::to_string(snapshot.windows.size()) +
               " displays=" + std::to_string(displays_.size()) + " apps=" + std::to_string(snapshot.apps.size());
    });
}

const WindowCatalogEntry* WindowCatalogService::listedWindow(uint32_t window, const nlohmann::json& request) const {
    const auto generation = wire::readInteger(request, "gen");
    if (!generation || *generation < 0 || !snapshot_) return nullptr;
    const auto listed = std::find_if(snapshot_->windows.begin(), snapshot_->windows.end(),
                                     [&](const WindowCatalogEntry& entry) { return entry.windowID == window; });
    if (listed == snapshot_->windows.end() || listed->generation != uint64_t(*generation)) return nullptr;
    // The number may have gone to another window since the listing.
    const auto identity = ledger_.identity(window);
    if (!identity || identity->second != uint64_t(*generation)) return nullptr;
    return &*listed;
}

namespace {
std::optional<uint32_t> windowNumber(const nlohmann::json& request) {
    const auto window = wire::readInteger(request, "window");
    if (!window || *window < 0 || *window > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(*window);
}
}  // namespace

void WindowCatalogService::closeWindow(const nlohmann::json& request, bool inputAllowed, std::function<bool()> hasControl) {
    const auto window = windowNumber(request);
    if (!window) return;
    const auto req = wire::readInteger(request, "req");
    if (!inputAllowed) return sendWindowCloseResult(*window, req, WindowCloseResult::control);
    const WindowCatalogEntry* listed = listedWindow(*window, request);
    if (!listed) return sendWindowCloseResult(*window, req, WindowCloseResult::stale);
    logPaced("closeWindow", [&] { return "workspace: close window " + std::to_string(*window) + " requested"; });
    if (!services_.closeWindow) return sendWindowCloseResult(*window, req, WindowCloseResult::accessibility);
    services_.closeWindow(*listed, std::move(hasControl),
                          [weak = weak_from_this(), queue = services_.queue, window = *window, req](WindowCloseResult result) {
                              queue->post([weak, window, req, result] {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  self->logPaced("closeWindowResult", [&] {
                                      return "workspace: close window " + std::to_string(window) + ": " +
                                             std::string(rawValue(result));
                                  });
                                  self->sendWindowCloseResult(window, req, result);
                              });
                          });
}

void WindowCatalogService::sendWindowCloseResult(uint32_t window, std::optional<int64_t> req, WindowCloseResult result) {
    // A close that ends after the service stopped is told to nobody.
    if (stopped_) return;
    nlohmann::ordered_json message{{"type", "windowCloseResult"}, {"window", window}, {"result", rawValue(result)}};
    if (req) message["req"] = *req;
    if (sendMessage) sendMessage(message);
    // The device sees the window gone or still there, unless nothing was tried.
    if (result != WindowCloseResult::control && result != WindowCloseResult::accessibility) startListing(true);
}

void WindowCatalogService::activateWindow(const nlohmann::json& request, bool inputAllowed, std::function<bool()> hasControl) {
    if (!inputAllowed || wire::readString(request, "action") != "activate" || wire::readBoolean(request, "ifOffscreen") != true)
        return;
    const auto window = windowNumber(request);
    if (!window) return;
    const WindowCatalogEntry* listed = listedWindow(*window, request);
    if (!listed) return;
    // Only a peek brings a window on screen forward; the session's own tiles do that themselves.
    if (stills_ && listed->availability != WindowAvailability::offscreen) return;
    if (!services_.bringForward) return;
    services_.bringForward(*listed, std::move(hasControl), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduleRefresh(true);
    });
}

void WindowCatalogService::identifyDisplays() {
    if (!identifyLimit_.admit(now()) || displays_.empty()) return;
    std::map<uint32_t, DisplayIdentifyLabel> labels;
    for (size_t i = 0; i < std::min(displays_.size(), WindowCatalogLimits::kDisplays); ++i) {
        const std::string& name = displays_[i].name;
        const std::string trimmed = velkora::trimmed(name);
        const std::string number = std::to_string(i + 1);
        labels[displays_[i].displayID] = {trimmed.empty() ? number : number + "  " + firstGraphemes(trimmed, 60), displays_[i].frame};
    }
    log("workspace: identify displays (" + std::to_string(labels.size()) + ")");
    if (services_.showIdentifyLabels) services_.showIdentifyLabels(std::move(labels), kIdentifySeconds);
}

void WindowCatalogService::moveCursorToDisplay(const nlohmann::json& request, bool inputAllowed,
                                               const std::function<bool()>& hasControl) {
    if (!moveLimit_.admit(now())) return;
    std::map<DisplayID, DisplayRect> frames;
    for (size_t i = 0; i < std::min(displays_.size(), WindowCatalogLimits::kDisplays); ++i)
        frames.emplace(displays_[i].displayID, displays_[i].frame);
    auto parsed = parseCursorToDisplay(request, inputAllowed, frames);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
        logPaced("cursorToDisplay", [&] { return "workspace: cursorToDisplay refused (" + *reason + ")"; });
        return;
    }
    const auto& target = std::get<CursorToDisplay>(parsed);
    if (hasControl && !hasControl()) {
        logPaced("cursorToDisplay", [] { return std::string("workspace: cursorToDisplay refused (control, at move)"); });
        return;
    }
    // The monitor is read again at the move: it may have moved since it was listed.
    if (services_.pointer && services_.pointer->moveTo(target.display, target.point))
        logPaced("cursorToDisplay", [&] { return "workspace: cursorToDisplay " + std::to_string(target.display); });
    else
        logPaced("cursorToDisplay", [] { return std::string("workspace: cursorToDisplay refused (display moved)"); });
}

void WindowCatalogService::watchOverviewCursor(bool on) {
    if (!on) return stopCursorWatch();
    cursorThrottle_.startWatch(now());
    if (cursorTimer_ || !services_.pointer) return;
    // The first tick at once, then every 50 ms while the watch lasts.
    cursorTimer_ = services_.queue->schedule(Duration::zero(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->overviewCursorTick();
    });
}

void WindowCatalogService::overviewCursorTick() {
    const double at = now();
    if (!active_ || stopped_ || !cursorThrottle_.watchExpiresAt || at >= *cursorThrottle_.watchExpiresAt) return stopCursorWatch();
    std::vector<std::pair<DisplayID, DisplayRect>> frames;
    for (const auto& entry : displays_) frames.emplace_back(entry.displayID, entry.frame);
    const auto location = services_.pointer->location();
    const auto sample = location ? OverviewCursorSample::at(*location, frames) : std::nullopt;
    if (auto admitted = cursorThrottle_.next(sample, at); admitted && sendMessage)
        sendMessage(makeOverviewCursorMessage(admitted->display, admitted->x, admitted->y));
    cursorTimer_ = services_.queue->schedule(kCursorTick, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->overviewCursorTick();
    });
}

void WindowCatalogService::stopCursorWatch() {
    if (auto timer = std::exchange(cursorTimer_, nullptr)) timer->cancel();
    cursorThrottle_.reset();
}

}  // namespace velkora
