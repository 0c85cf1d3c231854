// The session's capture taken out of its ownership by the owner's requests: a stop for the caller, the
// running mark of a start, and the user's pause and resume.
#include "sender/SenderSession.h"
#include "sender/SessionPauseResume.h"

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

bool SenderSession::pauseCapture() { return SessionPauseResume::pause(*this); }

bool SenderSession::resumeCapture() { return SessionPauseResume::resume(*this); }

}  // namespace velkora
