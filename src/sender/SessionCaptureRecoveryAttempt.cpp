#include "sender/SessionCaptureRecoveryAttempt.h"

#include <cerrno>

#include "displays/DisplayReading.h"
#include "displays/VirtualDisplay.h"
#include "sender/CaptureRecovery.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

namespace {

constexpr auto kListingLimit = std::chrono::seconds(45);

using Done = CaptureRestartPaths::Done;

bool resumingOrRecovering(CaptureLifecyclePhase phase) {
    return phase == CaptureLifecyclePhase::resuming || phase == CaptureLifecyclePhase::recovering;
}

Error noRestartPaths() { return Error{"this session cannot start its capture again", ENOTSUP}; }

}  // namespace

std::optional<uint32_t> SessionCaptureRecoveryAttempt::preferredMirrorDisplay(SenderSession& s) {
    if (s.captureDisplayID_ == 0) return std::nullopt;
    if (s.displayConfiguration_ && DisplayReading::read(*s.displayConfiguration_, s.captureDisplayID_).boundsEmpty)
        return std::nullopt;
    return s.captureDisplayID_;
}

bool SessionCaptureRecoveryAttempt::usable(SenderSession& s, uint32_t id) {
    return !s.displayConfiguration_ || DisplayReading::read(*s.displayConfiguration_, id).usability().usable;
}

void SessionCaptureRecoveryAttempt::run(SenderSession& s, int attempt) {
    bool targetAvailable = true;
    switch (s.mode()) {
        case CaptureMode::mirror: targetAvailable = s.captureDisplayID_ != 0 && usable(s, s.captureDisplayID_); break;
        case CaptureMode::extend: {
            auto display = s.currentVirtualDisplay();
            targetAvailable = display && usable(s, display->displayID());
            break;
        }
        case CaptureMode::window: break;
    }
    const CaptureRecoveryPath path = chooseRecoveryPath(s.mode(), targetAvailable);
    s.logLine(captureRecoveryAttemptLine(s.captureRecovery_->budget(), s.mode(), path, targetAvailable));

    auto pathDone = afterPath(s, attempt);
    switch (path) {
        case CaptureRecoveryPath::reattachMirrorCapture: return reattachMirror(s, attempt);
        case CaptureRecoveryPath::rebuildMirrorPipeline:
            if (!s.restartPaths_) return pathDone(unexpected(noRestartPaths()));
            return s.restartPaths_->restartMirror(s, preferredMirrorDisplay(s), std::move(pathDone));
        case CaptureRecoveryPath::reattachExtendCapture: return reattachExtend(s, attempt);
        case CaptureRecoveryPath::rebuildExtendPipeline: return rebuildExtend(s, attempt, false);
        case CaptureRecoveryPath::reattachWindowCarrier:
            if (!s.restartPaths_) return pathDone(unexpected(noRestartPaths()));
            return s.restartPaths_->reattachWindowCarrier(s, std::move(pathDone));
    }
}

CaptureRestartPaths::Done SessionCaptureRecoveryAttempt::afterPath(SenderSession& s, int attempt) {
    return completeOnQueue(s.queue_, [box = s.selfBox_, attempt](Status status) {
        if (status.ok()) return finish(box, attempt);
        failed(box, attempt, status.error());
    });
}

void SessionCaptureRecoveryAttempt::reattachMirror(SenderSession& s, int attempt) {
    auto box = s.selfBox_;
    const uint32_t id = s.captureDisplayID_;
    if (id == 0 || !preferredMirrorDisplay(s))
        return failed(box, attempt, Error{"captured physical display is unavailable", kCapturedDisplayUnavailable});
    auto paths = s.restartPaths_;
    if (!paths) return failed(box, attempt, noRestartPaths());
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.limit = kListingLimit;
    wait.abandoned = [box] {
        auto sender = box->load().lock();
        return !sender || sender->isStopped();
    };
    paths->waitForDisplayListed(std::move(wait), completeOnQueue(s.queue_, [box, paths, id, attempt](Status listed) {
        auto sender = box->load().lock();
        if (!sender) return;
        if (!listed.ok()) return failed(box, attempt, listed.error());
        // The listed display is mirrored again: the Mirror start keeps it while it is listed.
        paths->restartMirror(*sender, id, afterPath(*sender, attempt));
    }));
}

