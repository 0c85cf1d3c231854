#include "sender/SessionWakeCapture.h"

#include <algorithm>
#include <cmath>

#include "sender/CaptureRestartPaths.h"
#include "sender/DecodeCeiling.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"

namespace velkora {

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// The main display when the lock-screen view is live and it is eligible, else the first eligible one.
std::optional<uint32_t> automaticChoice(const std::vector<CaptureRestartPaths::ListedDisplay>& displays,
                                        std::optional<uint32_t> mainDisplay, bool preferMain) {
    auto eligible = [](const CaptureRestartPaths::ListedDisplay& d) { return !d.programDisplay; };
    if (preferMain && mainDisplay)
        for (const auto& display : displays)
            if (display.monitor.displayID == *mainDisplay && eligible(display)) return *mainDisplay;
    for (const auto& display : displays)
        if (eligible(display)) return display.monitor.displayID;
    return std::nullopt;
}

}  // namespace

void SessionWakeCapture::schedule(SenderSession& s, const std::string& reason) {
    s.assertOnQueue("scheduling a wake capture");
    if (s.mode() != CaptureMode::mirror || s.stoppedMirror_.get()) return;
    if (s.wakeCaptureRecoveryScheduled_ || s.wakeCaptureRecoveryRunning_) {
        s.logLine("wakeCapture: coalesced duplicate reason=" + reason);
        return;
    }
    s.wakeCaptureRecoveryScheduled_ = true;
    s.queue_->schedule(kDelay, [box = s.selfBox_, reason] {
        if (auto sender = box->load().lock()) trigger(*sender, reason);
    });
}

void SessionWakeCapture::trigger(SenderSession& s, const std::string& reason) {
    s.wakeCaptureRecoveryScheduled_ = false;
    if (s.mode() != CaptureMode::mirror || s.stoppedMirror_.get() || s.wakeCaptureRecoveryRunning_) return;
    s.wakeCaptureRecoveryRunning_ = true;
    run(s, reason);
}

void SessionWakeCapture::run(SenderSession& s, const std::string& reason) {
    s.logLine("wakeCapture: begin reason=" + reason);
    s.framePath_->forgetLastFrame();
    uint64_t generation;
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        generation = ++s.media_->pipelineState().captureGeneration;  // frames and encodes of the old stream are stale
    }
    s.logLine("wakeCapture: generation=" + std::to_string(generation));
    auto old = s.media_->ownership().takeStream();
    s.media_->forgetLiveCapture();
    s.logLine("wakeCapture: oldStreamPresent=" + flag(old != nullptr));
    if (old) {
        s.logLine("wakeCapture: stoppingOldStream");
        old->stopCapture();
        s.logLine("wakeCapture: oldStreamStopped");
    }
    s.logLine("wakeCapture: requestingShareableContent");
    if (!s.restartPaths_) {
        s.logLine("wakeCapture: shareableContentFailed error=this session cannot list the displays");
        enterCaptureRecovery(s);
        return end(s);
    }
    auto listed = [box = s.selfBox_](CaptureRestartPaths::Listing listing) {
        auto sender = box->load().lock();
        if (!sender) return;
        SenderSession& s = *sender;
        if (!listing.ok()) {
            s.logLine("wakeCapture: shareableContentFailed error=" + listing.error().message);
            enterCaptureRecovery(s);
            return end(s);
        }
        const auto& displays = listing.value();
        s.logLine("wakeCapture: shareableContentResult displayCount=" + std::to_string(displays.size()));
        std::optional<uint32_t> mainDisplay;
        for (const auto& display : displays)
            if (display.monitor.primary) mainDisplay = display.monitor.displayID;
        for (const auto& display : displays) {
            const auto& m = display.monitor;
            const std::string size = std::to_string(m.pixels.width) + "x" + std::to_string(m.pixels.height);
            s.logLine("wakeCapture: display uuid=" + display.uuid.value_or("unknown") + " id=" +
                      std::to_string(m.displayID) + " name=" +
                      (m.name.empty() ? "Display " + std::to_string(m.displayID) : m.name) + " logical=" + size +
                      " pixel=" + size + " main=" + flag(mainDisplay == m.displayID));
        }

        std::optional<uint32_t> chosen;
        if (const auto& stored = s.settings_.mirrorDisplayUUID) {
            s.logLine("wakeCapture: selectedUUID=" + *stored);
            for (const auto& display : displays)
                if (display.uuid == *stored) {
                    chosen = display.monitor.displayID;
                    break;
                }
            if (!chosen) {
                s.logLine("wakeCapture: displayNotFound uuid=" + *stored);
                enterCaptureRecovery(s);
                return end(s);
            }
        } else {
            const bool lockScreen = s.isLockScreenSessionLive();
            s.logLine("wakeCapture: selectedUUID=none(Auto) lockScreenView=" + flag(lockScreen));
            chosen = automaticChoice(displays, mainDisplay, lockScreen);
            if (!chosen) {
                s.logLine("wakeCapture: displayNotFound uuid=none");
                enterCaptureRecovery(s);
                return end(s);
            }
        }
        s.logLine("wakeCapture: resolvedDisplay id=" + std::to_string(*chosen));
        const auto display = std::find_if(displays.begin(), displays.end(),
                                          [&](const auto& d) { return d.monitor.displayID == *chosen; });
        start(s, *chosen, display->monitor.pixels.width, display->monitor.pixels.height);
    };
    s.restartPaths_->listDisplays(
        [queue = s.queue_, listed = std::move(listed)](CaptureRestartPaths::Listing listing) {
            queue->post([listed, listing = std::move(listing)] { listed(listing); });
        });
}

