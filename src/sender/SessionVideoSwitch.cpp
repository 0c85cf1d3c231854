#include "sender/SessionVideoSwitch.h"

#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"
#include "sender/VideoEncoder.h"

namespace velkora {

SessionVideoSwitch::SessionVideoSwitch(SenderSession& session, Hooks hooks)
    : session_(session), hooks_(std::move(hooks)), switch_(*this, session.settings_.desiredVideoEnabled) {}

template <class Step>
void SessionVideoSwitch::withSwitch(Step step) {
    step(switch_);
    session_.settings_.desiredVideoEnabled = switch_.desiredVideoEnabled();
}

void SessionVideoSwitch::request(const std::shared_ptr<SenderSession>& session, bool enabled, Hooks hooks) {
    session->postThroughSelfBox([enabled, hooks = std::move(hooks)](SenderSession& s) mutable {
        auto videoSwitch = std::make_shared<SessionVideoSwitch>(s, std::move(hooks));
        videoSwitch->withSwitch([enabled](VideoSwitch& v) { v.request(enabled); });
    });
}

void SessionVideoSwitch::set(SenderSession& session, bool enabled, Hooks hooks) {
    auto videoSwitch = std::make_shared<SessionVideoSwitch>(session, std::move(hooks));
    videoSwitch->withSwitch([enabled](VideoSwitch& v) { v.set(enabled); });
}

void SessionVideoSwitch::switchToMirrorForVideoOff(const std::shared_ptr<SenderSession>& session, Hooks hooks,
                                                   std::function<void()> completion) {
    auto onMainActor = [completion = std::move(completion)] {
        SenderSession::runOnMainActor([completion] {
            if (completion) completion();
        });
    };
    session->postThroughSelfBox([hooks = std::move(hooks), onMainActor](SenderSession& s) mutable {
        // Held until the mirror choice answered: the switch then turns video off on this session.
        auto videoSwitch = std::make_shared<SessionVideoSwitch>(s, std::move(hooks));
        auto keep = s.shared_from_this();
        videoSwitch->withSwitch([videoSwitch, keep, onMainActor](VideoSwitch& v) {
            v.switchToMirrorForVideoOff([videoSwitch, keep, onMainActor] {
                keep->settings_.desiredVideoEnabled = videoSwitch->switch_.desiredVideoEnabled();
                onMainActor();
            });
        });
    });
}

std::optional<int64_t> SessionVideoSwitch::helloProtocolVersion() const {
    return session_.lastHello_ ? session_.lastHello_->pv : std::nullopt;
}
bool SessionVideoSwitch::videoEnabled() const { return session_.videoEnabled_; }
void SessionVideoSwitch::setVideoEnabledState(bool enabled) { session_.videoEnabled_ = enabled; }
void SessionVideoSwitch::sendVideoState() { session_.sendVideoState(); }
bool SessionVideoSwitch::isStopped() const { return session_.isStopped(); }
bool SessionVideoSwitch::isAdmittedOnCurrentConnection() const { return session_.isSessionAdmitted(); }
CaptureLifecyclePhase SessionVideoSwitch::lifecyclePhase() const { return session_.readCaptureLifecycle().phase; }

void SessionVideoSwitch::markLifecycleRunning() {
    const bool changed = session_.captureLifecycle_.with([](CaptureLifecycleState& state) {
        const auto before = state.phase;
        return state.markRunning() && before != CaptureLifecyclePhase::running;
    });
    if (changed) session_.notifyCaptureLifecycle(CaptureLifecyclePhase::running);
}

void SessionVideoSwitch::bumpCaptureGeneration(bool clearHeldFrame) {
    {
        std::lock_guard guard(session_.pipelineState_->lock);
        ++session_.pipelineState_->captureGeneration;  // frames of the old generation are dropped
    }
    if (clearHeldFrame) session_.framePath_->forgetLastFrame();
}

void SessionVideoSwitch::invalidateEncoder() { session_.videoEncoder_->invalidate(); }
void SessionVideoSwitch::requestKeyframe() { session_.setNeedsKeyframe(true); }
bool SessionVideoSwitch::desiredAudioEnabled() const { return session_.desiredAudioEnabled_; }

bool SessionVideoSwitch::captureActive() const {
    return session_.captureOwnership_.stream || session_.captureOwnership_.inFlight;
}

bool SessionVideoSwitch::hasSizedLiveCapture() const {
    return session_.captureOwnership_.stream && !session_.captureOwnership_.inFlight &&
           session_.capturePixelsWide_ >= 1 && session_.capturePixelsHigh_ >= 1;
}

bool SessionVideoSwitch::stopCaptureStream() {
    auto stream = session_.captureOwnership_.takeStream();
    if (!stream) return false;
    session_.liveCapture_.reset();
    stream->stopCapture();
    return true;
}

void SessionVideoSwitch::publishStatus(std::string text) { session_.postStatus(std::move(text)); }

Status SessionVideoSwitch::rebuildEncoder() {
    const int width = session_.capturePixelsWide_, height = session_.capturePixelsHigh_;
    const int rate = session_.targetFrameRate(width, height).fps;
    session_.captureTargetFPS_ = rate;
    return session_.createEncoder(width, height, rate);
}

void SessionVideoSwitch::enterCaptureRecovery() {
    if (session_.enterRecoveryFromRunningOrResuming()) session_.scheduleCaptureRecovery();
}

void SessionVideoSwitch::restartVideoCapture() {
    if (hooks_.restartVideoCapture) hooks_.restartVideoCapture(session_);
}

void SessionVideoSwitch::releaseHeldInput() { session_.releaseInjectorInput(); }

void SessionVideoSwitch::leaveExtendForMirror() {
    session_.mode_ = CaptureMode::mirror;
    session_.virtualDisplayState_.set(nullptr);
}

void SessionVideoSwitch::chooseMirrorDisplay(std::function<void(Status)> done) {
    if (!hooks_.chooseMirrorDisplay) return done(Unexpected<Error>{noDisplayToMirror()});
    hooks_.chooseMirrorDisplay(session_, std::move(done));
}

void SessionVideoSwitch::log(const std::string& line) { session_.logLine(line); }

}  // namespace velkora
