// The lock-screen session: a numbered view of the locked computer's lock screen, shown to a device that
// holds input control when the owner's permit allows it, ended when the decision turns, after two minutes
// without input, on the device's request or when the computer unlocks; and the lock state the device is told.
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/lockscreen/HostLockNotice.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/input/SessionInput.h"

namespace velkora {
namespace {

constexpr Duration kIdleCheckInterval = std::chrono::seconds(10);
constexpr Duration kIdleLimit = std::chrono::seconds(120);

int64_t wallClockMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LockScreenFacts SessionInput::lockScreenDecisionInputs() const {
    LockScreenFacts facts;
    facts.admitted = host_.authorization().isAdmitted();
    facts.inputOn = storedAllowInput();
    facts.onConsole = with_.console.isActive();
    facts.privacy = with_.privacyGate.value();
    facts.policy = permit_ ? permit_->policy : PeerInputRequestPolicy::neverAllow;
    facts.lockScreenControl = permit_ && permit_->allowed;
    facts.handoff = permit_ && permit_->handoff;
    facts.inputGranted = grant_.get();
    facts.windowMode = facts_.mode == CaptureMode::window;
    facts.extendMode = facts_.mode == CaptureMode::extend;
    return facts;
}

void SessionInput::showLockScreen() {
    if (view_.active) {
        sendHostLockState();
        return;
    }
    if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
        log("lockScreen: not shown (" + std::string(rawValue(*refusal)) + ")");
        sendHostLockState();
        return;
    }
    const Instant now = with_.queue->now();
    if (!showLimit_.admit(now)) {
        log("lockScreen: not shown (too soon)");
        sendHostLockState();
        return;
    }
    releaseAllHeldInput();

    const int64_t view = LockScreenViewNumbers::shared().next();
    view_ = {true, facts_.connectionGeneration, int(view)};
    lockScreenGate_->setLive(view);
    refusalLogged_ = false;

    host_.requestKeyframe();
    frames_ = {wallClockMilliseconds(), false};
    lastInput_ = now;
    ++wakeCount_;
    host_.lightDisplays();

    startLockScreenIdleTimer();
    log("lockScreen: shown on " + endpointName_);
    sendHostLockState();
    host_.sendVideoState();
    host_.startLockScreenCapture(view);
}

void SessionInput::startLockScreenIdleTimer() {
    if (idleTimer_) idleTimer_->cancel();
    const uint64_t generation = ++idleTimerGeneration_;
    idleTimer_ = with_.queue->schedule(kIdleCheckInterval, [guard = host_.guard(), generation] {
        guard([generation](SessionInput& input) { input.checkLockScreenIdle(generation); });
    });
}

void SessionInput::checkLockScreenIdle(uint64_t timerGeneration) {
    if (timerGeneration != idleTimerGeneration_ || host_.stopped() || !view_.active) return;
    if (with_.queue->now() - lastInput_ >= kIdleLimit) {
        log("lockScreen: ended (idle)");
        endLockScreenView();
        sendHostLockState();
        return;
    }
    idleTimer_ = with_.queue->schedule(kIdleCheckInterval, [guard = host_.guard(), timerGeneration] {
        guard([timerGeneration](SessionInput& input) { input.checkLockScreenIdle(timerGeneration); });
    });
}

void SessionInput::checkLockScreenInput() {
    if (view_.active) {
        if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
            log("lockScreen: ended (" + std::string(rawValue(*refusal)) + ")");
            endLockScreenView();
        }
    }
    if (!with_.privacyGate.isUnlocked()) sendHostLockState();
}

void SessionInput::setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff) {
    permit_ = LockScreenPermit{policy, allowed, handoff};
    checkLockScreenInput();
}

void SessionInput::sendHostLockState() {
    if (!host_.authorization().isAdmitted() || !facts_.hello) return;
    const ScreenPrivacy privacy = with_.privacyGate.value();
    const bool live = lockScreenSessionLive();
    LockScreenOffer offer;
    if (privacy != ScreenPrivacy::unlocked && permit_)
        offer = makeLockScreenOffer(lockScreenDecisionInputs(), live);
    std::optional<int64_t> view;
    if (live && view_.view) view = *view_.view;
    host_.send(encodeHostLockNotice(privacy, offer, view));
}

bool SessionInput::lockScreenSessionLive() const {
    return view_.active && view_.generation == facts_.connectionGeneration && grant_.get() &&
           with_.privacyGate.value() == ScreenPrivacy::locked;
}

bool SessionInput::endLockScreenSession() {
    const bool wasActive = view_.active;
    view_ = {};
    lockScreenGate_->setLive(std::nullopt);
    refusalLogged_ = false;
    frames_ = {};
    ++idleTimerGeneration_;
    if (auto timer = std::exchange(idleTimer_, nullptr)) timer->cancel();
    releaseAllHeldInput();
    return wasActive;
}

void SessionInput::endLockScreenView() {
    if (!endLockScreenSession()) return;
    if (host_.authorization().isAdmitted() && facts_.hello) host_.send(nlohmann::ordered_json{{"type", "inputReset"}});
    host_.sendVideoState();
    host_.applyDeferredAdaptivePath();
}

}  // namespace velkora
