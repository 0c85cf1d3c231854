/*
 * Replaces a Mirror session's capture stream after a wake in a chain of steps on the session's
 * queue. A request sets scheduled_, the timer turns that into running_, and the run retires the
 * old stream, lists the displays, picks one and asks the host to start it. Steps that wait for an
 * answer carry the reach instead of this, so they end quietly once the session is gone. While it
 * lives, each way out of a run goes through end(), since running_ left set would turn later
 * requests away. The frame reports work on generation markers guarded by the pipeline state's
 * lock.
 */
#include "sender/mirror/SessionWakeCapture.h"

#include <algorithm>
#include <cmath>

#include "sender/start/CaptureRestartPaths.h"
#include "sender/capture/CaptureStream.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/media/SenderPipelineState.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// The main display when the lock-screen view is live and it is eligible, else the first eligible one.
std::optional<uint32_t> automaticChoice(const std::vector<CaptureRestartPaths::ListedDisplay>& displays,
                                        std::optional<uint32_t> mainDisplay, bool preferMain) {
    // With displays 1 (programDisplay), 2 and 3 (main) listed, the answer is 3 when the main one
    // is preferred and 2 otherwise.
    auto eligible = [](const CaptureRestartPaths::ListedDisplay& d) { return !d.programDisplay; };
    if (preferMain && mainDisplay)
        for (const auto& display : displays)
            if (display.monitor.displayID == *mainDisplay && eligible(display)) return *mainDisplay;
    for (const auto& display : displays)
        if (eligible(display)) return display.monitor.displayID;
    // Reached with an empty listing or one of programDisplay entries alone; the caller then enters
    // recovery.
    return std::nullopt;
}

}  // namespace

SessionWakeCapture::SessionWakeCapture(const SenderSessionFacts& facts, Host& host, Reach reach,
                                       std::shared_ptr<Scheduler> queue, std::shared_ptr<CaptureRestartPaths> paths)
    : facts_(facts), host_(host), reach_(std::move(reach)), queue_(std::move(queue)), paths_(std::move(paths)) {}

void SessionWakeCapture::schedule(const std::string& reason) {
    host_.assertOnQueue("scheduling a wake capture");
    if (facts_.mode != CaptureMode::mirror || host_.isStopped()) return;
    // A dropped request neither restarts the timer nor queues a second run: requests at 0 s and
    // 0.3 s give one run, 0.75 s after the first.
    if (scheduled_ || running_) {
        host_.log("wakeCapture: coalesced duplicate reason=" + reason);
        return;
    }
    scheduled_ = true;
    queue_->schedule(kDelay, [reach = reach_, reason] {
        if (auto self = reach()) self->trigger(reason);
    });
}

void SessionWakeCapture::trigger(const std::string& reason) {
    // Cleared before the checks, so that a run given up here still leaves room for a later
    // request. The stop is tested again because it may have come during the delay.
    scheduled_ = false;
    if (facts_.mode != CaptureMode::mirror || host_.isStopped() || running_) return;
    running_ = true;
    run(reason);
}

