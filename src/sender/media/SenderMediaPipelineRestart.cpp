// The media pipeline's pause, resume and capture restarts.
#include <cerrno>

#include "displays/virtual/VirtualDisplay.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

constexpr int kVirtualDisplayUnavailableWhileResuming = 7;

Error noPathsToRestart() { return Error{"this session cannot start its capture again", ENOTSUP}; }

}  // namespace

std::function<void(Status)> completeOnQueue(std::shared_ptr<Scheduler> queue, std::function<void(Status)> done) {
    return [queue = std::move(queue), done = std::move(done)](Status status) {
        if (queue->isCurrent()) return done(std::move(status));
        queue->post([done, status = std::move(status)] { done(status); });
    };
}

// ---- Pause and resume ----

bool SenderMediaPipeline::pauseCapture() {
    host_.assertOnQueue("pausing the capture");
    if (!captureLifecycle_.with([](CaptureLifecycleState& state) { return state.beginPause(); })) return false;
    host_.captureLifecycleChanged(CaptureLifecyclePhase::pausing);
    host_.announceDisplayState(DisplayState::paused);
    host_.releaseInjectedInput();
    advanceCaptureGeneration();  // frames and encodes of the stream still running are stale
    capturedDisplayID_ = 0;
    // The stream stays the pipeline's until its stop has finished; it stops also when the session is gone.
    queue_->post([mailbox = mailbox_, stream = ownership_.stream] {
        if (stream) stream->stopCapture();
        mailbox->visit([&stream](SenderMediaPipeline& media) { media.finishPause(stream); });
    });
    return true;
}

void SenderMediaPipeline::finishPause(const std::shared_ptr<CaptureStream>& stopped) {
    if (readCaptureLifecycle().phase != CaptureLifecyclePhase::pausing) return;  // a stop overtook the pause
    if (stopped && ownership_.releaseStream(stopped)) forgetLiveCapture();
    video_->invalidateEncoder();
    pauseAudio();
    const bool paused = captureLifecycle_.with([](CaptureLifecycleState& state) {
        if (state.phase != CaptureLifecyclePhase::pausing) return false;
        state.phase = CaptureLifecyclePhase::paused;
        return true;
    });
    if (paused) host_.captureLifecycleChanged(CaptureLifecyclePhase::paused);
    host_.postMediaStatus("Display paused");
}

bool SenderMediaPipeline::resumeCapture() {
    host_.assertOnQueue("resuming the capture");
    const bool resuming = captureLifecycle_.with([](CaptureLifecycleState& state) {
        if (state.phase != CaptureLifecyclePhase::paused) return false;
        state.phase = CaptureLifecyclePhase::resuming;
        return true;
    });
    if (!resuming) return false;
    host_.captureLifecycleChanged(CaptureLifecyclePhase::resuming);
    host_.resetCaptureRecoveryBudget();
    // A stream still held (no start in flight) goes before the capture is built again.
    if (ownership_.isLiveIdle()) {
        auto retained = ownership_.stream;
        retained->stopCapture();
        if (ownership_.releaseStream(retained)) forgetLiveCapture();
    }
    rebuildResumingCapture();
    return true;
}

void SenderMediaPipeline::rebuildResumingCapture() {
    video_->invalidateEncoder();
    setNeedsKeyframe(true);
    const uint32_t displayID = capturedDisplayID_;
    const std::optional<uint32_t> preferred = displayID != 0 ? std::optional<uint32_t>(displayID) : std::nullopt;
    restartCapture(preferred,
                   Error{"virtual display is unavailable while resuming", kVirtualDisplayUnavailableWhileResuming},
                   [mailbox = mailbox_](Status status) {
                       if (status.ok()) return;
                       mailbox->visit([&status](SenderMediaPipeline& media) { media.resumeFailed(status.error()); });
                   });
}

void SenderMediaPipeline::resumeFailed(const Error& error) {
    if (isCancellation(error)) return;
    if (readCaptureLifecycle().phase != CaptureLifecyclePhase::resuming) return;  // a pause, stop or resume won
    host_.logMediaLine("capture resume failed " + senderErrorText(error) + " \u2014 retrying");
    host_.settleFailedCaptureRestart();
}

// ---- Restarts ----

void SenderMediaPipeline::restartCapture(std::optional<uint32_t> preferredMirror, Error missingDisplay,
                                         std::function<void(Status)> done, std::optional<CaptureSize> extendSize) {
    done = completeOnQueue(queue_, std::move(done));
    if (!restarts_) return done(unexpected(noPathsToRestart()));
    switch (host_.captureMode()) {
        case CaptureMode::extend: return restartExtendCapture(std::move(missingDisplay), std::move(done), extendSize);
        case CaptureMode::mirror: return host_.restartMirrorCapture(preferredMirror, std::move(done));
        case CaptureMode::window: return host_.reattachWindowCarrier(std::move(done));
    }
}

void SenderMediaPipeline::restartExtendCapture(Error missingDisplay, std::function<void(Status)> done,
                                               std::optional<CaptureSize> knownSize) {
    done = completeOnQueue(queue_, std::move(done));
    if (!restarts_) return done(unexpected(noPathsToRestart()));
    auto display = host_.extendDisplay();
    if (!display) return done(unexpected(std::move(missingDisplay)));
    const int pixelsWide = display->pixelsWide(), pixelsHigh = display->pixelsHigh();
    const uint32_t id = display->displayID();

    CaptureRestartPaths::ListingWait wait;
    wait.displayID = id;
    wait.expectedPixels = std::pair{pixelsWide, pixelsHigh};
    wait.abandoned = host_.extendDisplayWaitAbandoned(display);
    restarts_->waitForDisplayListed(
        std::move(wait), completeOnQueue(queue_, [mailbox = mailbox_, id, pixelsWide, pixelsHigh, knownSize,
                                                  done](Status listed) {
            const bool live = mailbox->visit([&](SenderMediaPipeline& media) {
                if (!listed.ok()) return done(listed);
                const CaptureSize size = knownSize ? *knownSize : media.host_.extendCaptureSize(pixelsWide, pixelsHigh);
                media.host_.extendCaptureRestarting(pixelsWide, pixelsHigh, size);
                media.host_.startDisplayCaptureAgain(id, size, completeOnQueue(media.queue_, done));
            });
            if (!live) done(unexpected(startCancelled("the sender session is gone")));
        }));
}

}  // namespace velkora
