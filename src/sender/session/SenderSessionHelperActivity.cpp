// The session's helpers that follow its state: the display arrangement's control, the trackpad peek, the
// window browser, the display-awake request and the pause of the Window-mode engine.
#include "platform/capture/CapturePermissions.h"
#include "sender/displays/SessionDisplayArrangement.h"
#include "sender/session/SenderSession.h"
#include "workspace/engine/session/SessionWindowBrowsers.h"

namespace velkora {

bool SenderSession::captureActive() const {
    const CaptureLifecyclePhase phase = readCaptureLifecycle().phase;
    return phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::resuming ||
           phase == CaptureLifecyclePhase::recovering;
}

bool SenderSession::workspaceMayRun() const {
    return captureActive() && facts_.videoEnabled && isSessionAdmitted() && privacyGate_.isUnlocked();
}

void SenderSession::updateHelperActivity() {
    if (stoppedMirror_.get()) return;  // the tear-down lets go of the helpers itself
    const bool active = captureActive();
    // An arrangement waiting for the owner, or applied on trial, ends when the device lost control.
    displayArrangement_->recheckControl();
    if (!active || !windowBrowsers_->isTrackpadPeekAllowed(activeConnectionGeneration())) windowBrowsers_->stopTrackpadPeek();
    windowBrowsers_->followSession();
    const bool watching = active && facts_.videoEnabled && isSessionAdmitted() && permissions_ &&
                          permissions_->screenRecordingGranted();
    streamingDisplayAwake_.setWatching(watching);
    workspace_->followSession();
}

}  // namespace velkora
