/*
 * Keeps a connect request in the shared reconnect context and its announcement token in this
 * object, each with its own lifetime. A new request is stored before the reconnect run starts and
 * the token goes out, and publishToken checks that the request still stands, since effects run in
 * between. Refreshing renews both, and withdrawing removes both.
 */
#include "receiver/reconnect/ReceiverManualConnect.h"

#include <utility>

#include "foundation/Log.h"

namespace velkora {
namespace {

std::chrono::system_clock::time_point requestDeadline() {
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(ReceiverManualConnect::kRequestLifetime);
}

}  // namespace

ReceiverManualConnect::ReceiverManualConnect(Scheduler& queue, std::shared_ptr<ReconnectContext> reconnect,
                                             Effects effects)
    : queue_(queue), reconnect_(std::move(reconnect)), effects_(std::move(effects)) {}

ReceiverManualConnect::~ReceiverManualConnect() {
    if (expiry_) expiry_->cancel();
}

void ReceiverManualConnect::request(const std::optional<std::string>& peer) {
    const ManualConnectRequest made{effects_.newID(), peer, requestDeadline()};
    reconnect_->with([&](ReconnectSnapshot& snapshot) {
        // Without a peer, the manualConnectPeerID already in the context is left as it is.
        if (peer) snapshot.manualConnectPeerID = peer;
        snapshot.manualConnectRequest = made;
    });
    log("connectDebug: receiverConnectRequest peer=local");
    if (effects_.finishPendingDisconnect) effects_.finishPendingDisconnect();
    // Comes after the pending disconnect has finished, so the flag is false when the reconnect run
    // begins, whatever the finish did to it.
    reconnect_->with([](ReconnectSnapshot& snapshot) { snapshot.peerIsIncompatible = false; });
    if (effects_.beginManualConnect) effects_.beginManualConnect(made.id);
    publishToken(made.id);
}

void ReceiverManualConnect::refresh() {
    auto standing = reconnect_->with([](ReconnectSnapshot& snapshot) -> std::optional<std::string> {
        if (!snapshot.manualConnectRequest) return std::nullopt;
        // Only the deadline moves; the id stays, so a run begun under it still matches. A request
        // made at 0 s and refreshed at 20 s lasts until 50 s.
        snapshot.manualConnectRequest->until = requestDeadline();
        return snapshot.manualConnectRequest->id;
    });
    if (standing) publishToken(*standing);
}

void ReceiverManualConnect::publishToken(const std::string& requestID) {
    const auto standing = reconnect_->get().manualConnectRequest;
    if (!standing || standing->id != requestID) {
        log("connectDebug: connect request no longer standing — token not published");
        return;
    }
    token_ = effects_.newID();
    if (expiry_) expiry_->cancel();
    if (effects_.advertiseToken) effects_.advertiseToken(token_);
    std::weak_ptr<int> alive = alive_;
    expiry_ = queue_.schedule(kTokenLifetime, [this, alive, token = *token_] {
        // The captured token is compared so that a late timer of an earlier token cannot clear a
        // newer one. alive comes first because token_ is a member.
        if (!alive.lock() || token_ != token) return;
        clearToken();
    });
}

void ReceiverManualConnect::clearToken() {
    if (expiry_) expiry_->cancel();
    expiry_.reset();
    // Emptying token_ in the same step as the test means the announcement is taken back once for
    // each token; a repeated call ends here.
    if (!std::exchange(token_, std::nullopt)) return;
    if (effects_.advertiseToken) effects_.advertiseToken(std::nullopt);
}

void ReceiverManualConnect::withdraw(const std::string& peer) {
    auto withdrawn = reconnect_->with([&](ReconnectSnapshot& snapshot) -> std::optional<std::string> {
        if (snapshot.manualConnectPeerID == peer) snapshot.manualConnectPeerID.reset();
        auto& request = snapshot.manualConnectRequest;
        // A request without a peer matches whichever peer is withdrawn: withdrawing "A" removes
        // it, while a request for "B" stays.
        if (!request || (request->peerID && *request->peerID != peer)) return std::nullopt;
        auto id = request->id;
        request.reset();
        return id;
    });
    if (!withdrawn) return;
    clearToken();
    log("connectDebug: connect request withdrawn peer=" + peer);
    if (effects_.endManualConnect) effects_.endManualConnect(*withdrawn);
}

void ReceiverManualConnect::reconnectNow() {
    if (effects_.finishPendingDisconnect) effects_.finishPendingDisconnect();
    // Read after the pending disconnect has finished, since that may change the phase. Without a
    // phase effect, connected is assumed, which matches neither branch below, so nothing more
    // happens.
    const auto phase = effects_.phase ? effects_.phase() : ReceiverSessionPhase::connected;
    if (phase == ReceiverSessionPhase::disconnected || phase == ReceiverSessionPhase::reconnectFailed) {
        log("manual reconnect requested");
        const ManualConnectRequest made{effects_.newID(), std::nullopt, requestDeadline()};
        reconnect_->with([&](ReconnectSnapshot& snapshot) {
            snapshot.peerIsIncompatible = false;
            snapshot.manualConnectRequest = made;
        });
        if (effects_.beginManualConnect) effects_.beginManualConnect(made.id);
        // This path publishes no token; it rearms the listeners instead, whereas the
        // peerDisconnected branch goes through request and does publish one.
        if (effects_.rearmListeners) effects_.rearmListeners();
        return;
    }
    if (phase == ReceiverSessionPhase::peerDisconnected) {
        log("connectDebug: peerDisconnected reconnect -> requestConnect");
        request(std::nullopt);
    }
}

}  // namespace velkora
