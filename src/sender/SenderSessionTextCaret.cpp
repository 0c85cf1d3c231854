// The session's text-caret follower: made on first use with the session's three hooks, each holding the
// session weakly, and one "textCaret" message per report with its own sequence.
#include "sender/SenderSession.h"

namespace velkora {

TextCaretFollower* SenderSession::textCaretFollower() {
    if (textCaretFollower_ || !textCaretFollowers_) return textCaretFollower_.get();
    TextCaretFollowerHooks hooks;
    hooks.readQueue = textCaretReaderQueue();
    hooks.ownerQueue = queue_;
    hooks.clock = [queue = std::weak_ptr<Scheduler>(queue_)] {
        auto owner = queue.lock();
        return owner ? owner->uptimeSeconds() : 0.0;
    };
    hooks.isPermitted = [box = selfBox_] {
        auto sender = box->load().lock();
        return sender && sender->caretFollowingPermitted();
    };
    hooks.normalize = [box = selfBox_](ScreenRect caret) -> std::optional<ScreenRect> {
        auto sender = box->load().lock();
        if (!sender) return std::nullopt;
        return sender->normalizeCaretRect(caret);
    };
    hooks.send = [box = selfBox_](std::optional<ScreenRect> caret) {
        if (auto sender = box->load().lock()) sender->sendTextCaret(caret);
    };
    textCaretFollower_ = textCaretFollowers_(std::move(hooks));
    return textCaretFollower_.get();
}

bool SenderSession::caretFollowingPermitted() const {
    if (stoppedMirror_.get()) return false;
    const auto state = sessionAuthorization_.snapshot();
    if (!state.isAdmitted() || !state.inputGrantGeneration || state.inputGrantGeneration != state.verifiedGeneration)
        return false;
    if (!storedAllowInput()) return false;
    return media_->captureLifecycle().get().phase == CaptureLifecyclePhase::running;
}

std::optional<ScreenRect> SenderSession::normalizeCaretRect(ScreenRect caret) const {
    // The workspace engine has no mapping of rectangles onto its canvas, so Window mode reports none.
    if (mode_ == CaptureMode::window) return std::nullopt;
    if (captureDisplayID_ == 0 || !pointerScreen_) return std::nullopt;
    for (const auto& monitor : pointerScreen_->monitors())
        if (monitor.id == captureDisplayID_) return normalizeCaretToDisplay(caret, monitor.bounds);
    return std::nullopt;
}

void SenderSession::sendTextCaret(std::optional<ScreenRect> caret) {
    ++textCaretSeq_;  // wraps at the largest value
    sendControlMessage(encodeTextCaret(caret, textCaretSeq_));
}

}  // namespace velkora
