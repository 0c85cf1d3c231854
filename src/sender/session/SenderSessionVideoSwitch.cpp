// The owner's video switch reaches the session's media pipeline on the session's queue; what the switch
// asks back of the session.
#include "sender/session/SenderSession.h"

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

void SenderSession::requestVideo(bool enabled) {
    postThroughSelfBox([enabled](SenderSession& s) { s.media_->requestVideo(enabled); });
}

void SenderSession::turnVideoOff(std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    // The owner waits for every session it asked; one that is gone has nothing left to switch off.
    postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            s.settings_.desiredVideoEnabled = false;
            s.media_->setVideo(false);
            finish();
        },
        finish);
}

void SenderSession::switchToMirrorForVideoOff(std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            // The session stays until the mirror choice answered.
            s.media_->switchToMirrorForVideoOff([keep = s.shared_from_this(), finish] { finish(); });
        },
        finish);
}

void SenderSession::stopCaptureForVideoOff(std::function<void()> completion) {
    auto finish = onMainActor(std::move(completion));
    postThroughSelfBoxOrElse(
        [finish](SenderSession& s) {
            if (s.facts_.mode == CaptureMode::extend) return s.switchToMirrorForVideoOff(finish);
            s.media_->stopCaptureForVideoOff();
            finish();
        },
        finish);
}

void SenderSession::postVideoCaptureRestart() {
    postThroughSelfBox([](SenderSession& s) { s.restartVideoCapture(); });
}

void SenderSession::leaveExtendForMirror() {
    facts_.mode = CaptureMode::mirror;
    virtualDisplayState_.set(nullptr);  // releasing it removes the display from the screen
}

}  // namespace velkora
