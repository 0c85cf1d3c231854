#pragma once
// The receiver's hold on its session connection. It decides what becomes of every connection the
// listeners hand over (adopted at once, parked until it proves itself, held as a sender that waits for
// its invitation, or closed), keeps the session's phase and generation, pings the sender, drops a
// connection that falls silent, runs the quick reconnect attempts that ask the sender to dial again and
// hands over to remote recovery when they run out. It reaches the receiver session only through the two
// records of callbacks it is made with.
//
// Threads: every public method runs on the receiver's queue ("receiver.video"), as do the callbacks.
// Timers, reads and connection ends hop onto that queue holding the actor weakly, and re-check the
// connection (and the generation) they were started for before they act.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "pairing/remote/RemoteKnock.h"
#include "receiver/reconnect/ReceiverRemoteRecovery.h"
#include "receiver/session/ReceiverSessionLink.h"
#include "receiver/session/ReceiverSessionState.h"
#include "receiver/reconnect/ReconnectContext.h"
#include "receiver/control/SendTargetBox.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace velkora {

class ReceiverPipelineActor : public std::enable_shared_from_this<ReceiverPipelineActor> {
public:
    using Link = std::shared_ptr<ReceiverSessionLink>;

    struct UIEffects {
        std::function<void(const ReceiverSessionState&)> publishSessionSnapshot;
        std::function<void(const std::string&)> setStatus;
        std::function<void()> setStatusConnected;
        std::function<void(bool authenticated)> applyConnectedUIMirror;
    };

    struct HostControlEffects {
        std::function<void()> clearTransport;
        std::function<void()> ensureTLSListening;
        std::function<void(const std::string& peer, SessionInvitationIntent)> requestRemoteConnect;
        std::function<bool(const std::string& peer)> senderVisibleLocally;
        // The paired sender whose pinned key the connection presented.
        std::function<std::optional<std::string>(const ReceiverSessionLink&)> resolvePinnedPeerID;
        // The generation the media pipeline reads and when it last received bytes.
        std::function<std::pair<int64_t, Instant>()> getReceiveLiveness;
        // The connection becomes the session's under `generation`; `initialBytes` were read from it
        // while it waited and come before anything read later.
        std::function<void(const Link&, int64_t generation, std::string initialBytes)> beginAdoption;
        // Media streams a QUIC connection of the session opened, in the order it opened them, for the
        // media pipeline to read under `generation` (after the connection's own adoption).
        std::function<void(std::vector<QUICReceiverGroup::PendingMedia>, int64_t generation,
                           std::shared_ptr<QUICReceiverGroup>)>
            handOverHeldMedia;
        std::function<void(const Link&)> onConnectionReady;
        std::function<void(const Link&)> sendHello;
        std::function<void()> sendPing;
        // The same ping on another connection (the waiting sender's).
        std::function<void(const Link&)> sendPingFrame;
        std::function<void(const Link&)> checkAddressChangeAndSendHello;
        std::function<bool(int64_t generation)> sessionAdmitted;
        // A waiting sender's invitation arrived in `buffer`; the answer comes back through
        // `adoptWaitingSender`.
        std::function<void(const Link&, const std::string& peer, const std::string& buffer)> judgeNewcomer;
        std::function<void(const Link&)> newcomerDropped;
        // Whether a sender too old to send invitations may start a session unasked (its stored policy or
        // the automatic-allow setting).
        std::function<bool(const std::string& peer)> admitsUnaskedSession;
    };

    static constexpr size_t kMaxParked = 8;
    static constexpr Duration kProofDeadline = std::chrono::seconds(15);
    static constexpr size_t kProofReadMaximum = 262'144;
    static constexpr size_t kWaitingReadMaximum = 65'536;
    static constexpr int kMaxWaitingReads = 8;
    static constexpr size_t kMaxWaitingBuffer = 1'048'575;
    static constexpr Duration kPingPeriod = std::chrono::seconds(2);
    static constexpr Duration kAddressWatchPeriod = std::chrono::seconds(5);
    static constexpr Duration kWatchdogPeriod = std::chrono::seconds(2);
    static constexpr Duration kSilenceLimit = std::chrono::seconds(5);
    static constexpr double kLocalRouteGraceSeconds = 3.0;

    static std::shared_ptr<ReceiverPipelineActor> make(Scheduler& queue, std::shared_ptr<SendTargetBox> sendTargets,
                                                       std::shared_ptr<ReconnectContext> reconnect, UIEffects ui,
                                                       HostControlEffects host, ReceiverRemoteRecovery::Effects recovery,
                                                       std::shared_ptr<QUICReceiverGroupRegistry> quicGroups = nullptr);

    void startTimers();
    // Ends remote recovery, the timers, the parked connections and the waiting sender; the session
    // connection is left to the receiver session.
    void stop();

    void acceptIncomingConnection(Link connection);
    // The local user's answer to the waiting sender's invitation.
    void adoptWaitingSender(const Link& connection, bool accepted);
    // A QUIC connection holds media streams: they go to the media pipeline when its control stream is the
    // session connection; otherwise they stay with it until it is adopted.
    void releaseHeldQUICStreams(const std::shared_ptr<QUICReceiverGroup>& group);
    // The user forgot (`forgotten`) or blocked a paired sender.
    void dropRevokedPeer(const std::string& peer, bool forgotten);

