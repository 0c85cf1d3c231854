/*
 * Announces the end of a session to the sender and then carries out the local steps through the
 * supplied effects. The frame's completion and a fallback timer share one run-once finish, so the
 * slower of them does nothing. A disconnect also leaves its finish in a shared box, from which
 * finishPendingDisconnect can run it early; a close does not. Queued work holds a weak reference
 * to a life token and does nothing once the closer is gone.
 */
#include "receiver/session/ReceiverSessionCloser.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "foundation/Log.h"

namespace velkora {

ReceiverSessionCloser::ReceiverSessionCloser(Scheduler& queue, ReceiverControlSender sender,
                                             std::shared_ptr<ReconnectContext> reconnect, Effects effects)
    : queue_(queue), sender_(std::move(sender)), reconnect_(std::move(reconnect)), effects_(std::move(effects)) {}

ReceiverSessionCloser::Finish ReceiverSessionCloser::once(Finish finish) {
    // The flag is shared by all copies of the returned function, so the copies given to the send
    // completion, the timer and the pending box count as one.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    return [fired, finish = std::move(finish)] {
        if (!fired->exchange(true)) finish();
    };
}

void ReceiverSessionCloser::disconnect(std::function<void()> completion) {
    std::weak_ptr<int> alive = alive_;
    auto finishWith = [this, alive, completion](std::shared_ptr<ReceiverSessionLink> announcedOn) {
        return [this, alive, completion, announcedOn] {
            if (alive.lock()) finishDisconnect(announcedOn, completion);
        };
    };
    auto live = sender_.targets()->liveConnection();
    if (!live) {
        // With nothing to announce there is nothing to wait for, so the finish runs within this
        // call.
        pendingDisconnect_->set(nullptr);
        log("disconnecting — no live connection");
        return finishDisconnect(nullptr, completion);
    }
    Finish finish = once(finishWith(live));
    pendingDisconnect_->set(finish);
    log("disconnecting — announcing closing to the sender");
    // Send completions come on the connection's own queue, so the finish is posted to the
    // receiver's queue, and the token is checked before that queue is used.
    sender_.send({{"type", "closing"}}, live, [this, alive, finish] {
        if (alive.lock()) queue_.post(finish);
    });
    queue_.schedule(kAnnounceFallback, finish);
}

bool ReceiverSessionCloser::finishPendingDisconnect() {
    // Taking the finish out of the box makes a second call return false.
    auto finish = pendingDisconnect_->exchange(nullptr);
    if (!finish) return false;
    finish();
    return true;
}

void ReceiverSessionCloser::finishDisconnect(const std::shared_ptr<ReceiverSessionLink>& announcedOn,
                                             const std::function<void()>& completion) {
    pendingDisconnect_->set(nullptr);
    reconnect_->with([](ReconnectSnapshot& snapshot) { snapshot.manualConnectPeerID.reset(); });
    if (effects_.dropConnection) effects_.dropConnection(announcedOn, {});
    if (effects_.setStatus) effects_.setStatus("Disconnected");
    if (effects_.resetSessionState) effects_.resetSessionState();
    if (completion) completion();
}

void ReceiverSessionCloser::close(const std::string& type, const std::string& statusText,
                                  std::function<void()> completion) {
    std::weak_ptr<int> alive = alive_;
    Finish finish = once([this, alive, statusText, completion] {
        if (alive.lock()) finishClose(statusText, completion);
    });
    auto live = sender_.targets()->liveConnection();
    if (!live) {
        log("closing session (" + type + ") — no live connection");
        return finish();
    }
    log("closing session — announcing " + type + " to the sender");
    sender_.send({{"type", type}}, live, [this, alive, finish] {
        if (alive.lock()) queue_.post(finish);
    });
    queue_.schedule(kAnnounceFallback, finish);
}

void ReceiverSessionCloser::finishClose(const std::string& statusText, const std::function<void()>& completion) {
    if (effects_.cancelListeners) effects_.cancelListeners();
    reconnect_->with([](ReconnectSnapshot& snapshot) { snapshot.manualConnectPeerID.reset(); });
    std::weak_ptr<int> alive = alive_;
    auto closed = [this, alive, completion] {
        // The token is checked twice: once before the queue is used, and again when the posted
        // work runs, as the closer may go away in between.
        if (alive.lock()) queue_.post([alive, completion] {
            if (alive.lock() && completion) completion();
        });
    };
    if (effects_.dropConnection) effects_.dropConnection(nullptr, closed);
    // Set after the drop, so this text stands even if dropping the connection shows a status of
    // its own.
    if (effects_.setStatus) effects_.setStatus(statusText);
    if (effects_.resetSessionState) effects_.resetSessionState();
    // With no drop effect nothing would call `closed`, so the completion runs here instead.
    if (!effects_.dropConnection && completion) completion();
}

}  // namespace velkora
