#pragma once
// A knock: one short pinned TLS connection to a Mac's connect-request listener that delivers a single
// framed connect request and ends, asking the Mac to dial this receiver. The connection succeeds only
// when the Mac presents exactly the key pinned for it; another key is reported as an identity mismatch,
// naming the paired peer that key belongs to, if any. `RemoteKnock` collects what the connection
// reports and turns the first terminal event into exactly one result.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Executor.h"
#include "transport/tls/TlsConnection.h"
#include "wire/SessionInvitation.h"

namespace velkora {

struct RemoteKnockResult {
    enum class Kind { identityMismatch, delivered, notAccepted, timedOut, refused, unreachable, dnsFailed, failed, cancelled };
    Kind kind = Kind::failed;
    std::optional<std::string> otherPeerID;  // identity mismatch only: whose pinned key was presented

    static RemoteKnockResult of(Kind kind) { return {kind, std::nullopt}; }
    static RemoteKnockResult identityMismatch(std::optional<std::string> otherPeerID) {
        return {Kind::identityMismatch, std::move(otherPeerID)};
    }
    bool operator==(const RemoteKnockResult&) const = default;
};

std::string_view remoteKnockResultName(RemoteKnockResult::Kind kind);

inline constexpr Duration kRemoteKnockTimeLimit = std::chrono::milliseconds(8000);

class RemoteKnock : public std::enable_shared_from_this<RemoteKnock> {
public:
    // How the knock's connection ended: a POSIX error code, or one of these.
    enum class OwnEvent { received, timer, tls, dns, other };
    using Event = std::variant<int, OwnEvent>;
    using OtherPeer = std::function<std::optional<std::string>(const std::string& presentedKey)>;
    using Completion = std::function<void(RemoteKnockResult)>;

    RemoteKnock(std::string expected, OtherPeer otherPeer, Completion completion);

    // Set by the starter before the connection starts.
    void setConnection(std::shared_ptr<TlsConnection> connection, std::string frame);

    void notePresentedKey(const std::optional<std::string>& presented);
    void handleState(TlsConnection::State state, const std::optional<TlsConnection::Failure>& failure);
    void timeLimitReached() { finish(OwnEvent::timer); }
    void abandon() { finish(OwnEvent::other); }

    // The result an event gives, with what the knock has seen so far.
    RemoteKnockResult decide(const Event& event, const std::optional<std::string>& presented, bool frameSent) const;

private:
    void finish(Event event);
    static Event eventOf(const TlsConnection::Failure& failure);

    std::mutex lock_;
    bool finished_ = false;
    bool frameSent_ = false;
    std::optional<std::string> presented_;
    std::shared_ptr<TlsConnection> connection_;
    std::string frame_;
    const std::string expected_;
    const OtherPeer otherPeer_;
    const Completion completion_;
};

struct RemoteKnockRequest {
    std::string host;
    int port = 9003;
    SendableSecIdentity identity;       // this device's identity
    std::string expectedKey;            // the key pinned for the Mac
    SessionInvitationIntent intent = SessionInvitationIntent::manual;
    RemoteKnock::OtherPeer otherPeer;   // the receiver role's pin snapshot lookup
    // An IPv4 socket already bound to its source address, which the knock's connection leaves from (and
    // then owns): a relay tunnel carries only the connection from the port it was told. -1: none.
    int boundSocket = -1;
};

// Runs one knock on `queue`; its time limit runs on `timers` (the queue itself in the program). The
// completion runs once, on the queue (on `timers` when the time limit ends the knock).
std::shared_ptr<RemoteKnock> startRemoteKnock(RemoteKnockRequest request, SerialQueue& queue, Scheduler& timers,
                                              RemoteKnock::Completion completion);

}  // namespace velkora