void SessionCaptureRecoveryAttempt::reattachExtend(SenderSession& s, int attempt) {
    auto box = s.selfBox_;
    auto display = s.currentVirtualDisplay();
    if (!display)
        return failed(box, attempt, Error{"virtual display is unavailable", kVirtualDisplayUnavailable});
    const uint32_t id = display->displayID();
    if (s.displayConfiguration_) {
        const DisplayUsability usability = DisplayReading::read(*s.displayConfiguration_, id).usability();
        if (!usability.usable) {
            s.logLine("displayDebug: virtual display " + std::to_string(id) + " stale (stale(reason: \"" +
                      usability.reason + "\")) \u2014 rebuilding");
            return failed(box, attempt, Error{"virtual display is stale/offline", kVirtualDisplayStale});
        }
    }
    auto paths = s.restartPaths_;
    if (!paths) return failed(box, attempt, noRestartPaths());
    const int pointsWide = display->pointsWide(), pointsHigh = display->pointsHigh();
    std::weak_ptr<VirtualDisplay> weak = display;
    // The display that was read here, and no other, is the one to capture.
    auto superseded = [box, weak] {
        auto sender = box->load().lock();
        return !sender || sender->isStopped() || sender->currentVirtualDisplay() != weak.lock() || weak.expired();
    };
    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.limit = kListingLimit;
    wait.abandoned = superseded;
    paths->waitForDisplayListed(std::move(wait), completeOnQueue(s.queue_, [=](Status listed) {
        if (!listed.ok()) return failed(box, attempt, listed.error());
        auto sender = box->load().lock();
        if (!sender || superseded()) return;  // the world changed under the attempt
        const CaptureSize size = sender->extendCaptureSize(pointsWide, pointsHigh);
        paths->startDisplayCapture(*sender, id, size.width, size.height, std::nullopt, afterPath(*sender, attempt));
    }));
}

void SessionCaptureRecoveryAttempt::rebuildExtend(SenderSession& s, int attempt, bool fallback) {
    auto box = s.selfBox_;
    if (!s.lastHello()) {
        // Nothing to rebuild the display for: a path ends here without a verdict, a fallback settles.
        if (fallback) finishFallback(box, attempt, Status{});
        return;
    }
    auto done = completeOnQueue(s.queue_, [box, attempt, fallback](Status) {
        if (fallback) return finishFallback(box, attempt, Status{});
        finish(box, attempt);
    });
    // The rebuild reports its own failures; it always ends.
    s.reconfigureExtendDisplay(*s.lastHello(), [done] { done(Status{}); });
}

void SessionCaptureRecoveryAttempt::finish(const Box& box, int attempt) {
    auto sender = box->load().lock();
    if (!sender) return;
    // Only a capture that committed counts; a pause or a stop that won the race ends the attempt.
    if (sender->readCaptureLifecycle().phase != CaptureLifecyclePhase::running) return;
    sender->logLine("capture recovery attempt " + std::to_string(attempt) + " succeeded mode=" +
                    std::string(captureModeWireName(sender->mode(), true)));
    sender->settleCaptureRecovery();
}

void SessionCaptureRecoveryAttempt::failed(const Box& box, int attempt, const Error& error) {
    auto sender = box->load().lock();
    if (!sender || isCancellation(error)) return;
    SenderSession& s = *sender;
    if (!resumingOrRecovering(s.readCaptureLifecycle().phase)) return;
    const std::string n = std::to_string(attempt);
    s.logLine("capture reattach/rebuild attempt " + n + " failed " + senderErrorText(error));

    auto fallbackDone = completeOnQueue(s.queue_, [box, attempt](Status status) {
        finishFallback(box, attempt, status);
    });
    switch (s.mode()) {
        case CaptureMode::mirror:
            s.logLine("capture recovery attempt " + n + " falling back to Mirror capture-pipeline rebuild");
            if (!s.restartPaths_) return fallbackDone(unexpected(noRestartPaths()));
            return s.restartPaths_->restartMirror(s, preferredMirrorDisplay(s), std::move(fallbackDone));
        case CaptureMode::extend:
            s.logLine("capture recovery attempt " + n + " falling back to Extend display-pipeline rebuild");
            return rebuildExtend(s, attempt, true);
        case CaptureMode::window:
            if (!s.restartPaths_) return fallbackDone(unexpected(noRestartPaths()));
            return s.restartPaths_->reattachWindowCarrier(s, std::move(fallbackDone));
    }
}

void SessionCaptureRecoveryAttempt::finishFallback(const Box& box, int attempt, const Status& outcome) {
    auto sender = box->load().lock();
    if (!sender) return;
    if (outcome.ok()) {
        if (sender->readCaptureLifecycle().phase == CaptureLifecyclePhase::running)
            sender->logLine("capture recovery fallback succeeded attempt=" + std::to_string(attempt) + " mode=" +
                            std::string(captureModeWireName(sender->mode(), true)));
    } else {
        if (isCancellation(outcome.error())) return;
        sender->logLine("capture rebuild fallback failed " + senderErrorText(outcome.error()));
    }
    sender->settleCaptureRecovery();
}

}  // namespace velkora
