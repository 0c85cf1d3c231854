// The lock-screen session: a numbered view of the locked computer's lock screen, shown to a device that
// holds input control when the owner's permit allows it, ended when the decision turns, after two minutes
// without input, on the device's request or when the computer unlocks; and the lock state the device is told.
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "sender/HostLockNotice.h"
#include "sender/SenderSession.h"

namespace velkora {
namespace {

constexpr Duration kIdleCheckInterval = std::chrono::seconds(10);
// The limit is tested only every ten seconds, so a view ends between 120 and about 130 seconds
// after its last input. If 119 seconds have passed at one check, the view stays until the next, at
// 129.
constexpr Duration kIdleLimit = std::chrono::seconds(120);

int64_t wallClockMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Gathers everything the lock-screen decision depends on. Until a permit has been set, the policy
// is neverAllow and both permit flags are false, so a missing permit reads as a refusal by the
// owner.
LockScreenFacts SenderSession::lockScreenDecisionInputs() const {
    LockScreenFacts facts;
    facts.admitted = isSessionAdmitted();
    facts.inputOn = storedAllowInput();
    facts.onConsole = console_.isActive();
    facts.privacy = privacyGate_.value();
    facts.policy = lockScreenPermit_ ? lockScreenPermit_->policy : PeerInputRequestPolicy::neverAllow;
    facts.lockScreenControl = lockScreenPermit_ && lockScreenPermit_->allowed;
    facts.handoff = lockScreenPermit_ && lockScreenPermit_->handoff;
    facts.inputGranted = sessionInputGrant_.get();
    facts.windowMode = facts_.mode == CaptureMode::window;
    facts.extendMode = facts_.mode == CaptureMode::extend;
    return facts;
}

// Every way out sends the lock state, so the device gets an answer even when no view is opened. A
// view that is already active keeps its number and its idle clock.
void SenderSession::showLockScreen() {
    if (lockScreenView_.active) {
        sendHostLockState();
        return;
    }
    if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
        log("lockScreen: not shown (" + std::string(rawValue(*refusal)) + ")");
        sendHostLockState();
        return;
    }
    const Instant now = queue_->now();
    // Asked last, so a request the decision has already refused doesn't use up the rate limit.
    if (!lockScreenShowLimit_.admit(now)) {
        log("lockScreen: not shown (too soon)");
        sendHostLockState();
        return;
    }
    // Keys and buttons held on the desktop must not carry over into the lock screen.
    releaseAllHeldInput();

    const int64_t view = LockScreenViewNumbers::shared().next();
    lockScreenView_ = {true, facts_.connectionGeneration, int(view)};
    // The input gate shared with the injector has to name the same view as lockScreenView_, so the
    // two are set together here and cleared together in endLockScreenSession().
    lockScreenInputGate_->setLive(view);
    lockScreenRefusalLogged_ = false;

    setNeedsKeyframe(true);
    lockScreenFrames_ = {wallClockMilliseconds(), false};
    // The idle clock starts with the view, so one that never receives input ends as well.
    lockScreenLastInput_ = now;
    ++lockScreenWakeCount_;

    startLockScreenIdleTimer();
    log("lockScreen: shown on " + settings_.endpointName);
    sendHostLockState();
    sendVideoState();
}

void SenderSession::startLockScreenIdleTimer() {
    if (lockScreenIdleTimer_) lockScreenIdleTimer_->cancel();
    // A check left over from an earlier timer carries the old number and returns without acting,
    // even if cancelling came too late to stop it.
    const uint64_t generation = ++lockScreenIdleTimerGeneration_;
    lockScreenIdleTimer_ = queue_->schedule(kIdleCheckInterval, [box = selfBox_, generation] {
        if (auto sender = box->load().lock()) sender->checkLockScreenIdle(generation);
    });
}

void SenderSession::checkLockScreenIdle(uint64_t timerGeneration) {
    if (timerGeneration != lockScreenIdleTimerGeneration_ || isStopped() || !lockScreenView_.active) return;
    if (queue_->now() - lockScreenLastInput_ >= kIdleLimit) {
        log("lockScreen: ended (idle)");
        endLockScreenView();
        sendHostLockState();
        return;
    }
    // Each schedule runs one check, so the next is booked here. It keeps the same generation
    // because it continues the same timer.
    lockScreenIdleTimer_ = queue_->schedule(kIdleCheckInterval, [box = selfBox_, timerGeneration] {
        if (auto sender = box->load().lock()) sender->checkLockScreenIdle(timerGeneration);
    });
}

// To be called after a change to anything the decision reads, as the grant, revoke and permit code
// does. The view ends if the decision has turned, and a computer that isn't unlocked reports its
// lock state either way.
void SenderSession::checkLockScreenInput() {
    if (lockScreenView_.active) {
        if (auto refusal = lockScreenInputDecision(lockScreenDecisionInputs())) {
            log("lockScreen: ended (" + std::string(rawValue(*refusal)) + ")");
            endLockScreenView();
        }
    }
    if (!privacyGate_.isUnlocked()) sendHostLockState();
}

void SenderSession::setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff) {
    lockScreenPermit_ = LockScreenPermit{policy, allowed, handoff};
    checkLockScreenInput();
}

void SenderSession::sendHostLockState() {
    if (!isSessionAdmitted() || !facts_.hello) return;
    const ScreenPrivacy privacy = privacyGate_.value();
    const bool live = isLockScreenSessionLive();
    LockScreenOffer offer;
    // Without a permit, or on an unlocked computer, the offer goes out with its default values.
    if (privacy != ScreenPrivacy::unlocked && lockScreenPermit_)
        offer = makeLockScreenOffer(lockScreenDecisionInputs(), live);
    std::optional<int64_t> view;
    if (live && lockScreenView_.view) view = *lockScreenView_.view;
    sendControlMessage(encodeHostLockNotice(privacy, offer, view));
}

// Clears all state of the view without sending the device anything, and returns whether a view was
// active. It is harmless to repeat, though held input is released each time.
bool SenderSession::endLockScreenSession() {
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

// The return value above makes a second call stop here, so the device gets one reset per view. The
// video state follows the clearing and thus no longer counts the view as live.
void SenderSession::endLockScreenView() {
    if (!endLockScreenSession()) return;
    if (isSessionAdmitted() && facts_.hello) sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
    sendVideoState();
    applyDeferredAdaptivePath();
}

}  // namespace velkora
