/*
 * Turns a device's portal share into the window listing the rest of the program reads. A listing
 * first settles the share, which may wait for the owner, then asks the desktop's display source
 * for its monitors, and merges both into one snapshot in that source's callback. Everything that
 * can wait on the owner runs on the listing's serial queue with its own copies of the shared
 * pointers, so queued work does not depend on the listing still being there. Stopping is the
 * reverse path: the cancellation ends the wait, and letting go of the hold lets the share end.
 */
#include "platform/linux/portal/PortalWindowListing.h"

#include <cerrno>
#include <set>

#include "foundation/Executor.h"
#include "platform/capture/RefusedWindowListing.h"
#include "platform/linux/portal/PortalWindowShares.h"

namespace velkora {

namespace {

using platform::linux_bus::PortalStartError;

// The kinds with a meaning of their own are answered first; the other two leave the switch and are
// told apart by their flags. A cancelled wait is looked at before a timed out one, so it reports
// ECANCELED even if both are set.
Error shareFailure(const PortalStartError& error) {
    switch (error.kind) {
    case PortalStartError::Kind::windowsUnavailable:
        return Error{kWindowModeNeedsX11, ENOTSUP};
    case PortalStartError::Kind::refused:
        return Error{"the owner shared no windows: " + error.message, EPERM};
    case PortalStartError::Kind::virtualUnavailable:
    case PortalStartError::Kind::failed:
        break;
    }
    if (error.cancelled) return Error{error.message, ECANCELED};
    if (error.timedOut) return Error{error.message, ETIMEDOUT};
    return Error{error.message, EIO};
}

// Only the corner of `origin` is used; the size comes from the share. With a first display at
// 1920,0 a shared 800x600 window is listed as 1920,0 800x600.
ListedWindow listedSharedWindow(const PortalSharedWindow& shared, const PixelRect& origin) {
    ListedWindow window;
    window.windowID = shared.windowID;
    window.title = shared.title;
    // The application the grant names, else none: the window stands for one of its own.
    window.wmClass = shared.appID.empty() ? shared.title : shared.appID;
    window.frame = PixelRect{origin.x, origin.y, shared.width, shared.height};
    window.onScreen = true;
    return window;
}

}  // namespace

// The hold is taken from the members, as the parameters are already moved from by then. Members
// are set in the order the class declares them, so `hold_` has to stay declared after `shares_`
// and `deviceID_`. On destruction the same order releases the hold first, while `shares_` still
// keeps alive the object its release works on.
PortalWindowListing::PortalWindowListing(std::shared_ptr<PortalWindowShares> shares,
                                         std::shared_ptr<ShareableContentSource> displays, std::string deviceID,
                                         std::string deviceName)
    : shares_(std::move(shares)),
      displays_(std::move(displays)),
      deviceID_(std::move(deviceID)),
      deviceName_(std::move(deviceName)),
      cancellation_(std::make_shared<platform::linux_bus::PortalCancellation>()),
      queue_(std::make_shared<SerialQueue>("workspace.portal.windows")),
      hold_(shares_->hold(deviceID_)) {}

PortalWindowListing::~PortalWindowListing() { cancellation_->cancel(); }

void PortalWindowListing::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    queue_->post([shares = shares_, displays = displays_, deviceID = deviceID_, deviceName = deviceName_,
                  cancellation = cancellation_, done = std::move(done)]() mutable {
        auto shared = shares->share(deviceID, deviceName, cancellation);
        if (!shared) return done(unexpected(shareFailure(shared.error())));
        // The share is settled before the displays are listed, since `sharedDisplays` below
        // matches the monitors of a live share.
        displays->list([shares, deviceID, windows = std::move(shared->windows), stopped = std::move(shared->noLongerShared),
                        done = std::move(done)](Result<ShareableContentSnapshot> listed) {
            if (!listed) return done(std::move(listed));
            ShareableContentSnapshot snapshot = std::move(listed).value();
            // The displays are those whose monitor the owner shared with the device: its display and
            // overview tiles show nothing else.
            const std::set<uint32_t> seen = shares->sharedDisplays(deviceID, snapshot.displays);
            // Taken before the unshared displays are erased: the windows stay at the desktop's
            // first display even when the owner shared only the second one, or none.
            const PixelRect origin = snapshot.displays.empty() ? PixelRect{} : snapshot.displays.front().bounds;
            std::erase_if(snapshot.displays, [&](const MonitorDescription& display) { return !seen.contains(display.displayID); });
            std::erase_if(snapshot.displayDetails, [&](const auto& details) { return !seen.contains(details.first); });
            snapshot.windows.clear();
            snapshot.existing.emplace();
            // A listing stacks its windows bottom first, and the portal tells no stacking: the catalog,
            // front first, shows them in the portal's order.
            for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
                snapshot.windows.push_back(listedSharedWindow(*window, origin));
                snapshot.existing->emplace(window->windowID, 0);
            }
            // Stopped windows count as existing but are not among the listed windows, so they can
            // be told from windows that are gone.
            for (const PortalSharedWindow& window : stopped) {
                snapshot.noLongerShared.push_back(listedSharedWindow(window, origin));
                snapshot.existing->emplace(window.windowID, 0);
            }
            done(std::move(snapshot));
        });
    });
}

// Answers only whether the choice joined the share; the new windows themselves come with the next
// `list`. On the serial queue it runs after the listings posted before it.
void PortalWindowListing::shareMore(std::function<void(Result<void>)> done) {
    queue_->post([shares = shares_, deviceID = deviceID_, deviceName = deviceName_, cancellation = cancellation_,
                  done = std::move(done)] {
        auto shared = shares->shareMore(deviceID, deviceName, cancellation);
        if (!shared) return done(unexpected(shareFailure(shared.error())));
        done(Result<void>{});
    });
}

void PortalWindowListing::watch(std::function<void()> onReconfigured) { displays_->watch(std::move(onReconfigured)); }

// The wait is cancelled before the hold goes, so a question still open to the owner is cut short
// first. A second call finds the hold already empty and releases nothing twice.
void PortalWindowListing::stop() {
    cancellation_->cancel();
    hold_.reset();
    displays_->stop();
}

}  // namespace velkora
