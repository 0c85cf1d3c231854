// The lock-screen session: a numbered view of the locked computer's lock screen, shown to a device that
// holds input control when the owner's permit allows it, ended when the decision turns, after two minutes
// without input, on the device's request or when the computer unlocks; and the lock state the device is told.
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "sender/MacLockNotice.h"
#include "sender/MacSender.h"

namespace velkora {
namespace {

constexpr Duration kIdleCheckInterval = std::chrono::seconds(10);
constexpr Duration kIdleLimit = std::chrono::seconds(120);

int64_t wallClockMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LockScreenFacts MacSender::lockScreenDecisionInputs() const {
    LockScreenFacts facts;
    facts.admitted = isSessionAdmitted();
    facts.inputOn = storedAllowInput();
    facts.onConsole = console_.isActive();
    facts.privacy = privacyGate_.value();
    facts.policy = lockScreenPermit_ ? lockScreenPermit_->policy : PeerInputRequestPolicy::neverAllow;
    facts.lockScreenControl = lockScreenPermit_ && lockScreenPermit_->allowed;
    facts.handoff = lockScreenPermit_ && lockScreenPermit_->handoff;
    facts.inputGranted = sessionInputGrant_.get();
    facts.windowMode = mode_ == CaptureMode::window;
    facts.extendMode = mode_ == CaptureMode::extend;
    return facts;
}

void MacSender::showLockScreen() {
    if (lockScreenView_.active) {
        sendMacLockState();
        return;
    }
    if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
        log("lockScreen: not shown (" + std::string(rawValue(*refusal)) + ")");
        sendMacLockState();
        return;
    }
    const Instant now = queue_->now();
    if (!lockScreenShowLimit_.admit(now)) {
        log("lockScreen: not shown (too soon)");
        sendMacLockState();
        return;
    }
    releaseAllHeldInput();

    const int64_t view = LockScreenViewNumbers::shared().next();
    lockScreenView_ = {true, activeConnectionGeneration_, int(view)};
    lockScreenInputGate_->setLive(view);
    lockScreenRefusalLogged_ = false;

    setNeedsKeyframe(true);
    lockScreenFrames_ = {wallClockMilliseconds(), false};
    lockScreenLastInput_ = now;
    ++lockScreenWakeCount_;

    startLockScreenIdleTimer();
    log("lockScreen: shown on " + settings_.endpointName);
    sendMacLockState();
    sendVideoState();
}

void MacSender::startLockScreenIdleTimer() {
    if (lockScreenIdleTimer_) lockScreenIdleTimer_->cancel();
    const uint64_t generation = ++lockScreenIdleTimerGeneration_;
    lockScreenIdleTimer_ = queue_->schedule(kIdleCheckInterval, [box = selfBox_, generation] {
        if (auto sender = box->load().lock()) sender->checkLockScreenIdle(generation);
    });
}

void MacSender::checkLockScreenIdle(uint64_t timerGeneration) {
    if (timerGeneration != lockScreenIdleTimerGeneration_ || isStopped() || !lockScreenView_.active) return;
    if (queue_->now() - lockScreenLastInput_ >= kIdleLimit) {
        log("lockScreen: ended (idle)");
        endLockScreenView();
        sendMacLockState();
        return;
    }
    lockScreenIdleTimer_ = queue_->schedule(kIdleCheckInterval, [box = selfBox_, timerGeneration] {
        if (auto sender = box->load().lock()) sender->checkLockScreenIdle(timerGeneration);
    });
}

void MacSender::checkLockScreenInput() {
    if (lockScreenView_.active) {
        if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
            log("lockScreen: ended (" + std::string(rawValue(*refusal)) + ")");
            endLockScreenView();
        }
    }
    if (!privacyGate_.isUnlocked()) sendMacLockState();
}

void MacSender::setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff) {
    lockScreenPermit_ = LockScreenPermit{policy, allowed, handoff};
    checkLockScreenInput();
}

void MacSender::sendMacLockState() {
    if (!isSessionAdmitted() || !lastHello_) return;
    const MacScreenPrivacy privacy = privacyGate_.value();
    const bool live = isLockScreenSessionLive();
    LockScreenOffer offer;
    if (privacy != MacScreenPrivacy::unlocked && lockScreenPermit_)
        offer = makeLockScreenOffer(lockScreenDecisionInputs(), live);
    std::optional<int64_t> view;
    if (live && lockScreenView_.view) view = *lockScreenView_.view;
    sendControlMessage(encodeMacLockNotice(privacy, offer, view));
}

bool MacSender::endLockScreenSession() {
    const bool wasActive = lockScreenView_.active;
    lockScreenView_ = {};
    lockScreenInputGate_->setLive(std::nullopt);
    lockScreenRefusalLogged_ = false;
    lockScreenFrames_ = {};
    ++lockScreenIdleTimerGeneration_;
    if (auto timer = std::exchange(lockScreenIdleTimer_, nullptr)) timer->cancel();
    releaseAllHeldInput();
    return wasActive;
}

void MacSender::endLockScreenView() {
    if (!endLockScreenSession()) return;
    if (isSessionAdmitted() && lastHello_) sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
    sendVideoState();
}

}  // namespace velkora
