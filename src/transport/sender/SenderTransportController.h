#pragma once
// The network side of one sender session: the live connection to the receiver, its readiness and
// viability, the framed sends of the session, the route, cost and path facts of the connection, and the
// cable-path probes that move a session off Wi-Fi onto a direct cable without ending it.
//
// Everything runs on the session's queue ("sender.video"): the session calls the controller there, and
// every connection, monitor and timer callback holds the controller weakly and hops onto it. `stop` and
// `sendFromAnyQueue` may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "platform/input/InputInjector.h"
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "platform/network/PathMonitor.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkCost.h"
#include "transport/quic/QUICSenderDialer.h"
#include "transport/sender/SenderTransportConnection.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/framing/TransportChannel.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

// What the controller needs of its session; every call is made on the queue.
class SenderTransportDelegate {
public:
    virtual ~SenderTransportDelegate() = default;
    virtual std::optional<SenderTransport> transport() = 0;
    virtual std::vector<std::string> peerAddrs() = 0;
    // The receiver's device kind from its hello; nothing before the hello.
    virtual std::optional<std::string> lastHelloDevice() = 0;
    virtual NetworkTransportPreference networkPreference() = 0;
    virtual std::shared_ptr<InputInjector> inputInjector() = 0;
    // Starts the session's control receive loop on `connection` (its first read is the 4-byte length).
    virtual void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) = 0;
    virtual void transportDidConnect() = 0;
    virtual void invalidateSession(const std::string& reason) = 0;
    virtual void handleConnectionLoss(const std::string& reason) = 0;
    // Every QUIC dial or session failure, once; the session decides what follows.
    virtual void applyQUICFailurePolicy(const QUICTransportFailure& failure) = 0;
};

// The controller's reports to the application; called on the main actor, skipped when empty.
struct SenderTransportStatus {
    std::function<void(ConnectionRoute)> onTransportPath;
    std::function<void(ConnectionPathDescription)> onTransportPathDescription;
};

// The controller's view of the machine. Empty members mean the system's own.
struct SenderTransportEnvironment {
    const NetworkInterfaces* interfaces = nullptr;
    MeteredStatusReader* metered = nullptr;
    std::shared_ptr<const HostToHostCableInterfaceChecking> hostToHostCableInterfaces;
    UserDefaults* defaults = nullptr;
    // Reports network changes; the controller re-reads the live connection's path and viability, and
    // while probing the wired path, on each report.
    std::function<std::unique_ptr<PathMonitor>()> makePathMonitor;
    std::function<std::vector<std::string>()> linkLocalScopes;
    std::function<std::set<std::string>()> wifiInterfaceNames;
    // Dials one cable-path probe (TLS over TCP with the session's configuration); nothing when the
    // local identity cannot be used.
    std::function<std::shared_ptr<SenderTransportConnection>(const std::string& host, uint16_t port,
                                                             const TLSSessionConfig& tls)> dialProbe;
    // Resolves a receiver's advertised QUIC service.
    ServiceResolver* serviceResolver = nullptr;
    // Makes the QUIC connection of one dial; by default a real one on the controller's queue.
    QUICGroupFactory makeQUICGroup;
};

class SenderTransportController : public std::enable_shared_from_this<SenderTransportController> {
public:
    using SendCompletion = std::function<void(std::optional<std::string> error)>;

    static constexpr Duration kFirstProbeDelay = std::chrono::seconds(2);
    static constexpr Duration kProbeInterval = std::chrono::seconds(10);
    static constexpr Duration kProbeRoundLifetime = std::chrono::seconds(3);
    static constexpr size_t kProbeCandidateLimit = 16;
    static constexpr uint16_t kProbePort = 9001;

    static std::shared_ptr<SenderTransportController> create(Scheduler& queue, std::string endpointName,
                                                                SenderTransportStatus statusSink,
                                                                SenderTransportEnvironment environment = {});
    ~SenderTransportController();

    void setDelegate(std::weak_ptr<SenderTransportDelegate> delegate) { delegate_ = std::move(delegate); }