    void setDisplayPaused(bool paused);
    void cancelAutomaticRetry();
    // Ends the session connection here for `reason`; `announcedOn` is the connection a closing was sent on.
    // `closed` runs (any thread) once the connection has let go of its socket, at once without one.
    void dropConnection(ReceiverSessionLossReason reason, const Link& announcedOn = nullptr,
                        std::function<void()> closed = {});
    // The media pipeline's read of the connection adopted under `generation` ended.
    void connectionEnded(int64_t generation);
    // A manual connect request stored in the reconnect context starts (or renews) a run.
    void beginManualConnect(const std::string& requestID);
    void endManualConnect(const std::string& requestID);
    // The user switched automatic reconnect off.
    void automaticReconnectSwitchedOff();
    // At the start, with no session yet: `peer`'s session was streaming when this program last stopped
    // without a goodbye. Remote recovery asks it to dial again, as after a lost session whose quick
    // attempts ran out, unless automatic reconnect is off or nothing says where to knock.
    void recoverLastSession(const std::string& peer);

    const ReceiverSessionState& sessionState() const { return state_; }
    const Link& connection() const { return connection_; }
    size_t parkedCount() const { return parked_.size(); }
    Link waitingSender() const { return held_ ? held_->conn : nullptr; }
    const ReceiverRemoteRecovery& remoteRecovery() const { return *recovery_; }

    ReceiverPipelineActor(Scheduler& queue, std::shared_ptr<SendTargetBox> sendTargets,
                          std::shared_ptr<ReconnectContext> reconnect, UIEffects ui, HostControlEffects host,
                          std::shared_ptr<QUICReceiverGroupRegistry> quicGroups);

private:
    struct HeldNewcomer {
        Link conn;
        std::string peerID;
        std::string buffer;
        int reads = 1;
        bool judged = false;
    };
    struct ManualRun {
        std::string requestID;
        int64_t generation = 0;
        bool startedRun = false;
    };
    struct KnockRunStart {
        int64_t generation = 0;
        int64_t atMs = 0;
    };
    struct DeferredKnock {
        int64_t generation = 0;
        Timer timer;
    };

    // Runs `body` on the queue when this actor still exists there.
    void enter(std::function<void(ReceiverPipelineActor&)> body);
    Timer after(Duration delay, std::function<void(ReceiverPipelineActor&)> body);
    int64_t uptimeMs() const;

    // Timers.
    void armRepeating(Timer ReceiverPipelineActor::*field, Duration period, void (ReceiverPipelineActor::*tick)());
    void pingTick();
    void addressWatchTick();
    void watchdogTick();
    void checkWatchdog(Instant lastDataReceived, int64_t generation);

    // Adoption, parking and the waiting sender.
    bool sessionIsLive() const;
    // Runs `handler` on the queue when the connection fails or is cancelled (while both still exist).
    void whenEnded(const Link& conn, void (ReceiverPipelineActor::*handler)(const Link&));
    void waitingSenderEnded(const Link& conn);
    void parkConnection(const Link& conn);
    bool isParked(const Link& conn) const;
    void removeParked(const Link& conn);
    void expireParkedConnection(const Link& conn);
    void startProofRead(const Link& conn);
    void judgeParkedCandidate(const Link& conn, const std::string& bytes, const std::optional<std::string>& error);
    bool sessionBusyWithOtherPeer(const std::string& peer) const;
    void holdWaitingSender(const Link& conn, const std::string& peer, std::string bytes);
    void examineHeldSender();
    void waitingSenderReceived(const Link& conn, const std::string& bytes, bool ended);
    void dropWaitingSender(std::optional<QUICApplicationError> error);
    void reviewWaitingSenderAfterLoss(ReceiverSessionLossReason reason);
    void closePendingConnections();
    void adoptConnection(const Link& conn, bool newcomer, std::string initialBytes);
    void handOverHeldMedia(const std::shared_ptr<QUICReceiverGroup>& group);
    void connectionFailed(const Link& conn);

    // Session state.
    void setSessionState(const std::function<bool(ReceiverSessionState&)>& mutation);
    void reportSessionEvent(bool authenticated, ReceiverSessionLossReason reason);

    // Reconnect run.
    void scheduleReconnect();
    void sendReconnectKnock(int64_t generation);
    void deferredKnockDue(int64_t generation);
    SessionInvitationIntent knockIntent(const std::string& peer, const std::optional<ManualConnectRequest>& request) const;
    void cancelReconnectTimer();
    void startRemoteRecovery();

    Scheduler& queue_;
    const std::shared_ptr<SendTargetBox> sendTargets_;
    const std::shared_ptr<ReconnectContext> reconnect_;
    const UIEffects ui_;
    const HostControlEffects host_;
    const std::shared_ptr<QUICReceiverGroupRegistry> quicGroups_;
    std::shared_ptr<ReceiverRemoteRecovery> recovery_;

    Link connection_;
    std::vector<Link> parked_;
    ReceiverSessionState state_;
    Timer reconnectTimer_;
    Timer pingTimer_;
    Timer addrWatchTimer_;
    Timer watchdogTimer_;
    std::optional<std::string> recoveryPeerID_;
    std::optional<ManualRun> manualRun_;
    std::optional<KnockRunStart> knockRunStart_;
    std::optional<DeferredKnock> deferredKnock_;
    std::optional<HeldNewcomer> held_;
};

}  // namespace velkora
