#include "workspace/catalog/WindowCatalogService.h"

#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalogMessage.h"

namespace velkora {

std::shared_ptr<WindowCatalogService> WindowCatalogService::make(std::string hostID, bool stills, Services services) {
    return std::shared_ptr<WindowCatalogService>(new WindowCatalogService(std::move(hostID), stills, std::move(services)));
}

WindowCatalogService::WindowCatalogService(std::string hostID, bool stills, Services services)
    : hostID_(std::move(hostID)), stills_(stills), services_(std::move(services)) {}

WindowCatalogService::~WindowCatalogService() = default;

void WindowCatalogService::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void WindowCatalogService::setActive(bool on) {
    services_.queue->post([weak = weak_from_this(), on] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        self->active_ = on;
    });
}

void WindowCatalogService::stop() {
    services_.queue->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        self->stopped_ = true;
        self->active_ = false;
        self->sendMessage = nullptr;
        self->onSnapshot = nullptr;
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

void WindowCatalogService::handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent) {
    services_.queue->post([weak = weak_from_this(), request, stillCurrent = std::move(stillCurrent)] {
        auto self = weak.lock();
        if (!self || !self->active_ || self->stopped_) return;
        if (stillCurrent && !stillCurrent()) return;
        auto type = request.find("type");
        if (type == request.end() || !type->is_string()) return;
        if (type->get<std::string>() != "windowCatalogRequest") return;
        const double at = self->now();
        if (at - self->lastCatalogRequestAt_ < kCatalogRequestSpacing) return;
        self->lastCatalogRequestAt_ = at;
        self->startListing(true);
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
    if (!services_.list) return finishListing(std::nullopt, sendCatalog);
    services_.list([weak = weak_from_this(), ledger = ledger_, apps = services_.apps, ownPid = services_.ownPid,
                    queue = services_.queue, sendCatalog](Result<ShareableContentSnapshot> content) mutable {
        std::optional<WindowListing> result;
        if (content.ok() && apps) result = listWindows(*content, std::move(ledger), *apps, ownPid, queue->uptimeSeconds());
        queue->post([weak, result = std::move(result), sendCatalog]() mutable {
            if (auto self = weak.lock()) self->finishListing(std::move(result), sendCatalog);
        });
    });
}

void WindowCatalogService::finishListing(std::optional<WindowListing> result, bool sendCatalog) {
    refreshInFlight_ = false;
    if (slowRefreshLogged_) {
        slowRefreshLogged_ = false;
        log("workspace: window listing finished after " + std::to_string(int64_t(now() - refreshStartedAt_)) + " s");
    }
    if (refreshQueuedCatalog_) scheduleRefresh(*std::exchange(refreshQueuedCatalog_, std::nullopt));
    if (!result) {
        log("workspace: window listing failed (Screen Recording permission or ScreenCaptureKit)");
        if (sendCatalog && active_ && sendMessage) sendMessage(unavailableWindowCatalog());
        return;
    }
    ledger_ = std::move(result->ledger);
    snapshot_ = std::move(result->snapshot);
    if (onSnapshot) onSnapshot(*snapshot_);
    if (sendCatalog && active_) sendWindowCatalog(*snapshot_);
}

void WindowCatalogService::sendWindowCatalog(const WindowCatalogSnapshot& snapshot) {
    if (sendMessage) sendMessage(windowCatalogMessage(snapshot, stills_, hostID_, displays_));
    log("workspace: catalog sent enumerated=" + std::to_string(snapshot.windows.size()) +
        " displays=" + std::to_string(displays_.size()) + " apps=" + std::to_string(snapshot.apps.size()));
}

}  // namespace velkora
