#pragma once
// The connection of one device role to the relay service: a control link registered with the service,
// answering its pings and watched for silence, reconnecting with a growing, jittered delay; and the
// tunnel links of dials and accepts. All of its work runs on the hub's relay queue; start, stop, dial and
// a tunnel's close only queue work there.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Executor.h"
#include "routes/RelayConfiguration.h"
#include "routes/RelayConnection.h"
#include "routes/RelayLink.h"
#include "routes/RelayMessage.h"

namespace velkora {

class RelayRoutes;
class RelayClient;
class RelaySplice;

// The owner's callbacks, each called on the relay queue.
struct RelayClientEvents {
    std::function<std::optional<uint16_t>(const RelayIncoming&)> portForIncoming;
    std::function<void(bool registered)> onRegistered;
    std::function<void(RelayFailure)> onNotice;
};

// A loopback port joined to a relay link that the service paired with a link of the peer.
class RelayTunnel : public std::enable_shared_from_this<RelayTunnel> {
public:
    uint16_t localPort() const { return localPort_; }
    const std::string& peerRelayID() const { return peerRelayID_; }
    RelayService service() const { return service_; }

    // Queues the closing on the relay queue; a closed tunnel stays closed.
    void close();
    // A dialled tunnel carries only its caller's own connection: the one from `sourcePort` on 127.0.0.1.
    // Connections from elsewhere are closed; those that arrive before the caller named its port wait.
    void expectPeer(uint16_t sourcePort);

    RelayTunnel(uint16_t localPort, std::string peerRelayID, RelayService service, Scheduler& queue)
        : localPort_(localPort), peerRelayID_(std::move(peerRelayID)), service_(service), queue_(queue) {}

private:
    friend class RelayClient;
    void closeNow();
    void offer(std::shared_ptr<RelayConnection> connection, uint16_t sourcePort);

    uint16_t localPort_;
    std::string peerRelayID_;
    RelayService service_;
    Scheduler& queue_;
    std::shared_ptr<RelayListener> listener_;
    std::shared_ptr<RelayLink> link_;
    std::shared_ptr<RelaySplice> splice_;
    std::function<void()> onClosed_;
    bool closed_ = false;
    bool taken_ = false;
    std::optional<uint16_t> expectedPeer_;
    std::vector<std::shared_ptr<RelayConnection>> held_;  // with `heldPorts_`, before the caller's port is known
    std::vector<uint16_t> heldPorts_;
    std::function<void(std::shared_ptr<RelayConnection>)> take_;
    static constexpr size_t kMostHeld = 8;
};

// A dial that started; `onCancel` finishes it as cancelled while it is pending.
struct RelayPendingDial {
    std::function<void()> onCancel;
};

using RelayDialResult = std::variant<std::shared_ptr<RelayTunnel>, RelayFailure>;
using RelayDialCompletion = std::function<void(RelayDialResult)>;

class RelayClient : public std::enable_shared_from_this<RelayClient> {
public:
    // `jitter` draws the factor of each reconnect delay from 0.8 to 1.2.
    static std::shared_ptr<RelayClient> make(RelayConfiguration configuration, RelayRole role,
                                             std::shared_ptr<RelayNetwork> network, Scheduler& queue,
                                             RelayClientEvents events, RelayRoutes& routes,
                                             std::function<double()> jitter = {});

    void start();
    void stop();
    // Dials the peer's service; `completion` runs once, on the relay queue.
    std::shared_ptr<RelayPendingDial> dial(std::string to, RelayService service, RelayDialCompletion completion);

    static constexpr Duration kWatchdogInterval = 15s;
    static constexpr Duration kSilenceLimit = 70s;
    static constexpr Duration kResetAfterRegistered = 30s;
    static constexpr double kMaximumDelay = 60.0;
    static constexpr Duration kDialTimeout = 25s;
    static constexpr Duration kAcceptTimeout = 10s;
    static constexpr Duration kTunnelWait = 20s;

private:
    RelayClient(RelayConfiguration configuration, RelayRole role, std::shared_ptr<RelayNetwork> network,
                Scheduler& queue, RelayClientEvents events, RelayRoutes& routes, std::function<double()> jitter);