void SessionWakeCapture::run(const std::string& reason) {
    host_.log("wakeCapture: begin reason=" + reason);
    host_.forgetLastFrame();
    uint64_t generation;
    {
        SenderPipelineState& pipeline = host_.pipelineState();
        std::lock_guard guard(pipeline.lock);
        // Raised before the old stream is taken out and stopped, so work tagged with the earlier
        // number is already out of date during the stop.
        generation = ++pipeline.captureGeneration;  // frames and encodes of the old stream are stale
    }
    host_.log("wakeCapture: generation=" + std::to_string(generation));
    // The local pointer keeps the stream alive through stopCapture() once the session has let go
    // of it. Null only means there is nothing to stop.
    auto old = host_.letGoOfStream();
    host_.log("wakeCapture: oldStreamPresent=" + flag(old != nullptr));
    if (old) {
        host_.log("wakeCapture: stoppingOldStream");
        old->stopCapture();
        host_.log("wakeCapture: oldStreamStopped");
    }
    host_.log("wakeCapture: requestingShareableContent");
    if (!paths_) {
        host_.log("wakeCapture: shareableContentFailed error=this session cannot list the displays");
        enterCaptureRecovery();
        return end();
    }
    auto listed = [reach = reach_](CaptureRestartPaths::Listing listing) {
        auto self = reach();
        if (!self) return;
        SessionWakeCapture& w = *self;
        if (!listing.ok()) {
            w.host_.log("wakeCapture: shareableContentFailed error=" + listing.error().message);
            w.enterCaptureRecovery();
            return w.end();
        }
        const auto& displays = listing.value();
        w.host_.log("wakeCapture: shareableContentResult displayCount=" + std::to_string(displays.size()));
        // Stays empty when no display is marked primary; each line below then says main=false and
        // the automatic choice takes the first eligible display.
        std::optional<uint32_t> mainDisplay;
        for (const auto& display : displays)
            if (display.monitor.primary) mainDisplay = display.monitor.displayID;
        for (const auto& display : displays) {
            const auto& m = display.monitor;
            const std::string size = std::to_string(m.pixels.width) + "x" + std::to_string(m.pixels.height);
            w.host_.log("wakeCapture: display uuid=" + display.uuid.value_or("unknown") + " id=" +
                        std::to_string(m.displayID) + " name=" +
                        (m.name.empty() ? "Display " + std::to_string(m.displayID) : m.name) + " logical=" + size +
                        " pixel=" + size + " main=" + flag(mainDisplay == m.displayID));
        }

        std::optional<uint32_t> chosen;
        // A stored choice that is not listed goes to recovery instead of falling back to the
        // automatic choice, so the mirrored display does not change unasked.
        if (const auto stored = w.host_.mirrorDisplayUUID()) {
            w.host_.log("wakeCapture: selectedUUID=" + *stored);
            // A display listed without a UUID compares unequal to any stored one.
            for (const auto& display : displays)
                if (display.uuid == *stored) {
                    chosen = display.monitor.displayID;
                    break;
                }
            if (!chosen) {
                w.host_.log("wakeCapture: displayNotFound uuid=" + *stored);
                w.enterCaptureRecovery();
                return w.end();
            }
        } else {
            const bool lockScreen = w.host_.lockScreenViewLive();
            w.host_.log("wakeCapture: selectedUUID=none(Auto) lockScreenView=" + flag(lockScreen));
            chosen = automaticChoice(displays, mainDisplay, lockScreen);
            if (!chosen) {
                w.host_.log("wakeCapture: displayNotFound uuid=none");
                w.enterCaptureRecovery();
                return w.end();
            }
        }
        w.host_.log("wakeCapture: resolvedDisplay id=" + std::to_string(*chosen));
        // Finds an entry for certain, as chosen was copied from this same list, so the result is
        // used without a test for the end.
        const auto display = std::find_if(displays.begin(), displays.end(),
                                          [&](const auto& d) { return d.monitor.displayID == *chosen; });
        w.start(*chosen, display->monitor.pixels.width, display->monitor.pixels.height);
    };
    // The callback only posts, so the choice and the start run on the session's queue whatever
    // thread the listing arrives on.
    paths_->listDisplays([queue = queue_, listed = std::move(listed)](CaptureRestartPaths::Listing listing) {
        queue->post([listed, listing = std::move(listing)] { listed(listing); });
    });
}

