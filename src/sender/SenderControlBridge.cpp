/*
 * Answers the questions and carries out the requests of the control dispatcher, input intake,
 * trackpad layout watch and cursor reporter, using the state of one session. Most calls go
 * straight to the session on its own queue. Decisions for the owner and peer notices go to the
 * main actor through the status sink, while host locking and smart touch probes leave the queue
 * and come back through the session's self box, so that a late answer finds the session or is
 * dropped. Work that leaves the queue captures copies of what it needs, never the bridge itself.
 */
#include "sender/SenderControlBridge.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"
#include "platform/ScreenLocker.h"
#include "sender/HostLockNotice.h"
#include "sender/InputGates.h"
#include "sender/SenderSession.h"
#include "sender/TrackpadLayoutWatch.h"

namespace velkora {
namespace {

// With a check each 100 ms, a request is looked at roughly 30 times before it is answered
// "failed".
constexpr auto kLockTimeLimit = std::chrono::seconds(3);
constexpr auto kLockCheckInterval = std::chrono::milliseconds(100);

// Can be called off the session's queue: the answer is built and sent inside the task posted
// through the box. "req" is echoed only when the request had one, so the device can match the
// answer to its question.
void answerLockHost(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue, std::string_view result,
                    std::optional<int64_t> req) {
    SenderSession::postThroughSelfBox(box, queue, [result = std::string(result), req](SenderSession& sender) {
        nlohmann::ordered_json answer;
        answer["type"] = "lockMacResult";
        answer["result"] = result;
        if (req) answer["req"] = *req;
        sender.sendControlMessage(answer);
    });
}

// Watches for the screen to lock after the request, answering "locked" or, past the limit, "failed".
void awaitHostLock(std::shared_ptr<platform::ScreenLocker> locker, std::shared_ptr<SenderSessionSelfBox> box,
                   std::shared_ptr<Scheduler> queue, std::optional<int64_t> req, Instant deadline) {
    // Tested ahead of the deadline, so a lock that shows up at the very last check still counts as
    // "locked". An answer other than true just keeps the wait going.
    if (locker->isLocked() == true) return answerLockHost(box, *queue, "locked", req);
    if (queue->now() >= deadline) return answerLockHost(box, *queue, "failed", req);
    // The reference is taken before the closure moves the pointer out, so the call does not go
    // through an emptied pointer. The scheduler stays alive because the closure now owns it.
    auto& scheduler = *queue;
    scheduler.schedule(kLockCheckInterval, [locker = std::move(locker), box = std::move(box), queue = std::move(queue), req,
                                            deadline]() mutable {
        if (!box->load().lock()) return;  // the session is gone: nobody to answer
        awaitHostLock(std::move(locker), std::move(box), std::move(queue), req, deadline);
    });
}

}  // namespace

// ---- Facts ----

const DeviceHello* SenderControlBridge::hello() { return session_.lastHello_ ? &*session_.lastHello_ : nullptr; }
bool SenderControlBridge::isAuthorized() { return session_.sessionAuthorization_.isAdmitted(); }
std::optional<uint64_t> SenderControlBridge::verifiedGeneration() {
    return session_.sessionAuthorization_.snapshot().verifiedGeneration;
}
uint64_t SenderControlBridge::liveGeneration() { return session_.activeConnectionGeneration_; }
bool SenderControlBridge::ownerCheckInProgress() {
    // A session without this callback counts as having no check in progress; calling an empty
    // std::function would throw.
    return session_.ownerCheckInProgress_ && session_.ownerCheckInProgress_();
}
bool SenderControlBridge::lockScreenViewShown() {
    return session_.isLockScreenSessionLive() && session_.lockScreenView_.view.has_value();
}
bool SenderControlBridge::isHostUnlocked() { return session_.privacyGate_.isUnlocked(); }
// The desktop input test must pass in every case. While a lock screen session is live the privacy
// gate must also be unlocked; without one, the desktop test alone decides.
bool SenderControlBridge::canInjectInput() {
    if (!session_.passesDesktopInputTest()) return false;
    return session_.privacyGate_.isUnlocked() || !session_.isLockScreenSessionLive();
}
CaptureMode SenderControlBridge::mode() { return session_.mode_; }
bool SenderControlBridge::desiredVideoEnabled() { return session_.settings_.desiredVideoEnabled; }
bool SenderControlBridge::allowsWindowStreaming() { return session_.defaults_.boolean("allowWindowStreaming", true); }
double SenderControlBridge::nowMilliseconds() {
    using namespace std::chrono;
    // Counted in microseconds and then divided, which keeps the fraction: 1,700,000,000,123,456
    // microseconds become 1700000000123.456 milliseconds.
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

bool SenderControlBridge::hasDisplayArrangement() { return session_.displayArrangement().exists(); }

// ---- Actions ----

void SenderControlBridge::handleArrangementMessage(const std::string& type, const nlohmann::json& message) {
    session_.displayArrangement().handleMessage(type, message, canInjectInput());
}

void SenderControlBridge::log(std::string_view line) { session_.logLine(line); }
void SenderControlBridge::send(const nlohmann::ordered_json& message) { session_.sendControlMessage(message); }
void SenderControlBridge::sendText(std::string_view text) { session_.sendControlText(text); }
void SenderControlBridge::reportUnparseable(size_t bytes) { session_.unparseableControlLog_->record(int64_t(bytes)); }
void SenderControlBridge::handleHello(const std::string& payload) { session_.receiveHello(payload); }
void SenderControlBridge::handleInviteResponse(const nlohmann::json& message) { session_.receiveInviteResponse(message); }
void SenderControlBridge::promoteInteractiveWake() { session_.promoteInteractiveWake(); }
void SenderControlBridge::handleRemoteEndpoints(const std::string& payload) { session_.handleRemoteEndpoints(payload); }
void SenderControlBridge::requestKeyframe() { session_.setNeedsKeyframe(true); }

void SenderControlBridge::peerSleeping() {
    // Captures the sink alone, not this, so the task on the main actor touches neither the bridge
    // nor the session. A callback that is not set means the notice is dropped.
    SenderSession::runOnMainActor([sink = session_.statusSink_] {
        if (sink->onPeerSleeping) sink->onPeerSleeping();
    });
}

void SenderControlBridge::peerClosed() {
    SenderSession::runOnMainActor([sink = session_.statusSink_] {
        if (sink->onPeerClosed) sink->onPeerClosed();
    });
}

void SenderControlBridge::setAudioEnabled(bool enabled) { session_.setAudioEnabled(enabled); }

void SenderControlBridge::applyMaxFPSRequest(bool enabled, int maxFPS) {
    // Before the first hello there is no device description to judge the request by, so it is
    // dropped.
    if (session_.lastHello_) session_.handleMaxFPSRequest(enabled, maxFPS, *session_.lastHello_);
}

void SenderControlBridge::applyExtendShapeRequest(const nlohmann::json& message) {
    auto preference = parseExtendShapePreference(message);
    if (!preference) return;
    // A request without a desktop size keeps the size the session already has; otherwise changing
    // another part of the shape would replace it with whatever the parser left there.
    if (!parseExtendDesktopSize(message)) preference->desktopSize = session_.extendShapePreference().desktopSize;
    session_.applyExtendShapeRequest(*preference);
}

void SenderControlBridge::handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) {
    session_.workspaceDisplay().handleRequest(message);
}

void SenderControlBridge::setVideoEnabled(bool enabled) {
    // The video switch is the owner's; a request that needs no decision still goes the same way.
    raise(OwnerRequest{OwnerRequest::Kind::videoEnabled, "", std::nullopt, enabled, false});
}

void SenderControlBridge::sendDisplayModeState() { session_.sendDisplayModeState(); }

void SenderControlBridge::resetDeviceInput() {
    // Held input is released here before the device is told, so when "inputReset" arrives this
    // side no longer holds anything from before it.
    session_.releaseAllHeldInput();
    session_.sendControlMessage(nlohmann::ordered_json{{"type", "inputReset"}});
}

void SenderControlBridge::showLockScreen() { session_.showLockScreen(); }

void SenderControlBridge::closeLockScreen() {
    // Only the log line depends on an open view. Ending the view and sending the lock state happen
    // either way, so a device that closes a view already gone still learns where things stand.
    if (session_.lockScreenView_.active) session_.logLine("lockScreen: closed by the receiver");
    session_.endLockScreenView();
    session_.sendHostLockState();
}

// Asking for input goes to the owner unless the grant already stands; giving it up takes effect at
// once. Both requests carry the connection generation and a revision, so an answer can be matched
// to its question. With the revision at 4, asking raises a request with 4; a following refusal
// raises one with 5, and the earlier question can be told to be outdated.
void SenderControlBridge::handleInputRequest(bool allowed) {
    const uint64_t generation = session_.activeConnectionGeneration_;
    if (allowed) {
        const auto state = session_.sessionAuthorization_.snapshot();
        // The grant must be present as well as equal: two empty optionals compare equal, so
        // without that test a missing grant and a missing verified generation would pass as a
        // grant.
        if (state.isAdmitted() && state.inputGrantGeneration && state.inputGrantGeneration == state.verifiedGeneration) {
            session_.sendAllowInputState();
            return;
        }
        OwnerRequest request{OwnerRequest::Kind::inputRequest};
        request.enabled = true;
        request.generation = generation;
        request.revision = session_.inputRequestRevision_.get();
        raise(std::move(request));
        return;
    }
    // Incremented and read in one access, so the number sent with the request is the one this
    // refusal produced.
    const uint64_t revision = session_.inputRequestRevision_.with([](uint64_t& r) { return ++r; });
    OwnerRequest request{OwnerRequest::Kind::inputRequest};
    request.generation = generation;
    request.revision = revision;
    raise(std::move(request));
    // The grant is withdrawn here on the session's queue without waiting for the main actor to
    // handle the request raised above.
    session_.revokeInputGrant(std::nullopt);
}

// Goes from the session's queue to the main actor for the lock call, then back to the queue to
// poll for the result. The device hears "accessibility" when there is no locker or the call fails,
// otherwise "locked" or "failed" from the polling. Copies of the locker, box and queue travel
// along, so no step needs the session to be alive.
void SenderControlBridge::lockHost(std::optional<int64_t> req) {
    auto locker = session_.screenLocker_;
    auto box = session_.selfBox_;
    auto queue = session_.queue_;
    if (!locker) return answerLockHost(box, *queue, "accessibility", req);
    SenderSession::runOnMainActor([locker = std::move(locker), box = std::move(box), queue = std::move(queue), req]() mutable {
        if (auto status = locker->lock(); !status) return answerLockHost(box, *queue, "accessibility", req);
        // The limit starts after a successful lock call, so time spent waiting for the main actor
        // is not counted.
        const Instant deadline = queue->now() + kLockTimeLimit;
        // The queue is copied into the closure rather than moved, because post is being called
        // through that same pointer.
        queue->post([locker = std::move(locker), box, queue, req, deadline]() mutable {
            awaitHostLock(std::move(locker), std::move(box), std::move(queue), req, deadline);
        });
    });
}

void SenderControlBridge::watchTrackpadLayout(bool on, bool inWindow) { session_.layoutWatch_->handle(on, inWindow); }

void SenderControlBridge::setKeyboardOpen(bool open) {
    if (auto* follower = session_.textCaretFollower()) follower->setKeyboardOpen(open);
}

void SenderControlBridge::noteKeystroke() {
    if (auto* follower = session_.textCaretFollower()) follower->noteInput();
}

// Says whether a phase fits what is tracked for its kind. "began" is true only if the kind was not
// already active, "changed" only while it is, and an end only if there was something to end. So
// began, began, changed, ended, changed gives true, false, true, true, false. An unknown phase is
// false and alters nothing.
bool SenderControlBridge::trackNativeGesture(std::string_view kind, std::string_view phase) {
    auto& gestures = session_.nativeAppGestureState_;
    const std::string name(kind);
    if (phase == "began") return gestures.insert(name).second;
    if (phase == "changed") return gestures.count(name) != 0;
    if (phase == "ended" || phase == "cancelled") return gestures.erase(name) != 0;
    return false;
}

void SenderControlBridge::performSystemGesture(std::string_view name) {
    // Held input goes up first; this computer has no system gestures to perform in its place.
    (void)name;
    session_.releaseAllHeldInput();
}

int SenderControlBridge::pendingSends() {
    std::lock_guard guard(session_.media_->pipelineState().lock);
    return session_.media_->pipelineState().pendingSends;
}

void SenderControlBridge::raise(OwnerRequest request) {
    // The request is moved into the task, since the caller's copy is gone by the time the main
    // actor runs it.
    SenderSession::runOnMainActor([sink = session_.statusSink_, request = std::move(request)] {
        if (sink->onOwnerRequest) sink->onOwnerRequest(request);
    });
}

// ---- Trackpad layout watch ----

bool SenderControlBridge::watchAllowed(uint64_t generation, bool inWindow) {
    if (session_.isStopped()) return false;
    // With video on, a watch is allowed only for the trackpad inside Window mode, on a device that
    // supports workspaces and with window streaming permitted. With video off these conditions do
    // not apply, and the checks below decide alone.
    if (session_.videoEnabled_) {
        const DeviceHello* device = hello();
        if (!inWindow || session_.mode_ != CaptureMode::window || !device || !device->supportsWorkspace() ||
            !allowsWindowStreaming())
            return false;
    }
    const auto state = session_.sessionAuthorization_.snapshot();
    // Ties the watch to the connection it was started on: after a redial the generations differ
    // and the old watch is no longer allowed.
    if (!state.isAdmitted() || state.transportGeneration != generation) return false;
    return session_.passesDesktopInputTest() && session_.privacyGate_.isUnlocked() && session_.console_.isActive() &&
           !ownerCheckInProgress();
}

// ---- Cursor reports ----

bool SenderControlBridge::contentAllowed() {
    return allowsContent(session_.privacyGate_.value(), session_.isLockScreenSessionLive());
}

// A display id of 0 counts as nothing being captured, so there is no display to report a cursor
// on.
bool SenderControlBridge::reportsAllowed() { return session_.captureDisplayID_ != 0 && session_.isSessionAdmitted(); }

std::optional<CursorReentryPoint> SenderControlBridge::devicePointer() {
    auto* device = injector();
    if (!device) return std::nullopt;
    // The same lock is held when notePointer writes, so x and y come from one and the same update.
    std::lock_guard guard(device->inputLock());
    auto point = device->pointer().lastPointOnDisplay();
    if (!point) return std::nullopt;
    return CursorReentryPoint{point->x, point->y};
}

void SenderControlBridge::notePointer(ScreenPoint point) {
    if (auto* device = injector()) {
        std::lock_guard guard(device->inputLock());
        device->pointer().notePointer(point);
    }
}

double SenderControlBridge::uptimeSeconds() { return session_.queue_->uptimeSeconds(); }

// ---- Input intake ----

DeviceInputInjector* SenderControlBridge::injector() { return session_.inputInjector_.get(); }

bool SenderControlBridge::inputGrantLive() { return session_.passesDesktopInputTest(); }

bool SenderControlBridge::admitsLockScreenTag(std::string_view kind, const nlohmann::json& message) {
    return session_.admitLockScreenPointer(kind, message);
}

bool SenderControlBridge::admitInput(const LockScreenInputEvent& event) { return session_.admitLockScreenInput(event); }

InputEpisode SenderControlBridge::episodeOf(const nlohmann::json& message) {
    const LockScreenTag tag = readLockScreenTag(message);
    if (!tag.tagged) return InputEpisode{};
    // A tagged message that lacks a view number is put under number 0 instead of being treated as
    // untagged.
    return InputEpisode{tag.view.value_or(0)};
}

// True means the message was refused here and must go no further. Key-downs are refused when their
// tag does not match the view shown, or when they are untagged while a lock screen session is
// live. Releases return false even then, so a key already held can still go up. With view 7 shown,
// a "down" tagged 6 is refused, while an "up" tagged 6 passes on.
bool SenderControlBridge::takesLockScreenKeyboard(std::string_view action, const nlohmann::json& message) {
    const LockScreenTag tag = readLockScreenTag(message);
    const bool live = session_.isLockScreenSessionLive();
    // Needs a tag, a live session and a view number on both sides; a tag without a number does not
    // match.
    const bool matches = tag.tagged && live && session_.lockScreenView_.view && tag.view == int64_t(*session_.lockScreenView_.view);
    std::optional<std::string_view> text;
    if (auto it = message.find("text"); it != message.end() && it->is_string()) text = it->get_ref<const std::string&>();
    const bool keyDown = action == "press" || action == "down" || action == "text" || action == "modifierDown";
    if (tag.tagged && !matches) {
        if (keyDown) session_.refuseLockScreenKeys(action, text, session_.privacyGate_.isUnlocked() ? "unlocked" : "notShown");
        return keyDown;
    }
    if (!tag.tagged && live) {
        if (keyDown) session_.refuseLockScreenKeys(action, text, "untagged");
        return keyDown;
    }
    return false;
}

bool SenderControlBridge::drivesDesktopPointer(const nlohmann::json& message) {
    return session_.usesDesktopTrackpad(message);
}

bool SenderControlBridge::usesTrackpadPoints(const nlohmann::json& message) {
    // The namespace is needed: inside this method the bare name would find the member, which hides
    // the free function.
    return velkora::usesTrackpadPoints(session_.inputGateFacts(), message);
}

bool SenderControlBridge::acceptsKeyboardInput() { return session_.acceptsKeyboardInput(); }

void SenderControlBridge::recordInputLatency(double milliseconds) { session_.recordInputLatency(milliseconds); }

void SenderControlBridge::answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) {
    // Builds the one reply used by both paths below. An empty verdict equals neither value, so
    // both flags go out false.
    auto answer = [id](SenderSession& sender, std::optional<SmartTouchVerdict> verdict) {
        nlohmann::ordered_json message;
        message["type"] = "smartTouchProbeResult";
        message["id"] = id;
        message["scrollable"] = verdict == SmartTouchVerdict::scroll;
        message["windowDrag"] = verdict == SmartTouchVerdict::windowDrag;
        sender.sendControlMessage(message);
    };
    // Without a point or a classifier there is nothing to look up; the device still gets its
    // reply, at once and on this queue.
    if (!point || !session_.smartTouch_) return answer(session_, std::nullopt);
    // The accessibility tree is asked off the session's queue; a session gone by then hears nothing.
    smartTouchClassifierQueue()->post([classifier = session_.smartTouch_, box = session_.selfBox_, queue = session_.queue_,
                                       point = *point, answer] {
        const auto verdict = classifier->classify(point);
        SenderSession::postThroughSelfBox(box, *queue, [answer, verdict](SenderSession& sender) { answer(sender, verdict); });
    });
}

}  // namespace velkora
