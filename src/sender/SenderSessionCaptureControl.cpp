// The session's capture taken out of its ownership by the owner's requests: a stop for the caller, the
// running mark of a start, and the user's pause and resume.
#include "sender/SenderSession.h"
#include "sender/SessionPauseResume.h"

namespace velkora {

std::shared_ptr<CaptureStream> SenderSession::takeCaptureStream() { return media_->takeCaptureStream(); }

void SenderSession::markCaptureRunning() {
    assertOnQueue("marking the capture running");
    media_->markCaptureRunning();
}

bool SenderSession::pauseCapture() { return SessionPauseResume::pause(*this); }

bool SenderSession::resumeCapture() { return SessionPauseResume::resume(*this); }

}  // namespace velkora