    // Connecting (on the queue).
    void adoptConnection(std::shared_ptr<SenderTransportConnection> connection);
    void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>& connection,
                               const SenderTransport& transport);
    // Dials the receiver over QUIC in place of the live connection; false (and nothing changes) when the
    // controller is stopped or the identity cannot be used. Failures reach the delegate's QUIC policy.
    bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& configuration);
    // Forgets a pending QUIC service resolution and closes the QUIC session, if any.
    void closeQUIC(std::optional<QUICApplicationError> code = std::nullopt);
    // The receiver's hello arrived over the QUIC session that carries the live connection.
    void markApplicationReady();

    // Queries (on the queue).
    std::optional<NetworkTransportProtocol> activeProtocol() const;
    bool isQUICEstablished() const;
    // Seconds since the hello of the QUIC session that carries the live connection.
    std::optional<double> quicLiveAge() const;
    // The QUIC session of the live connection heard that the device's port is closed (its program went).
    bool quicPeerPortClosed() const;
    // The QUIC session of the current dial, if any.
    std::shared_ptr<QUICTransportSession> quicSession() const;
    bool receiverHostsNetwork() const;
    bool isProbing() const { return upgradeTimer_ != nullptr; }
    bool connectionReady() const { return connectionReady_; }
    void clearConnectionReady() { connectionReady_ = false; }
    bool currentPathDirectLink() const { return currentPathDirectLink_; }
    bool currentPathUsesWiFi() const { return currentPathUsesWiFi_; }
    std::optional<ConnectionRoute> currentRoute() const { return currentRoute_; }
    struct PathCost {
        bool expensive = false;
        bool constrained = false;
    };
    std::optional<PathCost> currentPathCost() const { return currentPathCost_; }
    std::optional<NetworkCost::EndpointReport> currentCostReport() const { return currentCostReport_; }
    uint64_t routeEpochValue() const { return routeEpochValue_; }
    uint64_t dialGeneration() const { return dialGeneration_; }
    uint64_t bumpDialGeneration() { return ++dialGeneration_; }
    const std::shared_ptr<SenderTransportConnection>& connection() const { return connection_; }
    Scheduler& queue() const { return queue_; }

    // Sending.
    bool send(TransportChannel channel, std::string payload, SendCompletion completion);
    // The unsent bytes a TCP connection's socket may hold (about one video frame), for the live connection
    // and the ones that replace it.
    void limitUnsentBytes(size_t bytes);
    void sendFromAnyQueue(TransportChannel channel, std::string payload, SendCompletion completion);

    // Session events (on the queue).
    void updateDirectLink(const std::shared_ptr<SenderTransportConnection>& connection, const SenderTransport& transport,
                          const std::optional<std::string>& deviceKind);
    void reportPathDescription(const std::shared_ptr<SenderTransportConnection>& connection);
    void closeConnection();
    uint64_t prepareRedial();
    void resetForTransportSwitch();
    // Any thread; waits for the queue when called elsewhere.
    void stop();

    // Cable-path probes (on the queue).
    bool isProbingAllowed() const;
    void startUpgradeProbing();
    void stopUpgradeProbing();
    void probeCablePaths(const SenderTransport& transport, const std::vector<std::string>& addresses, bool restart);
    void runProbeRound(bool restart);

    SenderTransportController(Scheduler& queue, std::string endpointName, SenderTransportStatus statusSink,
                                 SenderTransportEnvironment environment);

private:
    using ConnectionPtr = std::shared_ptr<SenderTransportConnection>;
    class QUICOwner;
    friend class QUICOwner;
    std::shared_ptr<SenderTransportDelegate> delegate() const { return delegate_.lock(); }
    bool forceUpgradeProbe() const;
    // Closes a connection for good: clears its handler and cancels it (socket and handshake).
    static void retire(const ConnectionPtr& connection);

    void handlePathUpdate(const ConnectionPtr& connection, const NetworkPath& path, const SenderTransport& transport);
    void handleViability(const ConnectionPtr& connection, bool viable);
    void handleConnectionState(const ConnectionPtr& connection, SenderTransportConnection::State state,
                               const std::optional<SenderTransportConnection::Failure>& failure);
    void watchConnection(const ConnectionPtr& connection);
    void connectionNetworkChanged();
    void reportToStatusSink(ConnectionRoute route, bool directCable);
    bool peerIsComputer() const;

    void scheduleProbeTick(Duration after);
    void handleWiredPath(bool satisfied);
    bool wiredPathSatisfied() const;
    void expireProbeRound(uint64_t generation);
    void handleProbeState(const ConnectionPtr& probe, SenderTransportConnection::State state);
    void migrateToCablePath(const ConnectionPtr& probe, const SenderTransport& transport);
    void cancelProbes();

    // The live connection as the QUIC control stream it wraps; nothing for another kind of connection.
    const QUICControlStreamConnection* liveQUICControl() const;
    // Whether a QUIC session exists and its control stream is the live connection.
    bool quicCarriesLiveConnection() const;
    // Forgets the live connection (without cancelling it) and stops watching it.
    void dropLiveConnection();
    void stopWatchingConnection();

    Scheduler& queue_;
    std::string endpointName_;
    SenderTransportStatus statusSink_;
    std::weak_ptr<SenderTransportDelegate> delegate_;
    SenderTransportEnvironment environment_;

    bool stopped_ = false;
    ConnectionPtr connection_;
    bool connectionReady_ = false;
    std::optional<size_t> unsentLimit_;
    bool currentPathDirectLink_ = false;
    bool currentPathUsesWiFi_ = false;
    std::optional<ConnectionRoute> currentRoute_;
    std::optional<PathCost> currentPathCost_;
    std::optional<NetworkCost::EndpointReport> currentCostReport_;
    uint64_t routeEpochValue_ = 0;
    Timer upgradeTimer_;
    uint64_t probeTimerToken_ = 0;  // a tick of an older timer finds another value and stops
    std::vector<ConnectionPtr> upgradeProbes_;
    uint64_t probeRoundGeneration_ = 0;
    std::vector<std::string> lastLoggedCandidates_;
    std::unique_ptr<PathMonitor> wiredPathMonitor_;
    uint64_t wiredPathToken_ = 0;  // reports of an older monitor find another value and are dropped
    std::optional<bool> wiredPathWasSatisfied_;
    uint64_t dialGeneration_ = 0;

    // The QUIC side: made by the first dial.
    std::shared_ptr<QUICOwner> quicOwner_;
    std::shared_ptr<QUICSenderDialer> quic_;
    std::shared_ptr<SerialQueue> quicQueue_;  // the QUIC connections' queue when the controller's is no SerialQueue
    std::optional<ConnectionEndpoint> quicEndpoint_;
    std::string quicPinnedKey_;  // the only key the current QUIC dial accepts

    // Watches the live, ready connection for path and viability changes.
    std::unique_ptr<PathMonitor> connectionMonitor_;
    ConnectionPtr watchedConnection_;
    std::optional<NetworkPath> lastPath_;
    bool lastViable_ = true;
};

}  // namespace velkora