void SessionWakeCapture::start(SenderSession& s, uint32_t displayID, int pixelsWide, int pixelsHigh) {
    // Only the live admitted session, whose application handshake is done, gets a capture.
    const auto authorization = s.sessionAuthorization_.snapshot();
    if (!authorization.isAdmitted() || !s.authenticatedSession_.isReady(*authorization.transportGeneration)) {
        s.logLine("wakeCapture: noLiveSession");
        return end(s);
    }
    const uint64_t sessionGeneration = *authorization.transportGeneration;
    s.logLine("wakeCapture: contentFilterCreated");
    {
        // The markers take the generation of the stream this start commits.
        std::lock_guard guard(s.media_->pipelineState().lock);
        s.media_->pipelineState().wakeCaptureArmOnCommit = true;
    }
    s.logLine("wakeCapture: startCaptureRequested");
    const DeviceHello* hello = s.facts().helloOrNull();
    const CaptureSize size =
        mirrorCaptureSize(pixelsWide, pixelsHigh, qualityScale(s.settings_.quality), hello).size;
    s.restartPaths_->startDisplayCapture(
        s, displayID, size.width, size.height, sessionGeneration,
        completeOnQueue(s.queue_, [box = s.selfBox_](Status status) {
            auto sender = box->load().lock();
            if (!sender) return;
            if (!status.ok()) {
                std::lock_guard guard(sender->media_->pipelineState().lock);
                sender->media_->pipelineState().wakeCaptureArmOnCommit = false;
            }
            if (status.ok()) sender->logLine("wakeCapture: startCaptureSucceeded");
            else if (isCancellation(status.error())) sender->logLine("wakeCapture: startCaptureSuperseded");
            else {
                sender->logLine("wakeCapture: startCaptureFailed error=" + status.error().message);
                enterCaptureRecovery(*sender);
            }
            end(*sender);
        }));
}

void SessionWakeCapture::enterCaptureRecovery(SenderSession& s) {
    SenderSession::postThroughSelfBox(s.selfBox_, *s.queue_, [](SenderSession& sender) {
        if (sender.stoppedMirror_.get()) return;
        sender.enterRecoveryFromRunningOrResuming();  // other phases stay; the planning reads them
        sender.scheduleCaptureRecovery();
    });
}

void SessionWakeCapture::end(SenderSession& s) {
    SenderSession::postThroughSelfBox(s.selfBox_, *s.queue_,
                                      [](SenderSession& sender) { sender.wakeCaptureRecoveryRunning_ = false; });
}

void SessionWakeCapture::noteCapturedFrame(SenderSession& s, const ScreenSample& sample) {
    if (sample.status != ScreenSampleStatus::complete) return;
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        auto& awaited = s.media_->pipelineState().wakeCaptureAwaitingFirstFrameGeneration;
        if (!awaited || *awaited != s.media_->pipelineState().captureGeneration) return;
        if (sample.pixels) awaited.reset();
    }
    if (!sample.pixels) return s.logLine("wakeCapture: frameMissingSurface");
    s.logLine("wakeCapture: firstFrame");
    s.logLine("wakeCapture: firstFrameStatus=complete");
    s.logLine("wakeCapture: firstFramePTS=" + std::to_string(sample.presentationSeconds));
    s.logLine("wakeCapture: frameSize=" + std::to_string(sample.pixels->width) + "x" +
              std::to_string(sample.pixels->height));
}

void SessionWakeCapture::noteEncodedFrame(SenderSession& s, uint64_t captureGeneration) {
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        auto& awaited = s.media_->pipelineState().wakeCaptureAwaitingEncodedFrameGeneration;
        if (awaited != captureGeneration) return;
        awaited.reset();
    }
    s.logLine("wakeCapture: firstEncodedFrame");
    s.logLine("wakeCapture: ready");
}

void SessionWakeCapture::noteEncoderRejected(SenderSession& s, uint64_t captureGeneration, int32_t status) {
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        auto& awaited = s.media_->pipelineState().wakeCaptureAwaitingEncodedFrameGeneration;
        if (awaited != captureGeneration) return;
        awaited.reset();
    }
    s.logLine("wakeCapture: encoderRejectedFirstFrame error=" + std::to_string(status));
}

}  // namespace velkora