    std::shared_ptr<RelayLink> makeLink();
    void startNow();
    void stopNow();
    void startWatchdog();
    void watchdogFired();
    void connectControl();
    void controlStateChanged(const std::shared_ptr<RelayLink>& link, RelayConnection::State state);
    bool handleControlMessage(const RelayMessage& message);
    void dropControl();
    void closeControl();
    void scheduleReconnect();

    // Tunnels.
    void startDial(std::shared_ptr<RelayPendingDial> pending, std::string to, RelayService service,
                   RelayDialCompletion completion);
    void openTunnelListener(std::shared_ptr<RelayLink> link, std::string to, RelayService service,
                            std::function<void(RelayDialResult)> finish);
    void sendRequestWhenReady(const std::shared_ptr<RelayLink>& link, RelayMessage request,
                              std::function<void(std::optional<RelayFailure>)> reply);
    void acceptIncoming(const RelayIncoming& incoming);
    void connectLocal(uint16_t port, std::shared_ptr<RelayLink> link, RelayIncoming incoming);
    void registerTunnel(const std::shared_ptr<RelayTunnel>& tunnel);
    void splice(std::shared_ptr<RelayConnection> local, std::shared_ptr<RelayLink> link,
                const std::shared_ptr<RelayTunnel>& tunnel);

    RelayConfiguration configuration_;
    RelayRole role_;
    std::shared_ptr<RelayNetwork> network_;
    Scheduler& queue_;
    RelayClientEvents events_;
    RelayRoutes& routes_;
    std::function<double()> jitter_;

    bool running_ = false;
    std::shared_ptr<RelayLink> control_;
    std::optional<Instant> registeredAt_;
    Instant lastHeard_;
    double retryDelay_ = 1.0;
    Timer retry_;
    Timer watchdog_;
    std::map<const RelayTunnel*, std::shared_ptr<RelayTunnel>> tunnels_;
    std::map<const RelayLink*, std::function<void()>> pendingDials_;
    std::map<const RelayLink*, std::shared_ptr<RelayLink>> accepting_;
    // Accepted tunnels whose connection to the owner's port is not up yet, with their links.
    std::map<const RelayConnection*, std::pair<std::shared_ptr<RelayConnection>, std::shared_ptr<RelayLink>>> connectingLocal_;
};

// Pumps bytes both ways between a loopback connection `a` and a relay link's connection `b`, one chunk
// of at most 64 KiB in flight per direction; the end or failure of either side ends both, once. When
// both connections move bytes at once, a direction reads and writes them straight away and waits for
// readiness only when its source is empty or its destination full; after a run of chunks it lets the
// queue's other work go first.
class RelaySplice : public std::enable_shared_from_this<RelaySplice> {
public:
    RelaySplice(Scheduler& queue, std::shared_ptr<RelayConnection> a, std::shared_ptr<RelayConnection> b,
                std::function<void()> onEnd)
        : queue_(queue), a_(std::move(a)), b_(std::move(b)), onEnd_(std::move(onEnd)) {}
    // `first` goes from `b` to `a` ahead of anything read from `b`.
    void start(std::string first = {});
    void end();
    static constexpr size_t kChunk = 65'536;
    static constexpr int kChunksPerTurn = 16;

private:
    struct Direction {
        RelayConnection& from;
        RelayConnection& to;
        std::string chunk;
        size_t filled = 0, written = 0;
    };
    void pump(RelayConnection& from, RelayConnection& to);
    void run(const std::shared_ptr<Direction>& direction);
    void wait(const std::shared_ptr<Direction>& direction, RelayConnection& on, bool reading);
    bool isEnded();
    Scheduler& queue_;
    std::shared_ptr<RelayConnection> a_, b_;
    std::function<void()> onEnd_;
    std::mutex lock_;
    bool ended_ = false;
};

}  // namespace velkora
