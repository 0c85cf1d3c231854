#pragma once
// A pipeline actor on virtual time whose callbacks are recorded: which connections it adopted with which
// bytes, what it showed, whom it knocked on, which waiting senders it handed on or dropped.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/session/ReceiverPipelineActor.h"
#include "receiver/media/FramePipelineSyncState.h"
#include "support/FakePathMonitor.h"
#include "support/FakeReceiverLink.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {

struct PipelineFixture {
    using Link = std::shared_ptr<FakeReceiverLink>;
    struct Adoption {
        std::shared_ptr<ReceiverSessionLink> link;
        int64_t generation;
        std::string initialBytes;
    };

    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<SendTargetBox> targets = std::make_shared<SendTargetBox>();
    std::shared_ptr<ReconnectContext> reconnect = std::make_shared<ReconnectContext>();
    std::shared_ptr<FramePipelineSyncState> sync = std::make_shared<FramePipelineSyncState>(queue->now());

    std::map<std::string, std::string> pins;  // presented key -> paired sender
    bool admitted = false;                   // the current generation's media is admitted
    bool visibleLocally = false;
    bool eligible = true;
    bool admitsUnasked = false;
    std::string pathSignature = "satisfied|eth0";
    FakePathMonitor* monitor = nullptr;

    std::vector<std::string> statuses;
    std::vector<ReceiverSessionState> snapshots;
    std::vector<bool> mirrors;
    std::vector<Adoption> adoptions;
    struct MediaHandOver {
        std::vector<TransportChannel> channels;
        std::vector<std::shared_ptr<quic::Stream>> streams;
        int64_t generation;
        std::shared_ptr<QUICReceiverGroup> group;
    };
    std::vector<MediaHandOver> mediaHandOvers;
    std::vector<std::shared_ptr<ReceiverSessionLink>> hellos, judged, dropped, pingedWaiting;
    std::vector<std::string> knocks;  // "peer intent"
    std::vector<std::string> recoveryKnocks;
    std::function<void(RemoteKnockResult)> pendingRecoveryKnock;
    int pings = 0, rearms = 0;

    std::shared_ptr<ReceiverPipelineActor> actor;

    PipelineFixture() {
        ReceiverPipelineActor::UIEffects ui;
        ui.publishSessionSnapshot = [this](const ReceiverSessionState& s) { snapshots.push_back(s); };
        ui.setStatus = [this](const std::string& text) { statuses.push_back(text); };
        ui.setStatusConnected = [this] { statuses.push_back("Connected"); };
        ui.applyConnectedUIMirror = [this](bool on) {
            mirrors.push_back(on);
            if (!on) reconnect->with([](ReconnectSnapshot& s) { s.authenticatedPeerIDHint.reset(); });
        };
        ReceiverPipelineActor::HostControlEffects host;
        host.ensureTLSListening = [this] { ++rearms; };
        host.requestRemoteConnect = [this](const std::string& peer, SessionInvitationIntent intent) {
            knocks.push_back(peer + " " + std::string(rawValue(intent)));
        };
        host.senderVisibleLocally = [this](const std::string&) { return visibleLocally; };
        host.resolvePinnedPeerID = [this](const ReceiverSessionLink& link) -> std::optional<std::string> {
            auto key = link.peerKey();
            if (!key || !pins.count(*key)) return std::nullopt;
            return pins.at(*key);
        };
        host.getReceiveLiveness = [this] { return sync->snapshot(); };
        host.beginAdoption = [this](const auto& link, int64_t generation, std::string bytes) {
            adoptions.push_back({link, generation, std::move(bytes)});
            sync->enter(generation, queue->now());
        };
        host.handOverHeldMedia = [this](std::vector<QUICReceiverGroup::PendingMedia> held, int64_t generation,
                                        std::shared_ptr<QUICReceiverGroup> group) {
            MediaHandOver handOver{{}, {}, generation, std::move(group)};
            for (auto& media : held) {
                handOver.channels.push_back(media.channel);
                handOver.streams.push_back(media.stream);
            }
            mediaHandOvers.push_back(std::move(handOver));
        };
        host.onConnectionReady = [this](const auto& link) {
            auto peer = link->peerKey() && pins.count(*link->peerKey()) ? std::optional(pins.at(*link->peerKey()))
                                                                        : std::nullopt;
            reconnect->with([&](ReconnectSnapshot& s) { s.authenticatedPeerIDHint = peer; });
        };
        host.sendHello = [this](const auto& link) { hellos.push_back(link); };
        host.sendPing = [this] { ++pings; };
        host.sendPingFrame = [this](const auto& link) { pingedWaiting.push_back(link); };
        host.sessionAdmitted = [this](int64_t) { return admitted; };
        host.judgeNewcomer = [this](const auto& link, const std::string&, const std::string&) { judged.push_back(link); };
        host.newcomerDropped = [this](const auto& link) { dropped.push_back(link); };
        host.admitsUnaskedSession = [this](const std::string&) { return admitsUnasked; };

        ReceiverRemoteRecovery::Effects recovery;
        recovery.eligible = [this](const std::string&) { return eligible; };
        recovery.knock = [this](const std::string& peer, std::function<void(RemoteKnockResult)> done) {
            recoveryKnocks.push_back(peer);
            pendingRecoveryKnock = std::move(done);
        };
        recovery.makePathMonitor = [this]() -> std::unique_ptr<PathMonitor> {
            auto made = std::make_unique<FakePathMonitor>();
            monitor = made.get();
            return made;
        };
        recovery.pathSignature = [this] { return pathSignature; };
        actor = ReceiverPipelineActor::make(*queue, targets, reconnect, std::move(ui), std::move(host),
                                            std::move(recovery));
    }

    // A ready connection presenting the key pinned for `peer` (no pin at all for an empty name).
    Link link(const std::string& peer) {
        auto made = std::make_shared<FakeReceiverLink>();
        if (!peer.empty()) {
            made->key = "key-" + peer;
            pins[*made->key] = peer;
        }
        return made;
    }
    // `peer`'s connection adopted and authenticated as the session.
    Link connectedSession(const std::string& peer) {
        auto session = link(peer);
        actor->acceptIncomingConnection(session);
        queue->drain();
        return session;
    }
    // `peer`'s connection arriving during the session and proving itself with `proof`.
    Link arrive(const std::string& peer, const std::string& proof) {
        auto made = link(peer);
        actor->acceptIncomingConnection(made);
        made->deliver(proof);
        queue->drain();
        return made;
    }
    ReceiverSessionPhase phase() const { return actor->sessionState().phase; }
    void finishRecoveryKnock(RemoteKnockResult result) {
        auto done = std::exchange(pendingRecoveryKnock, nullptr);
        if (done) done(result);
        queue->drain();
    }
};

// One framed control message: its 4-byte big-endian length, then the payload.
inline std::string framed(const std::string& payload) {
    std::string out(4, '\0');
    const auto n = uint32_t(payload.size());
    out[0] = char(n >> 24), out[1] = char(n >> 16), out[2] = char(n >> 8), out[3] = char(n);
    return out + payload;
}

}  // namespace velkora::testing
