#include "sender/media/VideoSwitch.h"

namespace velkora {

void VideoSwitch::request(bool enabled) {
    desired_ = enabled;
    const auto version = host_.helloProtocolVersion();
    if (version && *version >= kMinimumProtocolVersion) set(enabled);
}

void VideoSwitch::set(bool enabled) {
    if (enabled == host_.videoEnabled()) return host_.sendVideoState();
    host_.setVideoEnabledState(enabled);
    host_.sendVideoState();
    if (enabled) turnOn();
    else turnOff();
}

void VideoSwitch::turnOff() {
    const auto phase = host_.lifecyclePhase();
    // A pending resume or recovery is given up: nothing needs capturing for the picture now.
    if (host_.isAdmittedOnCurrentConnection() &&
        (phase == CaptureLifecyclePhase::running || phase == CaptureLifecyclePhase::resuming ||
         phase == CaptureLifecyclePhase::recovering))
        host_.markLifecycleRunning();
    host_.bumpCaptureGeneration(true);
    host_.invalidateEncoder();
    host_.requestKeyframe();
    if (!(host_.desiredAudioEnabled() && host_.captureActive())) host_.stopCaptureStream();
    host_.publishStatus("Video off — controls remain connected");
}

void VideoSwitch::turnOn() {
    host_.requestKeyframe();
    const auto phase = host_.lifecyclePhase();
    if (phase == CaptureLifecyclePhase::pausing || phase == CaptureLifecyclePhase::paused ||
        phase == CaptureLifecyclePhase::stopped)
        return;  // resume and start bring the picture back
    if (host_.hasSizedLiveCapture()) {
        auto status = host_.rebuildEncoder();
        if (status.ok()) return;
        host_.log("video resume encoder setup failed: " + status.error().message + " — entering capture recovery");
        host_.enterCaptureRecovery();
        return;
    }
    if (host_.isAdmittedOnCurrentConnection()) host_.restartVideoCapture();
}

void VideoSwitch::switchToMirrorForVideoOff(std::function<void()> completion) {
    desired_ = false;
    host_.releaseHeldInput();
    host_.stopCaptureStream();
    host_.bumpCaptureGeneration(true);
    host_.invalidateEncoder();
    host_.leaveExtendForMirror();
    host_.chooseMirrorDisplay([this, completion = std::move(completion)](Status status) {
        if (!status.ok()) host_.log("Extend to Mirror transition failed before Video Off: " + status.error().message);
        if (!host_.isStopped()) set(desired_);
        if (completion) completion();
    });
}

}  // namespace velkora
