#include "sender/mirror/MirrorCaptureStart.h"

#include <algorithm>
#include <cerrno>

#include "displays/modes/MirrorSourceCandidate.h"
#include "sender/start/CaptureStartPreparation.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/capture/DisplayListingWait.h"
#include "sender/mirror/MirrorDisplayCandidate.h"
#include "sender/mirror/MirrorDisplayChoice.h"
#include "sender/capture/SenderStartErrors.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/start/StartTrace.h"

namespace velkora {

namespace {

using Fetch = ShareableContent::Fetch;

Error cancelled(std::string why) { return Error{"cancelled: " + why, ECANCELED}; }

// The listed displays with the main one first: the primary monitor, else the first listed.
std::vector<MonitorDescription> mainFirst(std::vector<MonitorDescription> displays) {
    auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
    if (primary != displays.end()) std::rotate(displays.begin(), primary, primary + 1);
    return displays;
}

// Runs `step` on the queue with the session, or ends the start with a cancellation when it is gone.
void onSession(const CaptureStartHost::Reach& session, Scheduler& queue, MirrorCaptureStart::Done done,
               std::function<void(CaptureStartHost&, MirrorCaptureStart::Done)> step) {
    queue.post([session, done = std::move(done), step = std::move(step)]() mutable {
        auto host = session();
        if (!host) return done(unexpected(cancelled("the sender session is gone")));
        step(*host, std::move(done));
    });
}

}  // namespace

MirrorCaptureStart::MirrorCaptureStart(ShareableContent& content, Scheduler& waits, const UserDefaults& defaults,
                                       std::optional<std::string> mirrorDisplayUUID, LogLine log)
    : content_(content), waits_(waits), defaults_(defaults), mirrorDisplayUUID_(std::move(mirrorDisplayUUID)),
      log_(std::move(log)) {}

void MirrorCaptureStart::start(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue, uint64_t generation,
                               Done done, std::optional<uint64_t> claim) {
    // `done` always ends on the session's queue.
    Done finish = [queue, done = std::move(done)](Status status) {
        if (queue->isCurrent()) return done(std::move(status));
        queue->post([done, status = std::move(status)] { done(status); });
    };
    // The listing wait reports to the session's start trace; the capture start finds it itself.
    auto host = session();
    std::shared_ptr<StartTrace> trace = host ? host->startTrace() : nullptr;
    host.reset();
    auto& fetch = content_.fetch();
    fetch.value(Fetch::Freshness::maxAge(std::chrono::seconds(1)), kListingLimit,
                [self = shared_from_this(), session, queue, generation, finish, trace, claim, &fetch](Fetch::Outcome listing) {
        if (!listing.ok()) return finish(unexpected(ShareableContent::listingError(listing.error())));
        std::vector<MirrorSourceCandidate> candidates;
        for (const auto& display : mainFirst(listing.value().value.displays))
            candidates.push_back(MirrorSourceCandidate{display.displayID, display.persistentID});
        auto source = chooseMirrorDisplay(self->mirrorDisplayUUID_, candidates, self->ownDisplays(), self->log_);
        if (!source.ok()) return finish(unexpected(source.error()));

        DisplayListingWait::Request request;
        request.displayID = *source;
        request.abandoned = [session, generation] {
            auto host = session();
            return !host || host->isStaleStart(generation);
        };
        DisplayListingWait::Reports reports;
        reports.log = self->log_;
        reports.status = [session](std::string text) { captureStart::postStatus(session, std::move(text)); };
        if (trace)
            reports.listed = [trace](uint32_t id, int answers) {
                trace->stage("displayListed", "id=" + std::to_string(id) + " answers=" + std::to_string(answers));
            };
        DisplayListingWait::start(fetch, self->waits_, std::move(request), std::move(reports),
                                  [self, session, queue, generation, finish, claim](Result<MonitorDescription> listed) {
            if (!listed.ok()) return finish(unexpected(listed.error()));
            self->capture(session, *queue, *listed, generation, finish, claim);
        });
    });
}

void MirrorCaptureStart::reattach(CaptureStartHost::Reach session, std::shared_ptr<Scheduler> queue,
                                  DisplayID previous, Done done) {
    Done finish = [queue, done = std::move(done)](Status status) {
        if (queue->isCurrent()) return done(std::move(status));
        queue->post([done, status = std::move(status)] { done(status); });
    };
    content_.fetch().value(Fetch::Freshness::maxAge(std::chrono::seconds(2)), std::chrono::seconds(30),
                           [self = shared_from_this(), session, queue, previous, finish](Fetch::Outcome listing) {
        if (!listing.ok()) return finish(unexpected(ShareableContent::listingError(listing.error())));
        const std::vector<MonitorDescription> displays = mainFirst(listing.value().value.displays);
        std::vector<MirrorSourceCandidate> candidates;
        for (const auto& display : displays) candidates.push_back(MirrorSourceCandidate{display.displayID, display.persistentID});
        const std::optional<DisplayID> chosen =
            MirrorSourceCandidate::keepOrFirstEligible(previous, candidates, self->ownDisplays());
        if (chosen != previous && self->log_)
            self->log_("displayDebug: mirrored display " + std::to_string(previous) + " is gone \u2014 recovering onto " +
                       (chosen ? std::to_string(*chosen) : std::string("none")));
        auto display = std::find_if(displays.begin(), displays.end(),
                                    [&chosen](const auto& d) { return chosen && d.displayID == *chosen; });
        if (display == displays.end()) return finish(unexpected(noDisplayToMirror()));
        self->capture(session, *queue, *display, std::nullopt, finish);
    });
}

void MirrorCaptureStart::capture(CaptureStartHost::Reach session, Scheduler& queue, MonitorDescription display,
                                 std::optional<uint64_t> generation, Done finish, std::optional<uint64_t> claim) {
    onSession(session, queue, std::move(finish), [self = shared_from_this(), generation, display, claim](
                                                      CaptureStartHost& host, Done finish) {
        // The device's input lands on the display it is shown; what the old injector held goes up.
        host.useInputDisplay(display.displayID);
        // The picture at the quality's scale and adaptive streaming's raster, within what the device can decode.
        const double quality = qualityScale(host.quality());
        const CeilingOutcome size = mirrorCaptureSize(display.pixels.width, display.pixels.height,
                                                      quality * host.adaptiveRasterScale(), host.facts().helloOrNull());
        host.noteAdaptiveDisplayCapture(display.displayID, display.pixels.width, display.pixels.height, quality, size.size.width,
                                        size.size.height);
        if (size.logLine) host.log(*size.logLine);
        const std::string pixels = std::to_string(display.pixels.width) + "x" + std::to_string(display.pixels.height);
        host.log("displayDebug: mirrorSelection name=" +
                 (display.name.empty() ? "Display " + std::to_string(display.displayID) : display.name));
        host.log("displayDebug: persistentID=" + display.persistentID.value_or("unknown"));
        host.log("displayDebug: resolvedDisplayID=" + std::to_string(display.displayID));
        // X11 monitors have no separate point size: one point is one pixel.
        host.log("displayDebug: logicalSize=" + pixels);
        host.log("displayDebug: pixelSize=" + pixels);
        host.log(std::string("displayDebug: main=") + (display.primary ? "true" : "false"));
        host.log("displayDebug: captureSize=" + std::to_string(size.size.width) + "x" + std::to_string(size.size.height));
        captureStart::startDisplay(host, self->defaults_, display.displayID, size.size.width, size.size.height,
                                   generation, {}, std::move(finish), claim);
    });
}

void MirrorCaptureStart::listCandidates(ShareableContent& content, ScreenRatio ratioOf,
                                        std::function<void(std::vector<MirrorDisplayCandidate>)> done) {
    content.fetch().value(Fetch::Freshness::maxAge(std::chrono::seconds(1)), kListingLimit,
                          [ratioOf = std::move(ratioOf), done = std::move(done)](Fetch::Outcome listing) {
        std::vector<MirrorDisplayCandidate> candidates;
        if (listing.ok()) {
            bool first = true;
            for (const auto& display : mainFirst(listing.value().value.displays)) {
                MirrorDisplayCandidate candidate;
                candidate.displayID = display.displayID;
                candidate.name = display.name;
                candidate.persistentID = display.persistentID;
                candidate.likelyVirtual = likelyVirtualDisplayName(display.name);
                candidate.pixelWidth = display.pixels.width;
                candidate.pixelHeight = display.pixels.height;
                // The size the window system lays out in: its scaled pixels, as many as its screen frame.
                const double ratio = ratioOf ? ratioOf(display.name) : 1.0;
                const double scale = ratio > 0 ? ratio : 1.0;
                candidate.logicalWidth = candidate.pixelWidth / scale;
                candidate.logicalHeight = candidate.pixelHeight / scale;
                candidate.isMain = first;
                first = false;
                candidates.push_back(std::move(candidate));
            }
        }
        done(std::move(candidates));
    });
}

}  // namespace velkora
