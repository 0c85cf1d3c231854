#include "sender/recovery/SessionCaptureRecoveryAttempt.h"

#include <cerrno>

#include "displays/topology/DisplayReading.h"
#include "displays/virtual/VirtualDisplay.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

constexpr auto kListingLimit = std::chrono::seconds(45);

bool resumingOrRecovering(CaptureLifecyclePhase phase) {
    return phase == CaptureLifecyclePhase::resuming || phase == CaptureLifecyclePhase::recovering;
}

Error noRestartPaths() { return Error{"this session cannot start its capture again", ENOTSUP}; }

}  // namespace

SessionCaptureRecoveryAttempt::SessionCaptureRecoveryAttempt(const SenderSessionFacts& facts, Host& host, Reach reach,
                                                             Collaborators with)
    : facts_(facts), host_(host), reach_(std::move(reach)), with_(std::move(with)) {}

void SessionCaptureRecoveryAttempt::runAttempt(int attempt) {
    if (replacement_) replacement_(attempt);
    else if (with_.paths) run(attempt);
}

std::optional<uint32_t> SessionCaptureRecoveryAttempt::preferredMirrorDisplay() const {
    const uint32_t captured = host_.capturedDisplayID();
    if (captured == 0) return std::nullopt;
    if (with_.displays && DisplayReading::read(*with_.displays, captured).boundsEmpty) return std::nullopt;
    return captured;
}

bool SessionCaptureRecoveryAttempt::usable(uint32_t id) const {
    return !with_.displays || DisplayReading::read(*with_.displays, id).usability().usable;
}

void SessionCaptureRecoveryAttempt::run(int attempt) {
    bool targetAvailable = true;
    switch (facts_.mode) {
        case CaptureMode::mirror:
            targetAvailable = host_.capturedDisplayID() != 0 && usable(host_.capturedDisplayID());
            break;
        case CaptureMode::extend: {
            auto display = host_.extendDisplay();
            targetAvailable = display && usable(display->displayID());
            break;
        }
        case CaptureMode::window: break;
    }
    const CaptureRecoveryPath path = chooseRecoveryPath(facts_.mode, targetAvailable);
    host_.log(captureRecoveryAttemptLine(host_.recoveryBudget(), facts_.mode, path, targetAvailable));

    auto pathDone = afterPath(attempt);
    switch (path) {
        case CaptureRecoveryPath::reattachMirrorCapture: return reattachMirror(attempt);
        case CaptureRecoveryPath::rebuildMirrorPipeline:
            if (!with_.paths) return pathDone(unexpected(noRestartPaths()));
            return host_.restartMirror(preferredMirrorDisplay(), std::move(pathDone));
        case CaptureRecoveryPath::reattachExtendCapture: return reattachExtend(attempt);
        case CaptureRecoveryPath::rebuildExtendPipeline: return rebuildExtend(attempt, false);
        case CaptureRecoveryPath::reattachWindowCarrier:
            if (!with_.paths) return pathDone(unexpected(noRestartPaths()));
            return host_.reattachWindowCarrier(std::move(pathDone));
    }
}

SessionCaptureRecoveryAttempt::Done SessionCaptureRecoveryAttempt::afterPath(int attempt) {
    return completeOnQueue(with_.queue, [reach = reach_, attempt](Status status) {
        auto self = reach();
        if (!self) return;
        if (status.ok()) return self->finish(attempt);
        self->failed(attempt, status.error());
    });
}

void SessionCaptureRecoveryAttempt::reattachMirror(int attempt) {
    const uint32_t id = host_.capturedDisplayID();
    if (id == 0 || !preferredMirrorDisplay())
        return failed(attempt, Error{"captured physical display is unavailable", kCapturedDisplayUnavailable});
    auto paths = with_.paths;
    if (!paths) return failed(attempt, noRestartPaths());
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.limit = kListingLimit;
    wait.abandoned = [reach = reach_] {
        auto self = reach();
        return !self || self->host_.isStopped();
    };
    auto listed = [reach = reach_, id, attempt](Status status) {
        auto self = reach();
        if (!self) return;
        if (!status.ok()) return self->failed(attempt, status.error());
        // The listed display is mirrored again: the Mirror start keeps it while it is listed.
        self->host_.restartMirror(id, self->afterPath(attempt));
    };
    paths->waitForDisplayListed(std::move(wait), completeOnQueue(with_.queue, std::move(listed)));
}

