#include "sender/SessionVideoSwitch.h"

#include "sender/CaptureRestartPaths.h"
#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"
#include "sender/VideoEncoder.h"

namespace velkora {

namespace {

// `completion` once on the main actor.
std::function<void()> onMainActor(std::function<void()> completion) {
    return [completion = std::move(completion)] {
        SenderSession::runOnMainActor([completion] {
            if (completion) completion();
        });
    };
}

}  // namespace

SessionVideoSwitch::SessionVideoSwitch(SenderSession& session)
    : session_(session), switch_(*this, session.settings_.desiredVideoEnabled) {}

template <class Step>
void SessionVideoSwitch::withSwitch(Step step) {
    step(switch_);
    session_.settings_.desiredVideoEnabled = switch_.desiredVideoEnabled();
}

void SessionVideoSwitch::request(const std::shared_ptr<SenderSession>& session, bool enabled) {
    session->postThroughSelfBox([enabled](SenderSession& s) {
        auto videoSwitch = std::make_shared<SessionVideoSwitch>(s);
        videoSwitch->withSwitch([enabled](VideoSwitch& v) { v.request(enabled); });
    });
}

void SessionVideoSwitch::set(SenderSession& session, bool enabled) {
    auto videoSwitch = std::make_shared<SessionVideoSwitch>(session);
    videoSwitch->withSwitch([enabled](VideoSwitch& v) { v.set(enabled); });
}

void SessionVideoSwitch::turnVideoOff(const std::shared_ptr<SenderSession>& session, std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    // The owner waits for every session it asked; one that is gone has nothing left to switch off.
    session->postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            s.settings_.desiredVideoEnabled = false;
            set(s, false);
            finish();
        },
        finish);
}

void SessionVideoSwitch::switchToMirrorForVideoOff(const std::shared_ptr<SenderSession>& session,
                                                   std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    session->postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            // Held until the mirror choice answered: the switch then turns video off on this session.
            auto videoSwitch = std::make_shared<SessionVideoSwitch>(s);
            auto keep = s.shared_from_this();
            videoSwitch->withSwitch([videoSwitch, keep, finish](VideoSwitch& v) {
                v.switchToMirrorForVideoOff([videoSwitch, keep, finish] {
                    keep->settings_.desiredVideoEnabled = videoSwitch->switch_.desiredVideoEnabled();
                    finish();
                });
            });
        },
        finish);
}

void SessionVideoSwitch::stopCaptureForVideoOff(const std::shared_ptr<SenderSession>& session,
                                                std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    session->postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            if (s.mode() == CaptureMode::extend) return switchToMirrorForVideoOff(s.shared_from_this(), finish);
            SessionVideoSwitch host(s);
            host.bumpCaptureGeneration(true);
            host.releaseHeldInput();
            host.invalidateEncoder();
            host.stopCaptureStream();
            finish();
        },
        finish);
}

std::optional<int64_t> SessionVideoSwitch::helloProtocolVersion() const {
    return session_.lastHello() ? session_.lastHello()->pv : std::nullopt;
}
bool SessionVideoSwitch::videoEnabled() const { return session_.videoEnabled(); }
void SessionVideoSwitch::setVideoEnabledState(bool enabled) { session_.setVideoEnabledState(enabled); }
void SessionVideoSwitch::sendVideoState() { session_.sendVideoState(); }
bool SessionVideoSwitch::isStopped() const { return session_.isStopped(); }
bool SessionVideoSwitch::isAdmittedOnCurrentConnection() const { return session_.isSessionAdmitted(); }
CaptureLifecyclePhase SessionVideoSwitch::lifecyclePhase() const { return session_.readCaptureLifecycle().phase; }

void SessionVideoSwitch::markLifecycleRunning() {
    const bool changed = session_.media_->captureLifecycle().with([](CaptureLifecycleState& state) {
        const auto before = state.phase;
        return state.markRunning() && before != CaptureLifecyclePhase::running;
    });
    if (changed) session_.notifyCaptureLifecycle(CaptureLifecyclePhase::running);
}

void SessionVideoSwitch::bumpCaptureGeneration(bool clearHeldFrame) {
    {
        std::lock_guard guard(session_.media_->pipelineState().lock);
        ++session_.media_->pipelineState().captureGeneration;  // frames of the old generation are dropped
    }
    if (clearHeldFrame) session_.framePath_->forgetLastFrame();
}

void SessionVideoSwitch::invalidateEncoder() { session_.videoEncoder_->invalidate(); }
void SessionVideoSwitch::requestKeyframe() { session_.setNeedsKeyframe(true); }
bool SessionVideoSwitch::desiredAudioEnabled() const { return session_.media_->desiredAudioEnabled(); }

bool SessionVideoSwitch::captureActive() const {
    return session_.media_->ownership().stream || session_.media_->ownership().inFlight;
}

bool SessionVideoSwitch::hasSizedLiveCapture() const {
    return session_.media_->ownership().stream && !session_.media_->ownership().inFlight &&
           session_.media_->capturePixelsWide() >= 1 && session_.media_->capturePixelsHigh() >= 1;
}

bool SessionVideoSwitch::stopCaptureStream() {
    auto stream = session_.media_->ownership().takeStream();
    if (!stream) return false;
    session_.media_->forgetLiveCapture();
    stream->stopCapture();
    return true;
}

void SessionVideoSwitch::publishStatus(std::string text) { session_.postStatus(std::move(text)); }

Status SessionVideoSwitch::rebuildEncoder() {
    const int width = session_.media_->capturePixelsWide(), height = session_.media_->capturePixelsHigh();
    const int rate = session_.targetFrameRate(width, height).fps;
    session_.media_->setCaptureTargetFPS(rate);
    return session_.createEncoder(width, height, rate);
}

void SessionVideoSwitch::enterCaptureRecovery() {
    if (session_.enterRecoveryFromRunningOrResuming()) session_.scheduleCaptureRecovery();
}

void SessionVideoSwitch::restartVideoCapture() {
    // A job of its own: the switch has finished with the session's state before the restart reads it.
    session_.postThroughSelfBox([](SenderSession& s) { s.restartVideoCapture(); });
}

void SessionVideoSwitch::releaseHeldInput() { session_.releaseInjectorInput(); }

void SessionVideoSwitch::leaveExtendForMirror() {
    session_.setMode(CaptureMode::mirror);
    session_.virtualDisplayState_.set(nullptr);  // releasing it removes the display from the screen
}

void SessionVideoSwitch::chooseMirrorDisplay(std::function<void(Status)> done) {
    auto onQueue = completeOnQueue(session_.queue_, std::move(done));
    if (!session_.restartPaths_) return onQueue(Unexpected<Error>{noDisplayToMirror()});
    // Mirror starts again on the display the choice gives: the stored one while it is listed, else the
    // first that is not one of this program's own displays.
    session_.restartPaths_->restartMirror(session_, std::nullopt, std::move(onQueue));
}

void SessionVideoSwitch::log(const std::string& line) { session_.logLine(line); }

}  // namespace velkora
