#include "workspace/client/pictures/WorkspacePictures.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "workspace/client/messages/WorkspaceRequest.h"

namespace velkora {

namespace {

constexpr size_t kMostDisplays = WorkspaceCatalogMessage::kMaxDisplays;

bool isListed(uint32_t displayID, const std::vector<CatalogDisplayItem>& listed) {
    const auto end = listed.begin() + std::ptrdiff_t(std::min(listed.size(), kMostDisplays));
    return std::any_of(listed.begin(), end, [&](const CatalogDisplayItem& display) { return display.id == displayID; });
}

}  // namespace

WorkspacePictures::WorkspacePictures(Scheduler& main) : main_(main) {}

WorkspacePictures::~WorkspacePictures() {
    if (iconRetry_) iconRetry_->cancel();
}

double WorkspacePictures::now() const {
    if (wallClock) return wallClock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool WorkspacePictures::sendRequest(const std::vector<uint32_t>& ids, int max, const std::vector<std::string>& icons,
                                    const std::vector<uint32_t>& displays) {
    return send && send(makeWindowThumbnailRequest({ids, max, icons, displays, std::nullopt}));
}

void WorkspacePictures::requestThumbnails(const WorkspaceCatalogMessage& catalog, const Panels& panels) {
    if (!panels.any()) return;
    std::vector<uint32_t> candidates;
    std::vector<std::string> bundles;
    for (const auto& window : catalog.windows) {
        candidates.push_back(window.id);
        bundles.push_back(window.bundleID);
    }
    for (const auto& app : catalog.apps) bundles.push_back(app.bundleID);
    const auto ids = planner_.idsToRequest(candidates, now());
    const auto held = [this](const std::string& bundle) { return hasIcon(bundle); };
    const auto icons = iconPlanner_.bundlesToRequest(bundles, held, now());
    std::vector<uint32_t> displays;
    if (panels.stagePeek || panels.overview || panels.displayOverview)
        for (const auto& display : catalog.displays) {
            if (displays.size() >= kMostDisplays) break;
            // This program's own virtual displays show what the receiver already has.
            if (display.overview && (display.overview->isOwn || display.overview->isDrox)) continue;
            displays.push_back(display.id);
        }
    if (ids.empty() && icons.empty() && displays.empty()) return;
    const int max = panels.stagePeek || panels.displayOverview ? kLargeStill : kSmallStill;
    // Unsent stills stay asked for and come up again 2.5 s later; unsent icon asks do not count.
    if (!sendRequest(ids, max, icons, displays)) iconPlanner_.decrementAttempts(icons);
    scheduleIconRetry();
}

void WorkspacePictures::requestTuckedFloatStills(const WorkspaceCatalogMessage& catalog, const std::vector<uint32_t>& tucked) {
    const double at = now();
    std::vector<uint32_t> ids;
    for (uint32_t window : tucked) {
        if (!isSenderWindowID(window) || thumbnails_.contains(window)) continue;
        if (std::none_of(catalog.windows.begin(), catalog.windows.end(), [&](const auto& w) { return w.id == window; }))
            continue;
        if (auto asked = tuckedStillAskedAt_.find(window); asked != tuckedStillAskedAt_.end() && at - asked->second <= 5)
            continue;
        ids.push_back(window);
    }
    if (ids.empty()) return;
    for (uint32_t window : ids) tuckedStillAskedAt_[window] = at;
    sendRequest(ids, kLargeStill, {}, {});
}

void WorkspacePictures::requestIcons(const std::vector<std::string>& bundles) {
    const auto icons = iconPlanner_.bundlesToRequest(bundles, [this](const std::string& b) { return hasIcon(b); }, now());
    if (icons.empty()) return;
    if (!sendRequest({}, kSmallStill, icons, {})) iconPlanner_.decrementAttempts(icons);
    scheduleIconRetry();
}

void WorkspacePictures::scheduleIconRetry() {
    if (iconRetry_) return;
    const auto due = iconPlanner_.nextRetryAt([this](const std::string& b) { return hasIcon(b); });
    if (!due) return;
    iconRetry_ = main_.schedule(fromSeconds(std::max(kLeastRetryDelay, *due - now())),
                                [weak = std::weak_ptr<WorkspacePictures*>(self_)] {
                                    if (auto self = weak.lock()) (*self)->retryIcons();
                                });
}

void WorkspacePictures::retryIcons() {
    iconRetry_.reset();
    requestIcons(iconPlanner_.pendingBundles([this](const std::string& b) { return hasIcon(b); }));
    scheduleIconRetry();
}

void WorkspacePictures::applyThumbnail(uint32_t windowID, const std::optional<std::vector<uint8_t>>& data, bool stale) {
    const double at = now();
    SharedPicture picture = data ? decodeThumbnailImage(*data, kStillLimit) : nullptr;
    if (!picture) {
        planner_.noteFailed(windowID, at);
        // A picture already held is still the best there is.
        if (!thumbnails_.contains(windowID)) unavailableThumbnails_.insert(windowID);
        return;
    }
    planner_.noteReceived(windowID, at);
    thumbAge_[windowID] = at;
    thumbnails_[windowID] = std::move(picture);
    unavailableThumbnails_.erase(windowID);
    if (stale) staleThumbnails_.insert(windowID);
    else staleThumbnails_.erase(windowID);
    if (thumbnails_.size() <= kMostThumbnails) return;
    // The oldest still that the picker does not show first makes room.
    auto oldest = thumbAge_.end();
    for (auto it = thumbAge_.begin(); it != thumbAge_.end(); ++it) {
        if (std::find(thumbnailPriority_.begin(), thumbnailPriority_.end(), it->first) != thumbnailPriority_.end()) continue;
        if (oldest == thumbAge_.end() || it->second < oldest->second) oldest = it;
    }
    if (oldest == thumbAge_.end()) return;
    const uint32_t evicted = oldest->first;
    thumbAge_.erase(oldest);
    thumbnails_.erase(evicted);
    staleThumbnails_.erase(evicted);
    planner_.forget(evicted);
}

void WorkspacePictures::applyIcon(const std::string& bundleID, const std::vector<uint8_t>& data,
                                  const std::set<std::string>& shown) {
    SharedPicture picture = decodeThumbnailImage(data, kIconLimit);
    // The ask stays and is retried.
    if (!picture) return;
    iconPlanner_.asked.erase(bundleID);
    if (!icons_.contains(bundleID) && icons_.size() >= kMostIcons) {
        auto victim = std::find_if(iconArrival_.begin(), iconArrival_.end(),
                                   [&](const std::string& bundle) { return !shown.contains(bundle); });
        // Every icon held belongs to a window on screen: the new one is not kept.
        if (victim == iconArrival_.end()) return;
        const std::string dropped = *victim;
        icons_.erase(dropped);
        std::erase(iconArrival_, dropped);
    }
    icons_[bundleID] = std::move(picture);
    std::erase(iconArrival_, bundleID);
    iconArrival_.push_back(bundleID);
}

void WorkspacePictures::applyDisplayThumbnail(uint32_t displayID, const std::vector<uint8_t>& data,
                                              const std::vector<CatalogDisplayItem>& listed) {
    if (!isListed(displayID, listed)) return;
    if (SharedPicture picture = decodeThumbnailImage(data, kStillLimit)) displayThumbnails_[displayID] = std::move(picture);
}

void WorkspacePictures::keepDisplayStillsOf(const std::vector<CatalogDisplayItem>& listed) {
    std::erase_if(displayThumbnails_, [&](const auto& entry) { return !isListed(entry.first, listed); });
}

void WorkspacePictures::resetIconPlanner() { iconPlanner_ = {}; }

void WorkspacePictures::endSession() {
    planner_ = {};
    iconPlanner_ = {};
    if (iconRetry_) iconRetry_->cancel();
    iconRetry_.reset();
}

void WorkspacePictures::forgetStills() {
    thumbnails_.clear();
    thumbAge_.clear();
    tuckedStillAskedAt_.clear();
    displayThumbnails_.clear();
    staleThumbnails_.clear();
    unavailableThumbnails_.clear();
    planner_ = {};
}

void WorkspacePictures::forgetSender() {
    forgetStills();
    icons_.clear();
    iconArrival_.clear();
    iconPlanner_ = {};
}

}  // namespace velkora
