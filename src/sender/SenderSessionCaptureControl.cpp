// The session's capture taken out of its ownership by the owner's requests: a stop for the caller, the
// running mark of a start, and the user's pause.
#include "sender/SenderSession.h"

namespace velkora {

std::shared_ptr<CaptureStream> SenderSession::takeCaptureStream() {
    assertOnQueue("taking the capture stream");
    liveCapture_.reset();
    auto stream = captureOwnership_.takeStream();
    if (stream) {
        std::lock_guard guard(pipelineState_->lock);
        ++pipelineState_->captureGeneration;  // frames of the taken stream still queued are stale
    }
    return stream;
}

void SenderSession::markCaptureRunning() {
    assertOnQueue("marking the capture running");
    const bool changed = captureLifecycle_.with([](CaptureLifecycleState& state) {
        const auto before = state.phase;
        return state.markRunning() && before != CaptureLifecyclePhase::running;
    });
    if (changed) notifyCaptureLifecycle(CaptureLifecyclePhase::running);
}

bool SenderSession::pauseCapture() {
    assertOnQueue("pausing the capture");
    if (!captureLifecycle_.with([](CaptureLifecycleState& state) { return state.beginPause(); })) return false;
    notifyCaptureLifecycle(CaptureLifecyclePhase::pausing);
    if (auto stream = takeCaptureStream()) stream->stopCapture();
    captureLifecycle_.with([](CaptureLifecycleState& state) {
        state.phase = CaptureLifecyclePhase::paused;
        state.receiverDisplayState = DisplayState::paused;
    });
    notifyCaptureLifecycle(CaptureLifecyclePhase::paused);
    sendDisplayState(DisplayState::paused);
    return true;
}

}  // namespace velkora
