/*
 * Restarts a session's capture by handing each kind of restart to the component that performs it,
 * and turns their answers into the Status or Listing the caller expects. Display restarts and
 * listings draw on the one shared content listing, Mirror goes through the shared Mirror start,
 * and the window carrier goes through the reach set by attach. Work that can't go on because its
 * session is missing or not ready ends with ECANCELED.
 */
#include "app/DeviceCaptureRestarts.h"

#include <cerrno>

#include "displays/virtual/VirtualDisplay.h"
#include "foundation/Log.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/capture/DisplayListingWait.h"

namespace velkora {

void DeviceCaptureRestarts::waitForDisplayListed(ListingWait wait, Done done) {
    DisplayListingWait::Request request;
    request.displayID = wait.displayID;
    // Left unset when the caller names no size, so the request then carries only the display's ID.
    if (wait.expectedPixels) request.expectedSize = std::pair<double, double>(wait.expectedPixels->first, wait.expectedPixels->second);
    request.limit = wait.limit;
    request.abandoned = std::move(wait.abandoned);
    DisplayListingWait::Reports reports;
    reports.log = [](std::string_view line) { log(line); };
    reports.describe = DisplayListingWait::readingFrom(displays_.get());
    DisplayListingWait::start(content_->fetch(), *waits_, std::move(request), std::move(reports),
                              [done = std::move(done)](Result<MonitorDescription> listed) {
        // The caller learns only that the display is listed; the monitor description is dropped.
        if (listed.ok()) return done(Status{});
        done(unexpected(listed.error()));
    });
}

void DeviceCaptureRestarts::startDisplayCapture(CaptureStartHost& host, uint32_t displayID, int pixelsWide,
                                                int pixelsHigh, std::optional<uint64_t> expectedGeneration, Done done) {
    captureStart::startDisplay(host, defaults_, displayID, pixelsWide, pixelsHigh, expectedGeneration, {},
                               std::move(done));
}

void DeviceCaptureRestarts::listDisplays(std::function<void(Listing)> done) {
    using Fetch = ShareableContent::Fetch;
    // A listing up to two seconds old will do, and the wait for one ends after 30 seconds. The
    // callback holds the registry and `done` but not this object, so it doesn't depend on this
    // object's lifetime.
    content_->fetch().value(Fetch::Freshness::maxAge(std::chrono::seconds(2)), std::chrono::seconds(30),
                            [registry = registry_, done = std::move(done)](Fetch::Outcome outcome) {
        // Three kinds of failure are told apart: a real error passes through unchanged, a timeout
        // becomes ETIMEDOUT, and what remains counts as cancelled.
        if (!outcome.ok()) {
            if (const auto* error = std::get_if<Error>(&outcome.error())) return done(unexpected(*error));
            if (std::holds_alternative<CoalescingFetchTimedOut>(outcome.error()))
                return done(unexpected(Error{"the display listing did not answer within 30 s", ETIMEDOUT}));
            return done(unexpected(Error{"cancelled: the display listing was cancelled", ECANCELED}));
        }
        std::vector<ListedDisplay> listed;
        for (const auto& monitor : outcome.value().value.displays) {
            ListedDisplay display{monitor, std::nullopt, false};
            // A uuid and the programDisplay mark go only to displays the registry knows. Without a
            // registry every monitor is listed as a foreign one.
            if (registry)
                if (auto identity = registry->identityOf(monitor.displayID)) {
                    display.uuid = virtualDisplayUUID(*identity);
                    display.programDisplay = true;
                }
            listed.push_back(std::move(display));
        }
        done(std::move(listed));
    });
}

void DeviceCaptureRestarts::restartMirror(CaptureStartHost& host, std::optional<uint32_t> preferred, Done done) {
    // The display shown before stays while it is listed.
    if (preferred) return mirror_->reattach(host.reach(), queue_, *preferred, std::move(done));
    // Without one the Mirror start chooses again: the stored choice while it is listed, else the main one.
    auto generation = host.readyGeneration();
    // Only this path needs the ready generation, because it begins a new start; the reattach above
    // is called without one.
    if (!generation) return done(unexpected(Error{"cancelled: the session is not ready", ECANCELED}));
    mirror_->start(host.reach(), queue_, *generation, std::move(done));
}

void DeviceCaptureRestarts::reattachWindowCarrier(CaptureStartHost&, Done done) {
    // Tests whether a reach was ever attached; the reach itself is handed on uncalled.
    if (!windowSession_) return done(unexpected(Error{"cancelled: the sender session is gone", ECANCELED}));
    WindowModeStart::reattachCarrier(windowSession_, queue_, window_, std::move(done));
}

}  // namespace velkora