void SessionCaptureRecoveryAttempt::reattachExtend(int attempt) {
    auto display = host_.extendDisplay();
    if (!display) return failed(attempt, Error{"virtual display is unavailable", kVirtualDisplayUnavailable});
    const uint32_t id = display->displayID();
    if (with_.displays) {
        const DisplayUsability usability = DisplayReading::read(*with_.displays, id).usability();
        if (!usability.usable) {
            host_.log("displayDebug: virtual display " + std::to_string(id) + " stale (stale(reason: \"" +
                      usability.reason + "\")) \u2014 rebuilding");
            return failed(attempt, Error{"virtual display is stale/offline", kVirtualDisplayStale});
        }
    }
    auto paths = with_.paths;
    if (!paths) return failed(attempt, noRestartPaths());
    const int pixelsWide = display->pixelsWide(), pixelsHigh = display->pixelsHigh();
    std::weak_ptr<VirtualDisplay> weak = display;
    // The display that was read here, and no other, is the one to capture.
    auto superseded = [reach = reach_, weak] {
        auto self = reach();
        return !self || self->host_.isStopped() || self->host_.extendDisplay() != weak.lock() || weak.expired();
    };
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.limit = kListingLimit;
    wait.abandoned = superseded;
    paths->waitForDisplayListed(std::move(wait), completeOnQueue(with_.queue, [=, reach = reach_](Status listed) {
        auto self = reach();
        if (!listed.ok()) {
            if (self) self->failed(attempt, listed.error());
            return;
        }
        if (!self || superseded()) return;  // the world changed under the attempt
        const CaptureSize size = self->host_.extendCaptureSize(pixelsWide, pixelsHigh);
        self->host_.startDisplayCapture(id, size, self->afterPath(attempt));
    }));
}

void SessionCaptureRecoveryAttempt::rebuildExtend(int attempt, bool fallback) {
    if (!facts_.hello) {
        // Nothing to rebuild the display for: a path ends here without a verdict, a fallback settles.
        if (fallback) finishFallback(attempt, Status{});
        return;
    }
    auto done = completeOnQueue(with_.queue, [reach = reach_, attempt, fallback](Status) {
        auto self = reach();
        if (!self) return;
        if (fallback) return self->finishFallback(attempt, Status{});
        self->finish(attempt);
    });
    // The rebuild reports its own failures; it always ends.
    host_.reconfigureExtendDisplay(*facts_.hello, [done] { done(Status{}); });
}

void SessionCaptureRecoveryAttempt::finish(int attempt) {
    // Only a capture that committed counts; a pause or a stop that won the race ends the attempt.
    if (host_.capturePhase() != CaptureLifecyclePhase::running) return;
    host_.log("capture recovery attempt " + std::to_string(attempt) + " succeeded mode=" +
              std::string(captureModeWireName(facts_.mode, true)));
    host_.settleRecovery();
}

void SessionCaptureRecoveryAttempt::failed(int attempt, const Error& error) {
    if (isCancellation(error)) return;
    if (!resumingOrRecovering(host_.capturePhase())) return;
    const std::string n = std::to_string(attempt);
    host_.log("capture reattach/rebuild attempt " + n + " failed " + senderErrorText(error));

    auto fallbackDone = completeOnQueue(with_.queue, [reach = reach_, attempt](Status status) {
        if (auto self = reach()) self->finishFallback(attempt, status);
    });
    switch (facts_.mode) {
        case CaptureMode::mirror:
            host_.log("capture recovery attempt " + n + " falling back to Mirror capture-pipeline rebuild");
            if (!with_.paths) return fallbackDone(unexpected(noRestartPaths()));
            return host_.restartMirror(preferredMirrorDisplay(), std::move(fallbackDone));
        case CaptureMode::extend:
            host_.log("capture recovery attempt " + n + " falling back to Extend display-pipeline rebuild");
            return rebuildExtend(attempt, true);
        case CaptureMode::window:
            if (!with_.paths) return fallbackDone(unexpected(noRestartPaths()));
            return host_.reattachWindowCarrier(std::move(fallbackDone));
    }
}

void SessionCaptureRecoveryAttempt::finishFallback(int attempt, const Status& outcome) {
    if (outcome.ok()) {
        if (host_.capturePhase() == CaptureLifecyclePhase::running)
            host_.log("capture recovery fallback succeeded attempt=" + std::to_string(attempt) + " mode=" +
                      std::string(captureModeWireName(facts_.mode, true)));
    } else {
        if (isCancellation(outcome.error())) return;
        host_.log("capture rebuild fallback failed " + senderErrorText(outcome.error()));
    }
    host_.settleRecovery();
}

}  // namespace velkora
