// The session as its capture recovery sees it, and the session's entries into that recovery.
#include "sender/recovery/CaptureRecovery.h"
#include "sender/recovery/SenderRecovery.h"
#include "sender/session/SenderSession.h"
#include "sender/session/SenderSessionReach.h"
#include "sender/recovery/SessionCaptureRecoveryAttempt.h"

namespace velkora {

class SenderSession::CaptureRecoveryLink final : public CaptureRecoveryHost,
                                                 public SessionCaptureRecoveryAttempt::Host {
public:
    using Done = SessionCaptureRecoveryAttempt::Done;

    explicit CaptureRecoveryLink(SenderSession& session) : s_(session) {}

    bool wantsCapture() const override { return s_.facts_.videoEnabled || s_.media_->desiredAudioEnabled(); }
    bool stopped() const override { return s_.stoppedMirror_.get(); }
    bool hasStream() const override { return s_.media_->ownership().stream != nullptr; }
    bool hasLiveStream() const override { return s_.media_->ownership().stream && !s_.media_->ownership().inFlight; }
    bool windowStartAwaitingDisplay() const override { return s_.workspace_->startAwaitingDisplay(); }
    CaptureLifecyclePhase phase() const override { return s_.readCaptureLifecycle().phase; }
    bool movePhase(CaptureLifecyclePhase from, CaptureLifecyclePhase to) override {
        const bool moved = s_.media_->captureLifecycle().with([&](CaptureLifecycleState& state) {
            if (state.phase != from) return false;
            state.phase = to;
            return true;
        });
        if (moved) s_.notifyCaptureLifecycle(to);
        return moved;
    }
    // Someone can see the screen: the session is unlocked on the console (or a captured display shows a
    // live lock-screen view), and the screen is not dark to save power. All monitors of the X screen share
    // one power state, so the captured display is awake exactly when the main one is.
    bool consoleUsable() const override {
        const bool console = unlockedOnConsole() || (s_.isLockScreenSessionLive() && s_.media_->capturedDisplayID() != 0);
        return console && !(s_.displayPower_ && s_.displayPower_->displaysAsleep());
    }
    bool unlockedOnConsole() const override { return s_.console_.isActive() && s_.privacyGate_.isUnlocked(); }
    std::string modeName() const override { return std::string(captureModeWireName(s_.facts_.mode, true)); }
    void runAttempt(int attempt) override { s_.captureRecoveryAttempt_->runAttempt(attempt); }
    void log(std::string_view line) override { s_.logLine(line); }
    void postStatus(std::string text) override { s_.postStatus(std::move(text)); }
    void reportGone(std::string reason) override {
        if (s_.recovery_) s_.recovery_->reportGone(std::move(reason));
    }

    // SessionCaptureRecoveryAttempt::Host
    bool isStopped() const override { return s_.isStopped(); }
    CaptureLifecyclePhase capturePhase() const override { return s_.readCaptureLifecycle().phase; }
    uint32_t capturedDisplayID() const override { return s_.media_->capturedDisplayID(); }
    std::shared_ptr<VirtualDisplay> extendDisplay() const override { return s_.currentVirtualDisplay(); }
    const CaptureRecoveryBudget& recoveryBudget() const override { return s_.captureRecovery_->budget(); }
    CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const override {
        return s_.extendCaptureSize(pixelsWide, pixelsHigh);
    }
    void restartMirror(std::optional<uint32_t> preferred, Done done) override {
        s_.restartMirrorCapture(preferred, std::move(done));
    }
    void reattachWindowCarrier(Done done) override { s_.reattachWindowCarrier(std::move(done)); }
    void startDisplayCapture(uint32_t displayID, CaptureSize size, Done done) override {
        s_.startDisplayCaptureAgain(displayID, size, std::move(done));
    }
    void reconfigureExtendDisplay(DeviceHello hello, std::function<void()> then) override {
        s_.reconfigureExtendDisplay(std::move(hello), std::move(then));
    }
    void settleRecovery() override { s_.settleCaptureRecovery(); }

private:
    SenderSession& s_;
};

void SenderSession::makeCaptureRecovery() {
    captureRecoveryLink_ = std::make_shared<CaptureRecoveryLink>(*this);
    captureRecovery_ = std::make_shared<CaptureRecovery>(*queue_, *captureRecoveryLink_);
    captureRecoveryAttempt_ = std::make_unique<SessionCaptureRecoveryAttempt>(
        facts_, *captureRecoveryLink_, reachThroughSelfBox(selfBox_, &SenderSession::captureRecoveryAttempt_),
        SessionCaptureRecoveryAttempt::Collaborators{queue_, restartPaths_, displayConfiguration_});
}

void SenderSession::setCaptureRecoveryAttempt(std::function<void(SenderSession&, int attempt)> attempt) {
    captureRecoveryAttempt_->replaceAttempt([this, attempt = std::move(attempt)](int n) { attempt(*this, n); });
}

void SenderSession::scheduleCaptureRecovery() { captureRecovery_->schedule(); }

void SenderSession::checkConsoleForRecovery(int attempt) { captureRecovery_->checkConsole(attempt); }

void SenderSession::settleCaptureRecovery(std::optional<bool> countsAsFailure) {
    assertOnQueue("settleCaptureRecovery");
    captureRecovery_->settle(countsAsFailure);
}

bool SenderSession::captureRecoveryScheduled() const { return captureRecovery_->scheduled(); }

}  // namespace velkora
