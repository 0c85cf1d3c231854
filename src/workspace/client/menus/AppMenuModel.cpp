#include "workspace/client/menus/AppMenuModel.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "workspace/client/text/LocalizedText.h"

namespace velkora {
namespace {

constexpr const char* kBarShownKey = "workspace.menuBar";
constexpr auto kStaleRetryDelay = std::chrono::milliseconds(400);
constexpr auto kFailedShown = std::chrono::milliseconds(2500);

}  // namespace

AppMenuModel::AppMenuModel(Scheduler& main) : main_(main), self_(std::make_shared<AppMenuModel*>(this)) {}

AppMenuModel::~AppMenuModel() {
    *self_ = nullptr;
    if (failedClear_) failedClear_->cancel();
    if (staleRetry_) staleRetry_->cancel();
}

void AppMenuModel::setDefaults(UserDefaults* defaults) {
    defaults_ = defaults;
    barShown_ = defaults_ ? defaults_->boolean(kBarShownKey, true) : true;
    announce();
}

void AppMenuModel::setAvailable(bool available) {
    if (available_ == available) return;
    available_ = available;
    if (!available_) reset();
    announce();
}

void AppMenuModel::setBarShown(bool shown) {
    barShown_ = shown;
    if (defaults_) defaults_->setBool(kBarShownKey, shown);
    announce();
}

int64_t AppMenuModel::nextRequest() {
    req_ = req_ >= kMaxRequestNumber ? 1 : req_ + 1;
    return req_;
}

void AppMenuModel::sendRequest(const std::vector<int64_t>& path, int64_t req) {
    if (!tile_ || !send) return;
    nlohmann::ordered_json message{{"type", "menuRequest"}, {"tile", *tile_}, {"path", path}, {"req", req}};
    send(message);  // a request that did not go stays loading until a new one replaces it
}

void AppMenuModel::requestMenu(std::optional<std::string> tile, const std::string& bundle,
                               std::optional<std::string> app, bool wanted) {
    expectedApp_ = app && !app->empty() ? app : std::nullopt;
    if (tile && wanted && available_ && !bundle.empty()) {
        if (tile_ == tile && bundle_ == bundle) return;
        tile_ = std::move(tile);
        bundle_ = bundle;
        staleRetries_ = 0;
        // Named as this side knows it until the other computer's answer names it.
        app_ = expectedApp_.value_or("");
        top_.clear();
        topError_.reset();
        open_.clear();
        topReq_ = nextRequest();
        sendRequest({}, *topReq_);
        announce();
        return;
    }
    if (tile_) reset();
}

void AppMenuModel::reset() {
    tile_.reset();
    bundle_.reset();
    topError_.reset();
    topReq_.reset();
    levelReq_.reset();
    app_.clear();
    top_.clear();
    open_.clear();
    announce();
}

void AppMenuModel::refreshTopMenu() {
    if (!tile_) return;
    topReq_ = nextRequest();
    sendRequest({}, *topReq_);
}

void AppMenuModel::openTopMenu(const AppMenuEntry& entry) {
    if (!tile_ || entry.separator) return;
    if (!open_.empty() && open_.front().path == std::vector<int64_t>{entry.index}) {
        open_.clear();
        levelReq_.reset();
        return announce();
    }
    open_.clear();
    openLevel({entry.index}, {entry.title}, entry.title);
}

void AppMenuModel::openLevel(std::vector<int64_t> path, std::vector<std::string> titles, std::string title) {
    if (!tile_) return;
    open_.push_back(Level{path, std::move(titles), std::move(title), {}, true, std::nullopt});
    levelReq_ = nextRequest();
    sendRequest(path, *levelReq_);
    announce();
}

void AppMenuModel::openSubmenu(const AppMenuEntry& entry) {
    if (open_.empty() || !entry.enabled || !entry.hasSubmenu) return;
    const Level& deepest = open_.back();
    auto path = deepest.path;
    auto titles = deepest.titles;
    path.push_back(entry.index);
    titles.push_back(entry.title);
    openLevel(std::move(path), std::move(titles), entry.title);
}

void AppMenuModel::closeLevel() {
    if (open_.size() < 2) open_.clear();
    else open_.pop_back();
    levelReq_.reset();
    announce();
}

void AppMenuModel::pressItem(const AppMenuEntry& entry) {
    if (!tile_ || open_.empty() || !entry.enabled || entry.separator || entry.hasSubmenu) return;
    auto path = open_.back().path;
    auto titles = open_.back().titles;
    path.push_back(entry.index);
    titles.push_back(entry.title);
    const int64_t req = nextRequest();
    if (send)
        send(nlohmann::ordered_json{
            {"type", "menuPress"}, {"tile", *tile_}, {"path", path}, {"titles", titles}, {"req", req}});
    open_.clear();
    levelReq_.reset();
    announce();
}

void AppMenuModel::handleReply(const AppMenuReply& reply) {
    if (reply.tile && (!tile_ || *reply.tile != *tile_)) return;
    if (!reply.path.empty()) {
        if (reply.req != levelReq_) return;
        for (auto level = open_.rbegin(); level != open_.rend(); ++level) {
            if (level->path != reply.path) continue;
            level->loading = false;
            if (reply.ok) {
                level->items = reply.items;
                level->error.reset();
            } else {
                level->error = reply.error.value_or("unavailable");
            }
            return announce();
        }
        return;
    }
    if (reply.req && (!topReq_ || *topReq_ != *reply.req)) return;
    if (!reply.ok) {
        top_.clear();
        topError_ = reply.error.value_or("unavailable");
        return announce();
    }
    // Right after a switch of app the sender may still answer for the one before: ask again.
    if (expectedApp_ && !reply.app.empty() && foldedForSearch(*expectedApp_) != foldedForSearch(reply.app) &&
        staleRetries_ < kStaleRetries) {
        ++staleRetries_;
        if (staleRetry_) staleRetry_->cancel();
        staleRetry_ = main_.schedule(kStaleRetryDelay, [self = self_] {
            if (*self) (*self)->refreshTopMenu();
        });
        return;
    }
    app_ = reply.app;
    top_ = reply.items;
    topError_.reset();
    announce();
}

void AppMenuModel::handlePressResult(bool ok, const std::optional<std::string>& error) {
    if (ok) return;
    failed_ = error.value_or("changed");
    if (failedClear_) failedClear_->cancel();
    failedClear_ = main_.schedule(kFailedShown, [self = self_] {
        if (!*self) return;
        (*self)->failed_.reset();
        (*self)->announce();
    });
    announce();
    refreshTopMenu();
}

void AppMenuModel::announce() {
    if (changed) changed();
}

}  // namespace velkora