void SessionWakeCapture::start(uint32_t displayID, int pixelsWide, int pixelsHigh) {
    // Only the live admitted session, whose application handshake is done, gets a capture.
    const std::optional<uint64_t> ready = host_.readySessionGeneration();
    // The connection may have gone while the displays were listed. This ends the run without
    // entering recovery.
    if (!ready) {
        host_.log("wakeCapture: noLiveSession");
        return end();
    }
    const uint64_t sessionGeneration = *ready;
    host_.log("wakeCapture: contentFilterCreated");
    {
        // The markers take the generation of the stream this start commits.
        SenderPipelineState& pipeline = host_.pipelineState();
        std::lock_guard guard(pipeline.lock);
        // Armed before the start is requested, since the stream may be committed before the
        // completion gets back to the queue.
        pipeline.wakeCaptureArmOnCommit = true;
    }
    host_.log("wakeCapture: startCaptureRequested");
    const CaptureSize size =
        mirrorCaptureSize(pixelsWide, pixelsHigh, qualityScale(host_.quality()), facts_.helloOrNull()).size;
    host_.startDisplayCapture(
        displayID, size.width, size.height, sessionGeneration,
        completeOnQueue(queue_, [reach = reach_](Status status) {
            auto self = reach();
            if (!self) return;
            SessionWakeCapture& w = *self;
            // Disarmed after failures and cancellations alike, so the flag does not outlast the
            // start that set it.
            if (!status.ok()) {
                SenderPipelineState& pipeline = w.host_.pipelineState();
                std::lock_guard guard(pipeline.lock);
                pipeline.wakeCaptureArmOnCommit = false;
            }
            // A cancelled start counts as superseded and stays out of recovery; other errors enter
            // it.
            if (status.ok()) w.host_.log("wakeCapture: startCaptureSucceeded");
            else if (isCancellation(status.error())) w.host_.log("wakeCapture: startCaptureSuperseded");
            else {
                w.host_.log("wakeCapture: startCaptureFailed error=" + status.error().message);
                w.enterCaptureRecovery();
            }
            w.end();
        }));
}

// Posted, so it acts after the current step, and a stop that came in between is respected.
void SessionWakeCapture::enterCaptureRecovery() {
    queue_->post([reach = reach_] {
        auto self = reach();
        if (!self || self->host_.isStopped()) return;
        self->host_.enterRecovery();  // other phases stay; the planning reads them
        self->host_.scheduleCaptureRecovery();
    });
}

// Posted after any recovery step, so on a queue that keeps its order running_ still turns requests
// away while recovery is entered.
void SessionWakeCapture::end() {
    queue_->post([reach = reach_] {
        if (auto self = reach()) self->running_ = false;
    });
}

void SessionWakeCapture::noteCapturedFrame(const ScreenSample& sample) {
    if (sample.status != ScreenSampleStatus::complete) return;
    {
        SenderPipelineState& pipeline = host_.pipelineState();
        std::lock_guard guard(pipeline.lock);
        auto& awaited = pipeline.wakeCaptureAwaitingFirstFrameGeneration;
        // The marker must also match the current generation: awaiting 5 while the count is already
        // 6 logs nothing.
        if (!awaited || *awaited != pipeline.captureGeneration) return;
        // A complete sample without pixels leaves the marker set, so the wait goes on to the next
        // sample.
        if (sample.pixels) awaited.reset();
    }
    if (!sample.pixels) return host_.log("wakeCapture: frameMissingSurface");
    host_.log("wakeCapture: firstFrame");
    host_.log("wakeCapture: firstFrameStatus=complete");
    host_.log("wakeCapture: firstFramePTS=" + std::to_string(sample.presentationSeconds));
    host_.log("wakeCapture: frameSize=" + std::to_string(sample.pixels->width) + "x" +
              std::to_string(sample.pixels->height));
}

void SessionWakeCapture::noteEncodedFrame(uint64_t captureGeneration) {
    {
        SenderPipelineState& pipeline = host_.pipelineState();
        std::lock_guard guard(pipeline.lock);
        auto& awaited = pipeline.wakeCaptureAwaitingEncodedFrameGeneration;
        // An empty marker differs from any number, so this one test covers both no wait and a
        // frame of another generation.
        if (awaited != captureGeneration) return;
        awaited.reset();
    }
    host_.log("wakeCapture: firstEncodedFrame");
    host_.log("wakeCapture: ready");
}

// Shares its marker with noteEncodedFrame(), so whichever comes first ends the wait: after a
// rejection, a later encoded frame of that generation no longer logs ready.
void SessionWakeCapture::noteEncoderRejected(uint64_t captureGeneration, int32_t status) {
    {
        SenderPipelineState& pipeline = host_.pipelineState();
        std::lock_guard guard(pipeline.lock);
        auto& awaited = pipeline.wakeCaptureAwaitingEncodedFrameGeneration;
        if (awaited != captureGeneration) return;
        awaited.reset();
    }
    host_.log("wakeCapture: encoderRejectedFirstFrame error=" + std::to_string(status));
}

}  // namespace velkora
