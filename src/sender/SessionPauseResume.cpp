#include "sender/SessionPauseResume.h"

#include "sender/CaptureRecovery.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"
#include "sender/SessionCaptureRestart.h"
#include "sender/VideoEncoder.h"

namespace velkora {

namespace {

constexpr int kVirtualDisplayUnavailableWhileResuming = 7;

}  // namespace

bool SessionPauseResume::pause(SenderSession& s) {
    s.assertOnQueue("pausing the capture");
    if (!s.media_->captureLifecycle().with([](CaptureLifecycleState& state) { return state.beginPause(); })) return false;
    s.notifyCaptureLifecycle(CaptureLifecyclePhase::pausing);
    s.sendDisplayState(DisplayState::paused);
    s.releaseInjectorInput();
    {
        std::lock_guard guard(s.media_->pipelineState().lock);
        ++s.media_->pipelineState().captureGeneration;  // frames and encodes of the stream still running are stale
    }
    s.captureDisplayID_ = 0;
    // The stream stays the session's until its stop has finished.
    s.queue_->post([box = s.selfBox_, stream = s.media_->ownership().stream] {
        if (stream) stream->stopCapture();
        if (auto sender = box->load().lock()) finishPause(*sender, stream);
    });
    return true;
}

void SessionPauseResume::finishPause(SenderSession& s, const std::shared_ptr<CaptureStream>& stopped) {
    if (s.readCaptureLifecycle().phase != CaptureLifecyclePhase::pausing) return;  // a stop overtook the pause
    if (stopped && s.media_->ownership().releaseStream(stopped)) s.media_->forgetLiveCapture();
    s.videoEncoder_->invalidate();
    s.media_->pauseAudio();
    const bool paused = s.media_->captureLifecycle().with([](CaptureLifecycleState& state) {
        if (state.phase != CaptureLifecyclePhase::pausing) return false;
        state.phase = CaptureLifecyclePhase::paused;
        return true;
    });
    if (paused) s.notifyCaptureLifecycle(CaptureLifecyclePhase::paused);
    s.postStatus("Display paused");
}

bool SessionPauseResume::resume(SenderSession& s) {
    s.assertOnQueue("resuming the capture");
    const bool resuming = s.media_->captureLifecycle().with([](CaptureLifecycleState& state) {
        if (state.phase != CaptureLifecyclePhase::paused) return false;
        state.phase = CaptureLifecyclePhase::resuming;
        return true;
    });
    if (!resuming) return false;
    s.notifyCaptureLifecycle(CaptureLifecyclePhase::resuming);
    s.captureRecovery_->resetBudget();
    // A stream still held (no start in flight) goes before the capture is built again.
    if (s.media_->ownership().isLiveIdle()) {
        auto retained = s.media_->ownership().stream;
        retained->stopCapture();
        if (s.media_->ownership().releaseStream(retained)) s.media_->forgetLiveCapture();
    }
    rebuild(s);
    return true;
}

void SessionPauseResume::rebuild(SenderSession& s) {
    s.videoEncoder_->invalidate();
    s.setNeedsKeyframe(true);
    const std::optional<uint32_t> preferred =
        s.captureDisplayID_ != 0 ? std::optional<uint32_t>(s.captureDisplayID_) : std::nullopt;
    SessionCaptureRestart::restart(
        s, preferred, Error{"virtual display is unavailable while resuming", kVirtualDisplayUnavailableWhileResuming},
        [box = s.selfBox_](Status status) {
            auto sender = box->load().lock();
            if (sender && !status.ok()) resumeFailed(*sender, status.error());
        });
}

void SessionPauseResume::resumeFailed(SenderSession& s, const Error& error) {
    if (isCancellation(error)) return;
    if (s.readCaptureLifecycle().phase != CaptureLifecyclePhase::resuming) return;  // a pause, stop or resume won
    s.logLine("capture resume failed " + senderErrorText(error) + " \u2014 retrying");
    s.settleCaptureRecovery();
}

}  // namespace velkora
