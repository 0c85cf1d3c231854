// The session's helpers that follow its state; today the display-awake request.
#include "platform/capture/CapturePermissions.h"
#include "sender/session/SenderSession.h"

namespace velkora {

void SenderSession::updateHelperActivity() {
    if (stoppedMirror_.get()) return;  // the tear-down lets go of the request itself
    const CaptureLifecyclePhase phase = readCaptureLifecycle().phase;
    const bool captureActive = phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::resuming ||
                               phase == CaptureLifecyclePhase::recovering;
    const bool watching = captureActive && facts_.videoEnabled && isSessionAdmitted() && permissions_ &&
                          permissions_->screenRecordingGranted();
    streamingDisplayAwake_.setWatching(watching);
}

}  // namespace velkora
