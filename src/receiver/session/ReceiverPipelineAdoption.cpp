// The pipeline actor's handling of incoming connections: adoption, parking until proof, and the sender
// that waits for its invitation to be answered.
#include <algorithm>

#include "foundation/Log.h"
#include "receiver/session/ReceiverPipelineActor.h"
#include "receiver/invitations/WaitingSenderFrames.h"

namespace velkora {

// A connection still in its handshake does not count, so it is replaced rather than protected by
// parking.
bool ReceiverPipelineActor::sessionIsLive() const { return connection_ && connection_->isReady(); }

// With a live session the new connection must first prove itself, so a dead or stale one cannot
// displace a working session. Without one, a ready or QUIC connection is adopted directly.
void ReceiverPipelineActor::acceptIncomingConnection(Link conn) {
    if (!conn) return;
    if (sessionIsLive()) {
        log("reconnectDebug: incomingReplacement peer via TLS listener — parked pending proof");
        parkConnection(conn);
        if (conn->isReady()) {
            // Sent now because adoptConnection skips the hello for a newcomer.
            if (host_.sendHello) host_.sendHello(conn);
            startProofRead(conn);
        }
        return;
    }
    if (conn->isReady() || conn->isQUIC()) {
        log("reconnectDebug: incomingReplacement peer via TLS listener");
        return adoptConnection(conn, false, {});
    }
    // Handed over before its handshake finished: it waits in the list until it ends or expires.
    log("reconnectDebug: incoming peer via TLS listener — adopting once its handshake completes");
    parkConnection(conn);
    whenEnded(conn, &ReceiverPipelineActor::removeParked);
}

// The connection holds this handler, so it captures the connection weakly; a strong capture would
// make the connection own itself. Handlers must check that the connection still has the role they
// expect, as it may have changed before the posted call runs.
void ReceiverPipelineActor::whenEnded(const Link& conn, void (ReceiverPipelineActor::*handler)(const Link&)) {
    std::weak_ptr<ReceiverSessionLink> weakConn = conn;
    std::weak_ptr<ReceiverPipelineActor> weak = weak_from_this();
    conn->setEndHandler([weak, weakConn, handler, &queue = queue_] {
        // The queue belongs to the receiver that owns this actor: a connection that ends after both are
        // gone finds no actor and leaves the queue alone.
        if (!weak.lock()) return;
        queue.post([weak, weakConn, handler] {
            auto self = weak.lock();
            auto ended = weakConn.lock();
            if (self && ended) ((*self).*handler)(ended);
        });
    });
}

// New entries go to the back, so the front has waited longest. With eight parked, a ninth removes
// the first, leaving seven, and is then appended.
void ReceiverPipelineActor::parkConnection(const Link& conn) {
    if (parked_.size() >= kMaxParked) {
        log("reconnectDebug: too many connections waiting — dropping the oldest");
        auto oldest = parked_.front();
        parked_.erase(parked_.begin());
        oldest->close(std::nullopt);
    }
    parked_.push_back(conn);
    std::weak_ptr<ReceiverSessionLink> weakConn = conn;
    // Never withdrawn: it does nothing for a connection that has left the list.
    after(kProofDeadline, [weakConn](ReceiverPipelineActor& self) {
        if (auto expired = weakConn.lock()) self.expireParkedConnection(expired);
    });
}

bool ReceiverPipelineActor::isParked(const Link& conn) const {
    return std::find(parked_.begin(), parked_.end(), conn) != parked_.end();
}

// Does nothing for a connection that is not in the list, so a late end report is harmless.
void ReceiverPipelineActor::removeParked(const Link& conn) {
    parked_.erase(std::remove(parked_.begin(), parked_.end(), conn), parked_.end());
}

void ReceiverPipelineActor::expireParkedConnection(const Link& conn) {
    // Within the 15 seconds the connection may have become the session or the waiting sender;
    // closing it then would cut a connection in use.
    if (!isParked(conn)) return;
    log("reconnectDebug: a waiting connection never proved itself — dropping it");
    removeParked(conn);
    conn->close(std::nullopt);
}

// Issues a single read. Its ended flag is ignored, because the judgement rests on whether any
// bytes came.
void ReceiverPipelineActor::startProofRead(const Link& conn) {
    std::weak_ptr<ReceiverSessionLink> weakConn = conn;
    std::weak_ptr<ReceiverPipelineActor> weak = weak_from_this();
    conn->receiveSome(kProofReadMaximum, [weak, weakConn, &queue = queue_](std::string bytes, bool,
                                                                             std::optional<std::string> error) {
        if (!weak.lock()) return;  // the receiver and its queue are gone
        queue.post([weak, weakConn, bytes = std::move(bytes), error = std::move(error)] {
            auto self = weak.lock();
            auto read = weakConn.lock();
            if (self && read) self->judgeParkedCandidate(read, bytes, error);
        });
    });
}

// Decides a parked connection after its first read: closed, held as a waiting sender, or adopted
// in place of the session.
void ReceiverPipelineActor::judgeParkedCandidate(const Link& conn, const std::string& bytes,
                                                 const std::optional<std::string>& error) {
    // It may have been evicted, expired or revoked between the read and this call.
    if (!isParked(conn)) return conn->close(std::nullopt);
    removeParked(conn);
    // Looked up now rather than at parking time, since the pairing may have been removed while the
    // connection waited.
    auto peer = host_.resolvePinnedPeerID ? host_.resolvePinnedPeerID(*conn) : std::nullopt;
    if (!peer) {
        log("reconnectDebug: parked candidate no longer resolves to a pinned peer — not adopting it");
        return conn->close(QUICApplicationError::peerRevoked);
    }
    // One byte is proof enough. The bytes travel on with the connection because they are already
    // consumed and cannot be read again.
    if (!bytes.empty()) {
        if (sessionBusyWithOtherPeer(*peer)) return holdWaitingSender(conn, *peer, bytes);
        return adoptConnection(conn, true, bytes);
    }
    log("ignored a stale TLS connection that closed at once" + (error ? " (" + *error + ")" : std::string()));
    conn->close(std::nullopt);
}

// True only for a ready, admitted session whose peer resolves and differs. A sender reconnecting
// therefore replaces its own old connection without waiting, and so does any newcomer while the
// session is not yet admitted.
bool ReceiverPipelineActor::sessionBusyWithOtherPeer(const std::string& peer) const {
    if (!connection_ || !connection_->isReady()) return false;
    if (!host_.sessionAdmitted || !host_.sessionAdmitted(state_.generation)) return false;
    auto sessionPeer = host_.resolvePinnedPeerID ? host_.resolvePinnedPeerID(*connection_) : std::nullopt;
    return sessionPeer && *sessionPeer != peer;
}

void ReceiverPipelineActor::holdWaitingSender(const Link& conn, const std::string& peer, std::string bytes) {
    // Only one sender can wait; a newer one pushes out the earlier.
    if (held_) dropWaitingSender(std::nullopt);
    log("sessionInvite: another computer waits for its invitation to be accepted peer=" + peer);
    // The read count starts at 1 because the proof read supplied these bytes.
    held_ = HeldNewcomer{conn, peer, std::move(bytes), 1, false};
    whenEnded(conn, &ReceiverPipelineActor::waitingSenderEnded);
    examineHeldSender();
}

void ReceiverPipelineActor::waitingSenderEnded(const Link& conn) {
    if (held_ && held_->conn == conn) dropWaitingSender(std::nullopt);
}

// Examines what has arrived and reads again until the buffer holds an invitation, shows an old
// sender or reaches a limit. Each further read comes back through waitingSenderReceived, which
// calls this again.
void ReceiverPipelineActor::examineHeldSender() {
    if (!held_ || held_->judged) return;
    switch (examineWaitingSender(held_->buffer)) {
        case WaitingSenderFinding::invitation:
            // Judged stops further examination and lets pingTick keep the connection open during
            // the wait. No read follows, so later bytes stay with the connection for whoever
            // adopts it.
            held_->judged = true;
            if (host_.judgeNewcomer) host_.judgeNewcomer(held_->conn, held_->peerID, held_->buffer);
            return;
        case WaitingSenderFinding::oldSender: {
            if (host_.admitsUnaskedSession && host_.admitsUnaskedSession(held_->peerID)) {
                // Moved out and cleared first, so the waiting role is over before the connection
                // becomes the session.
                auto waiting = std::move(*held_);
                held_.reset();
                return adoptConnection(waiting.conn, true, std::move(waiting.buffer));
            }
            return dropWaitingSender(std::nullopt);
        }
        case WaitingSenderFinding::nothingYet:
            break;
    }
    // With reads starting at 1, seven more are allowed; when the count is 8 and there is still no
    // finding, the sender is dropped. A buffer of 1,048,576 bytes or more is dropped too.
    if (held_->reads > kMaxWaitingReads - 1 || held_->buffer.size() > kMaxWaitingBuffer)
        return dropWaitingSender(std::nullopt);
    ++held_->reads;
    auto conn = held_->conn;
    std::weak_ptr<ReceiverSessionLink> weakConn = conn;
    std::weak_ptr<ReceiverPipelineActor> weak = weak_from_this();
    conn->receiveSome(kWaitingReadMaximum, [weak, weakConn, &queue = queue_](std::string bytes, bool ended,
                                                                               std::optional<std::string> error) {
        if (!weak.lock()) return;  // the receiver and its queue are gone
        // A failed read counts as an end, so both take the same path.
        queue.post([weak, weakConn, bytes = std::move(bytes), ended = ended || error.has_value()] {
            auto self = weak.lock();
            auto read = weakConn.lock();
            if (self && read) self->waitingSenderReceived(read, bytes, ended);
        });
    });
}

void ReceiverPipelineActor::waitingSenderReceived(const Link& conn, const std::string& bytes, bool ended) {
    // A late read from an earlier waiting sender must not be appended to the current one's buffer.
    if (!held_ || held_->conn != conn) return;
    held_->buffer += bytes;
    // Comes before the examination: an ended connection is dropped even if its last bytes
    // completed an invitation, as it could no longer carry a session.
    if (ended) return dropWaitingSender(std::nullopt);
    examineHeldSender();
}

void ReceiverPipelineActor::adoptWaitingSender(const Link& conn, bool accepted) {
    // The answer can come after this sender was dropped or replaced. A late refusal still closes
    // the connection; a late acceptance changes nothing.
    if (!held_ || held_->conn != conn) {
        if (!accepted && conn) conn->close(std::nullopt);
        return;
    }
    auto waiting = std::move(*held_);
    held_.reset();
    if (!accepted) return conn->close(std::nullopt);
    // The user may take long to answer, so the connection must still be ready and still resolve to
    // the peer that was judged.
    auto resolved = host_.resolvePinnedPeerID ? host_.resolvePinnedPeerID(*conn) : std::nullopt;
    if (conn->isReady() && resolved == waiting.peerID) {
        log("sessionInvite: the waiting computer was accepted — it replaces the session peer=" + waiting.peerID);
        return adoptConnection(conn, true, std::move(waiting.buffer));
    }
    conn->close(QUICApplicationError::peerRevoked);
    // The host accepted this sender, so it has to learn that the adoption did not happen; a
    // refusal needs no such report.
    if (host_.newcomerDropped) host_.newcomerDropped(conn);
}

void ReceiverPipelineActor::dropWaitingSender(std::optional<QUICApplicationError> error) {
    if (!held_) return;
    // This copy keeps the connection alive past the reset, and the host callback already finds no
    // waiting sender.
    auto conn = held_->conn;
    held_.reset();
    conn->close(error);
    if (host_.newcomerDropped) host_.newcomerDropped(conn);
}

// A sender waits because another one holds the session. Once that session is lost it is adopted
// with its buffer, unless the loss was an explicit disconnect, which turns it away too.
void ReceiverPipelineActor::reviewWaitingSenderAfterLoss(ReceiverSessionLossReason reason) {
    if (!held_) return;
    if (reason == ReceiverSessionLossReason::explicitDisconnect || !held_->conn->isReady())
        return dropWaitingSender(std::nullopt);
    auto waiting = std::move(*held_);
    held_.reset();
    log("sessionInvite: the session ended — the waiting computer is judged as a new connection peer=" + waiting.peerID);
    adoptConnection(waiting.conn, true, std::move(waiting.buffer));
}

// Makes the connection the session under a new generation. The order matters: state first, then
// the send target, the reading, the held media, and last the ready notifications that rely on
// them.
void ReceiverPipelineActor::adoptConnection(const Link& conn, bool newcomer, std::string initialBytes) {
    if (newcomer) log("newcomer proved itself — adopting it as the session");
    auto old = connection_;
    const int64_t oldGeneration = state_.generation;
    if (old && old != conn) old->close(std::nullopt);
    // Set before the old connection's posted end report can run, so connectionFailed ignores it.
    connection_ = conn;
    cancelReconnectTimer();
    setSessionState([](ReceiverSessionState& state) { return state.enterConnecting(); });
    if (old)
        log("reconnectDebug: superseded oldGeneration=" + std::to_string(oldGeneration) +
            " newGeneration=" + std::to_string(state_.generation));
    // Read after the state change, so the send target and the pipeline get the new number and not
    // the superseded one.
    const int64_t generation = state_.generation;
    sendTargets_->adopt(conn, generation);
    // One adoption settles the contest: the other parked connections are closed, while a waiting
    // sender in held_ is not touched.
    for (auto& other : std::exchange(parked_, {}))
        if (other != conn) other->close(std::nullopt);
    if (host_.beginAdoption) host_.beginAdoption(conn, generation, std::move(initialBytes));
    // Media streams the connection opened while it waited follow its own reading.
    if (auto group = conn->quicGroup()) handOverHeldMedia(group);
    whenEnded(conn, &ReceiverPipelineActor::connectionFailed);
    if (conn->isReady()) {
        if (host_.onConnectionReady) host_.onConnectionReady(conn);
        reportSessionEvent(true, ReceiverSessionLossReason::transportLost);
        // A newcomer was greeted when it was parked; a second hello would repeat it.
        if (!newcomer && host_.sendHello) host_.sendHello(conn);
    }
}

// Streams of a group that is not the session's stay pending in it; adoptConnection hands them over
// if the group is adopted later.
void ReceiverPipelineActor::releaseHeldQUICStreams(const std::shared_ptr<QUICReceiverGroup>& group) {
    if (!group || !group->control() || !connection_ || connection_->quicGroup() != group) return;
    handOverHeldMedia(group);
}

void ReceiverPipelineActor::handOverHeldMedia(const std::shared_ptr<QUICReceiverGroup>& group) {
    // Taking empties what the group had pending, so streams released here are not handed over
    // again at a later call.
    auto streams = group->takePendingMedia();
    if (streams.empty() || !host_.handOverHeldMedia) return;
    host_.handOverHeldMedia(std::move(streams), state_.generation, group);
}

void ReceiverPipelineActor::connectionFailed(const Link& conn) {
    // A superseded connection can report its end late; acting on it would end the session that
    // replaced it.
    if (conn != connection_) return;
    conn->close(std::nullopt);
    reportSessionEvent(false, ReceiverSessionLossReason::transportLost);
}

}  // namespace velkora
