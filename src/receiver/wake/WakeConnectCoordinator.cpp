/*
 * Drives a wake-and-connect attempt as a state machine whose state is attempt_. begin() publishes
 * the connect request and starts the burst, refresh and overall timers; from then on
 * receiverChanged() compares the receiver's published values with those last seen and hands each
 * difference to the handler that moves the stage. A lost session goes back to waking and may renew
 * the request, while a picture, a cancel, the timeout or a final loss ends the attempt and stops
 * the timers. Handlers test the stage before they move it, so late notices and timers find nothing
 * to do.
 */
#include "receiver/wake/WakeConnectCoordinator.h"

#include <algorithm>
#include <utility>

#include "discovery/WakeMetadata.h"
#include "discovery/WakeOnLAN.h"
#include "foundation/Log.h"
#include "receiver/session/StreamReceiver.h"

namespace velkora {

const char* WakeConnectStage::name() const {
    switch (kind) {
        case Kind::failed: return "failed";
        case Kind::idle: return "idle";
        case Kind::preparing: return "preparing";
        case Kind::waking: return "waking";
        case Kind::waitingForConnection: return "waitingForConnection";
        case Kind::authenticating: return "authenticating";
        case Kind::promoting: return "promoting";
        case Kind::waitingForVideo: return "waitingForVideo";
        case Kind::connected: return "connected";
    }
    return "idle";
}

namespace {

// Bursts and renewals are counted over the whole attempt, promotes per session generation: a
// reconnect under a new generation gets three promotes again, but no further bursts.
constexpr int kMaxBursts = 3;
constexpr int kMaxRenewals = 3;
constexpr int kMaxPromotes = 3;

// The stream receiver as the coordinator sees it.
class StreamReceiverWakeLink final : public WakeConnectReceiver {
public:
    explicit StreamReceiverWakeLink(std::shared_ptr<StreamReceiver> receiver) : receiver_(std::move(receiver)) {}
    // The receiver is shared and may outlive this link, so the registration is taken back here.
    ~StreamReceiverWakeLink() override {
        if (observer_) receiver_->unobservePublished(*observer_);
    }
    bool connected() const override { return receiver_->published().connected; }
    ReceiverSessionState session() const override { return receiver_->published().session; }
    std::optional<std::string> authenticatedPeerID() const override { return receiver_->published().authenticatedPeerID; }
    VideoPixelSize videoSize() const override { return receiver_->published().videoSize; }
    std::optional<std::string> promoteInteractiveWakeResult() const override {
        return receiver_->published().promoteInteractiveWakeResult;
    }
    std::optional<std::string> lastForgottenPeerID() const override { return receiver_->published().lastForgottenPeerID; }
    void requestManualConnect(const std::string& peer, std::optional<ReceiverDisplayMode> mode) override {
        receiver_->requestManualConnect(peer, mode);
    }
    void refreshManualConnect() override { receiver_->refreshManualConnect(); }
    void withdrawManualConnect(const std::string& peer) override { receiver_->withdrawManualConnect(peer); }
    void sendPromoteInteractiveWake() override { receiver_->requests().sendPromoteInteractiveWake(); }
    void observe(std::function<void()> changed) override {
        if (observer_) receiver_->unobservePublished(*observer_);
        observer_ = receiver_->observePublished(std::move(changed));
    }

private:
    const std::shared_ptr<StreamReceiver> receiver_;
    std::optional<uint64_t> observer_;
};

}  // namespace

WakeConnectCoordinator::WakeConnectCoordinator(Parts parts) : parts_(std::move(parts)) {}

WakeConnectCoordinator::~WakeConnectCoordinator() { stopTimers(); }

std::shared_ptr<WakeConnectCoordinator> WakeConnectCoordinator::forReceiver(std::shared_ptr<StreamReceiver> receiver,
                                                                            Scheduler& main, const UserDefaults& defaults,
                                                                            bool separateReceiverRole) {
    return std::make_shared<WakeConnectCoordinator>(
        Parts{std::make_shared<StreamReceiverWakeLink>(std::move(receiver)), main, defaults, separateReceiverRole});
}

bool WakeConnectCoordinator::stageIs(std::initializer_list<Kind> kinds) const {
    return std::find(kinds.begin(), kinds.end(), attempt_.stage.kind) != kinds.end();
}

// Replaces the stage alone: the counters stay and an earlier failure reason is cleared. Callers
// follow with changed() to tell the listener.
void WakeConnectCoordinator::setStage(Kind kind) {
    attempt_.stage = WakeConnectStage{kind, {}};
}

void WakeConnectCoordinator::changed() {
    if (onAttemptChange) onAttemptChange();
}

void WakeConnectCoordinator::write(const std::string& line) const {
    if (parts_.log) parts_.log(line);
    else velkora::log(line);
}

std::string WakeConnectCoordinator::statusText() const {
    switch (attempt_.stage.kind) {
        case Kind::idle:
        case Kind::failed: return "";
        case Kind::preparing: return "Waking\u2026";
        case Kind::waking:
        // Without usable wake data no burst is ever counted, so the text says "Connecting" rather
        // than claim a wake that was not tried.
        case Kind::waitingForConnection: return attempt_.wolBurstsSent > 0 ? "Waking\u2026" : "Connecting\u2026";
        case Kind::authenticating: return "Connecting\u2026";
        case Kind::promoting: return "Waking display\u2026";
        case Kind::waitingForVideo: return "Starting video\u2026";
        case Kind::connected: return "Connected";
    }
    return "";
}

void WakeConnectCoordinator::begin(const std::string& peer, std::optional<ReceiverDisplayMode> mode) {
    if (parts_.receiver->connected()) return;
    // Asking again for the peer already in progress keeps its counters and its deadline; another
    // peer replaces the attempt.
    if (activePeerID_ == peer && attempt_.stage.active()) return;
    stopTimers();
    subscribeOnce();
    activePeerID_ = peer;
    activeMode_ = mode;
    // A fresh value zeroes the counters and forgets the promote generations. Only the ID carries
    // on, so attempt 4 is followed by 5.
    attempt_ = WakeConnectAttempt{WakeConnectStage{Kind::preparing, {}}, attempt_.attemptID + 1, peer};
    changed();
    write("wakeConnect: begin peer=" + peer + " attempt=" + std::to_string(attempt_.attemptID));
    parts_.receiver->requestManualConnect(peer, mode);
    write("wakeConnect: listenerReady");
    // The request may already have raised a notice that moved the stage; only an attempt still in
    // preparing is stepped on, so that progress is not overwritten.
    if (stageIs({Kind::preparing})) {
        setStage(Kind::waking);
        changed();
        write("wakeConnect: connectRequestPublished token=pending");
    }
    // Has to come after the step out of preparing, because sendBurst() does nothing in that stage.
    startWakeBursts();
    startTokenRefresh();
    // One deadline covers the whole attempt: falling back to waking or renewing the request does
    // not extend it.
    overallTimeoutTimer_ = arm(kOverallTimeout, [](WakeConnectCoordinator& self) {
        self.overallTimeoutTimer_.reset();
        if (!self.attempt_.stage.active()) return;
        const std::string before = self.attempt_.stage.name();
        // The attempt is ended before the request is withdrawn, so a notice raised by the
        // withdrawal finds it inactive. activePeerID_ outlives end(), which is what lets the next
        // line name the peer.
        self.end("timedOut", "wakeConnect: timedOut stage=" + before);
        if (self.activePeerID_) self.parts_.receiver->withdrawManualConnect(*self.activePeerID_);
    });
}

void WakeConnectCoordinator::cancel() {
    if (!attempt_.stage.active()) return;
    end("cancelled", "wakeConnect: cancelled");
    if (activePeerID_) parts_.receiver->withdrawManualConnect(*activePeerID_);
}

void WakeConnectCoordinator::subscribeOnce() {
    // The subscription is kept across attempts, so a later begin() must not add a second one or
    // retake the seen values.
    if (std::exchange(subscribed_, true)) return;
    // The current values are taken in as they are; the forgotten peer only from its next change on.
    observedSession_ = parts_.receiver->session();
    observedAuthenticatedPeerID_ = parts_.receiver->authenticatedPeerID();
    seenVideoSize_ = parts_.receiver->videoSize();
    seenPromoteResult_ = parts_.receiver->promoteInteractiveWakeResult();
    seenForgottenPeerID_ = parts_.receiver->lastForgottenPeerID();
    std::weak_ptr<int> alive = alive_;
    parts_.receiver->observe([this, alive] {
        if (alive.lock()) receiverChanged();
    });
}

// Runs on any published change and works out what differs. When one notice brings both a connected
// session and its peer, sessionChanged() already starts the promote; the call through
// authenticatedPeerChanged() then finds the stage at promoting and returns, so it is sent once.
void WakeConnectCoordinator::receiverChanged() {
    // A session and its sender may change in one notice: the session is judged by the sender it proved
    // to be, never by the one before.
    const auto peer = parts_.receiver->authenticatedPeerID();
    const bool peerChanged = peer != observedAuthenticatedPeerID_;
    if (peerChanged) observedAuthenticatedPeerID_ = peer;
    const auto session = parts_.receiver->session();
    if (session != observedSession_) sessionChanged(session);
    if (peerChanged) authenticatedPeerChanged(peer);
    const auto size = parts_.receiver->videoSize();
    // The exchange comes before the stage test, so the new size is remembered even between
    // attempts and is not taken for a change later.
    if (size != std::exchange(seenVideoSize_, size) && attempt_.stage.active()) checkVideo(size);
    const auto result = parts_.receiver->promoteInteractiveWakeResult();
    if (result != std::exchange(seenPromoteResult_, result)) promoteResult(result);
    const auto forgotten = parts_.receiver->lastForgottenPeerID();
    if (forgotten != std::exchange(seenForgottenPeerID_, forgotten) && forgotten && !forgotten->empty() &&
        forgotten == activePeerID_ && attempt_.stage.active())
        end("peerForgotten", "wakeConnect: failed reason=peerForgotten");
}

void WakeConnectCoordinator::sessionChanged(const ReceiverSessionState& session) {
    // Stored before the active test, so the next attempt compares against the latest session and
    // not one from an earlier attempt.
    observedSession_ = session;
    if (!attempt_.stage.active() || !activePeerID_) return;
    switch (session.phase) {
        case ReceiverSessionPhase::connecting:
            if (stageIs({Kind::waking, Kind::waitingForConnection})) {
                setStage(Kind::authenticating);
                changed();
                write("wakeConnect: transportReady");
            }
            return;
        case ReceiverSessionPhase::connected: return applicationAuthenticated(session.generation);
        case ReceiverSessionPhase::paused: return;
        case ReceiverSessionPhase::unrecoverable: {
            const std::string before = attempt_.stage.name();
            return end("protocolIncompatible", "wakeConnect: failed reason=protocolIncompatible stage=" + before);
        }
        case ReceiverSessionPhase::disconnected:
            // A deliberate disconnect is final and takes the request back; other losses keep the
            // attempt alive until its deadline.
            if (session.lossReason == ReceiverSessionLossReason::explicitDisconnect) {
                end("disconnected", "wakeConnect: ended reason=disconnected");
                parts_.receiver->withdrawManualConnect(*activePeerID_);
                return;
            }
            return backToWaiting(true);
        case ReceiverSessionPhase::reconnecting: return backToWaiting(true);
        // These two go back without renewing at once; the request is only refreshed by the timer.
        case ReceiverSessionPhase::reconnectFailed:
        case ReceiverSessionPhase::peerDisconnected: return backToWaiting(false);
    }
}

void WakeConnectCoordinator::backToWaiting(bool renew) {
    // Must be read before the stage is overwritten. Reaching one of these stages means the sender
    // took up the request, and only such a request may be renewed. The mark stays: after a
    // peerDisconnected while promoting, a later reconnecting notice arrives in waking and still
    // renews.
    if (stageIs({Kind::authenticating, Kind::promoting, Kind::waitingForVideo})) attempt_.connectRequestAnswered = true;
    setStage(Kind::waking);
    changed();
    if (renew) renewConnectRequest();
    // applicationAuthenticated() stopped the refresh, so a return to waiting has to start it
    // again.
    startTokenRefresh();
}

void WakeConnectCoordinator::authenticatedPeerChanged(const std::optional<std::string>& peer) {
    observedAuthenticatedPeerID_ = peer;
    if (attempt_.stage.active() && activePeerID_ && observedSession_ &&
        observedSession_->phase == ReceiverSessionPhase::connected)
        applicationAuthenticated(observedSession_->generation);
}

void WakeConnectCoordinator::applicationAuthenticated(int64_t generation) {
    // Called both for a connected session and for a newly proved peer, in whichever order they
    // come. It waits until both are known, and the stage test makes a repeated call harmless.
    if (!observedAuthenticatedPeerID_ || !stageIs({Kind::waking, Kind::waitingForConnection, Kind::authenticating})) return;
    // A session with another sender does not count.
    if (attempt_.peerID != observedAuthenticatedPeerID_) return;
    // An empty promoteGeneration differs too, so the first session takes this path. If generation
    // 7 used two promotes and 8 follows, the count starts at 0; a return of 7 keeps its two.
    if (attempt_.promoteGeneration != generation) {
        attempt_.promoteGeneration = generation;
        attempt_.promoteAttemptsThisGeneration = 0;
    }
    // A generation whose promote already succeeded is not asked again and only its picture is
    // awaited.
    setStage(attempt_.promoteSucceededGeneration == generation ? Kind::waitingForVideo : Kind::promoting);
    changed();
    write("wakeConnect: applicationAuthenticated generation=" + std::to_string(generation));
    if (tokenRefreshTimer_) tokenRefreshTimer_->cancel();
    tokenRefreshTimer_.reset();
    if (stageIs({Kind::waitingForVideo})) {
        write("wakeConnect: waitingForVideo");
        checkVideo(parts_.receiver->videoSize());
    } else {
        // Has to precede the picture check: with a picture already there, that check moves to
        // connected, and sendPromote() would then refuse to send. The retry timer armed here is
        // cancelled by the same check.
        sendPromote();
        // A picture that came while the session was still authenticating counts now: no later change of
        // its size would tell.
        checkVideo(parts_.receiver->videoSize());
    }
}

void WakeConnectCoordinator::renewConnectRequest() {
    if (!activePeerID_) return;
    // Renewal needs a request that was answered since the last one, so repeated reconnecting
    // notices without a new session in between use up only one of the three renewals.
    if (!stageIs({Kind::waking}) || !attempt_.connectRequestAnswered || attempt_.connectRequestRenewals >= kMaxRenewals)
        return;
    // Cleared and counted before the request goes out, so a notice raised from within that call
    // cannot renew a second time.
    attempt_.connectRequestAnswered = false;
    ++attempt_.connectRequestRenewals;
    changed();
    write("wakeConnect: connectRequestRenewed count=" + std::to_string(attempt_.connectRequestRenewals));
    parts_.receiver->requestManualConnect(*activePeerID_, activeMode_);
}

void WakeConnectCoordinator::startWakeBursts() {
    if (!activePeerID_) return;
    // When a check below fails the attempt goes on without packets: the request stays published
    // and is refreshed until the sender connects or the deadline passes.
    const auto hint = WakeMetadata::hintForPeer(parts_.defaults, *activePeerID_, parts_.separateReceiverRole);
    if (!hint) {
        write("wakeConnect: noWakePacket reason=noWakeMetadata \u2014 connecting without waking");
        return;
    }
    if (!hint->broadcastAddress) {
        write("wakeConnect: noWakePacket reason=noBroadcastAddress \u2014 connecting without waking");
        return;
    }
    // The address is the peer's word: a wake packet goes only to a broadcast address of this computer's
    // own networks, never to wherever a peer points it.
    const auto interfaces = parts_.interfaces ? parts_.interfaces() : systemWakeInterfaceFacts();
    if (!isOwnSubnetBroadcast(*hint->broadcastAddress, interfaces)) {
        write("wakeConnect: noWakePacket reason=broadcastNotOnThisNetwork \u2014 connecting without waking");
        return;
    }
    // Kept in members so the later bursts of this attempt reuse the address just checked.
    wakeMAC_ = hint->macAddress;
    wakeBroadcast_ = *hint->broadcastAddress;
    // The first burst leaves at once and the ticks follow every 600 ms, so the three go out at
    // about 0, 0.6 and 1.2 s.
    sendBurst();
    wolTimer_ = arm(kBurstInterval, [](WakeConnectCoordinator& self) { self.wakeTick(); });
}

void WakeConnectCoordinator::wakeTick() {
    wolTimer_.reset();
    // Returning without arming ends the chain. It is not restarted within the attempt, even if the
    // session later falls back to waking.
    if (!stageIs({Kind::waking, Kind::waitingForConnection}) || attempt_.wolBurstsSent >= kMaxBursts) return;
    sendBurst();
    wolTimer_ = arm(kBurstInterval, [](WakeConnectCoordinator& self) { self.wakeTick(); });
}

void WakeConnectCoordinator::sendBurst() {
    if (!stageIs({Kind::waking, Kind::waitingForConnection}) || attempt_.wolBurstsSent >= kMaxBursts) return;
    // Counted before sending and whatever the outcome, so a failed send still uses up one of the
    // three bursts.
    ++attempt_.wolBurstsSent;
    const auto outcome = WakeOnLAN::send(wakeMAC_, wakeBroadcast_, parts_.wakePort);
    write("wakeConnect: wolSent attempt=" + std::to_string(attempt_.wolBurstsSent) + " result=" + describeWakeSend(outcome));
    // Only a burst leads to waitingForConnection. An attempt without wake data stays in waking,
    // which is why the waiting checks accept both stages.
    if (stageIs({Kind::waking})) {
        setStage(Kind::waitingForConnection);
        write("wakeConnect: waitingForConnection");
    }
    changed();
}

void WakeConnectCoordinator::startTokenRefresh() {
    if (tokenRefreshTimer_) tokenRefreshTimer_->cancel();
    tokenRefreshTimer_ = arm(kTokenRefreshInterval, [](WakeConnectCoordinator& self) { self.refreshTick(); });
}

void WakeConnectCoordinator::refreshTick() {
    tokenRefreshTimer_.reset();
    // Past waiting the timer lapses by not being armed again; backToWaiting() starts a new one.
    if (!stageIs({Kind::preparing, Kind::waking, Kind::waitingForConnection})) return;
    parts_.receiver->refreshManualConnect();
    write("wakeConnect: connectRequestRefreshed");
    tokenRefreshTimer_ = arm(kTokenRefreshInterval, [](WakeConnectCoordinator& self) { self.refreshTick(); });
}

void WakeConnectCoordinator::sendPromote() {
    // Sends at about 0, 3 and 6 s while no success is reported. The retry at 9 s finds the count
    // at three and stops, and the stage stays promoting until a picture, a success or the
    // deadline.
    if (!stageIs({Kind::promoting}) || !attempt_.promoteGeneration ||
        attempt_.promoteSucceededGeneration == attempt_.promoteGeneration ||
        attempt_.promoteAttemptsThisGeneration >= kMaxPromotes)
        return;
    ++attempt_.promoteAttemptsThisGeneration;
    changed();
    const int64_t generation = *attempt_.promoteGeneration;
    write("wakeConnect: promoteSent generation=" + std::to_string(generation) +
          " attempt=" + std::to_string(attempt_.promoteAttemptsThisGeneration));
    parts_.receiver->sendPromoteInteractiveWake();
    if (promoteRetryTimer_) promoteRetryTimer_->cancel();
    // A fall back to waking does not cancel this timer, so the body checks that the stage and the
    // generation are still those it was armed for.
    promoteRetryTimer_ = arm(kPromoteRetry, [generation](WakeConnectCoordinator& self) {
        self.promoteRetryTimer_.reset();
        if (self.stageIs({Kind::promoting}) && self.attempt_.promoteGeneration == generation) self.sendPromote();
    });
}

void WakeConnectCoordinator::checkVideo(const VideoPixelSize& size) {
    // Both sides at 0 stand for no picture yet.
    if (size.width == 0 && size.height == 0) return;
    if (!stageIs({Kind::promoting, Kind::waitingForVideo})) return;
    // A picture settles the attempt even from promoting, without a promote result. The stage is
    // then no longer active, so later session losses do not reopen it.
    setStage(Kind::connected);
    changed();
    write("wakeConnect: connected");
    // Cancels the overall deadline as well.
    stopTimers();
}

void WakeConnectCoordinator::promoteResult(const std::optional<std::string>& result) {
    // Only text that starts with "Success" counts. Other results change nothing and leave the next
    // try to the retry timer.
    if (!result || result->rfind("Success", 0) != 0) return;
    if (!stageIs({Kind::promoting}) || !attempt_.promoteGeneration) return;
    // Remembered so that a fall back and return within this generation skips the promote.
    attempt_.promoteSucceededGeneration = attempt_.promoteGeneration;
    setStage(Kind::waitingForVideo);
    changed();
    write("wakeConnect: promoteSucceeded");
    write("wakeConnect: waitingForVideo");
    if (promoteRetryTimer_) promoteRetryTimer_->cancel();
    promoteRetryTimer_.reset();
    checkVideo(parts_.receiver->videoSize());
}

void WakeConnectCoordinator::end(const std::string& reason, const std::string& line) {
    // An attempt that has already ended keeps its first reason, writes no second line and only has
    // its timers stopped.
    if (attempt_.stage.active()) {
        attempt_.stage = WakeConnectStage{Kind::failed, reason};
        write(line);
        changed();
    }
    stopTimers();
}

void WakeConnectCoordinator::stopTimers() {
    for (Timer* timer : {&wolTimer_, &tokenRefreshTimer_, &promoteRetryTimer_, &overallTimeoutTimer_}) {
        if (*timer) (*timer)->cancel();
        timer->reset();
    }
}

Timer WakeConnectCoordinator::arm(Duration after, std::function<void(WakeConnectCoordinator&)> body) {
    // The body holds a bare pointer to the coordinator; alive_ dies with the coordinator, so a
    // handler that still runs afterwards fails the lock and does nothing.
    std::weak_ptr<int> alive = alive_;
    return parts_.main.schedule(after, [this, alive, body = std::move(body)] {
        if (alive.lock()) body(*this);
    });
}

}  // namespace velkora
