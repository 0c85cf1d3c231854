#include "sender/capture/ShieldCaptureFilter.h"

#include <algorithm>
#include <set>

#include "sender/capture/CaptureExclusions.h"

namespace velkora {

using Fetch = ShareableContent::Fetch;

std::vector<uint32_t> ShieldCaptureFilter::excludedFrom(const ShareableContentSnapshot& listing) const {
    const auto record = exclusions_->read();
    std::vector<ShareableWindow> windows;
    for (const auto& window : listing.windows)
        windows.push_back(ShareableWindow{window.windowID, window.wmInstance, window.wmClass});
    const std::set<uint32_t> ids(record.windowIDs.begin(), record.windowIDs.end());
    std::vector<uint32_t> excluded;
    for (const auto& window : windowsExcludedFromCapture(windows, ids, record.ownerCheckActive))
        excluded.push_back(window.windowID);
    // The listing names only the windows the window manager manages; the shield's override-redirect
    // covers are never among them, and the stream itself passes over ids of windows that are gone.
    for (uint32_t id : record.windowIDs)
        if (std::find(excluded.begin(), excluded.end(), id) == excluded.end()) excluded.push_back(id);
    return excluded;
}

void ShieldCaptureFilter::forStart(std::function<void(Result<std::vector<uint32_t>>, bool listed)> done) {
    const auto record = exclusions_->read();
    if (record.windowIDs.empty()) return done(std::vector<uint32_t>{}, false);
    const auto freshness = record.ownerCheckActive ? Fetch::Freshness::fresh() : Fetch::Freshness::maxAge(kStartListingAge);
    content_->fetch().value(freshness, kStartListingLimit, [self = shared_from_this(), done = std::move(done)](Fetch::Outcome listing) {
        if (!listing.ok()) return done(unexpected(ShareableContent::listingError(listing.error())), false);
        done(self->excludedFrom(listing.value().value), true);
    });
}

void ShieldCaptureFilter::forRunning(uint32_t displayID,
                                     std::function<void(std::optional<std::vector<uint32_t>>)> done) {
    content_->fetch().value(Fetch::Freshness::fresh(), kUpdateListingLimit,
                            [self = shared_from_this(), displayID, done = std::move(done)](Fetch::Outcome listing) {
        if (!listing.ok()) return done(std::nullopt);
        const auto& displays = listing.value().value.displays;
        const bool listed = std::any_of(displays.begin(), displays.end(),
                                        [displayID](const auto& display) { return display.displayID == displayID; });
        if (!listed) return done(std::nullopt);
        done(self->excludedFrom(listing.value().value));
    });
}

}  // namespace velkora
