#pragma once
// The application-side owner of the relay for one device role: the build's relay configuration, the
// role's switch (in the user defaults), its trust closures, the relay queue and, while the switch is on,
// the client. Every change of its snapshot is announced as "VelkoraRelayDidChange" on the main actor.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "routes/RelayClient.h"
#include "routes/RelayConfiguration.h"

namespace velkora {

class UserDefaults;
class TrustStore;
class TlsIdentity;

class RelayHub {
public:
    struct Snapshot {
        bool enabled = false;
        bool registered = false;
        bool operator==(const Snapshot&) const = default;
    };
    // The connections of a client that presents `identity`; nothing when the identity is unusable.
    using NetworkFactory = std::function<std::shared_ptr<RelayNetwork>(const RelayConfiguration&,
                                                                        std::shared_ptr<const TlsIdentity>)>;
    using Subscription = std::shared_ptr<void>;

    RelayHub(RelayRole role, std::optional<RelayConfiguration> configuration, RelayTrust trust, UserDefaults& defaults,
             std::string enabledKey, Scheduler& queue, NetworkFactory network, RelayRoutes& routes);
    ~RelayHub();

    // The program's two hubs, over the Mac trust store and the receiver role's, made on first use.
    static RelayHub& sender();
    static RelayHub& receiver();
    static RelayTrust trustOf(TrustStore& store);

    RelayRole role() const { return role_; }
    const std::optional<RelayConfiguration>& configuration() const { return configuration_; }
    const RelayTrust& trust() const { return trust_; }
    Snapshot snapshot() const;
    void start();
    void setEnabled(bool value);
    // Dials a paired peer by its identifier; nothing when the switch is off, no client runs, or the peer
    // has no pinned P-256 key. `completion` runs on the relay queue.
    std::shared_ptr<RelayPendingDial> dial(const std::string& peerID, RelayService service,
                                           RelayDialCompletion completion);

    // "VelkoraRelayDidChange" of this hub: `listener` runs on the main actor while the subscription lives.
    Subscription subscribe(std::function<void()> listener);

    static constexpr const char* kSenderEnabledKey = "relayEnabled.mac";
    static constexpr const char* kReceiverEnabledKey = "relayEnabled.receiver";
    static constexpr const char* kQueueLabel = "com.dorvanix.velkora.relay";

private:
    void startClientIfNeeded();
    void stopClientIfDisabled();
    void setRegistered(bool value);
    void markStopped();
    void postChange();

    const RelayRole role_;
    const std::optional<RelayConfiguration> configuration_;
    const RelayTrust trust_;
    UserDefaults& defaults_;
    const std::string enabledKey_;
    Scheduler& queue_;
    const NetworkFactory network_;
    RelayRoutes& routes_;
    mutable std::mutex lock_;
    std::shared_ptr<RelayClient> client_;
    Snapshot current_;

    struct Listeners;
    std::shared_ptr<Listeners> listeners_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// A hub's snapshot mirrored on the main actor for the relay rows; it never writes to the hub.
class RelayHubModel {
public:
    explicit RelayHubModel(RelayHub& hub);
    RelayHub& hub() const { return hub_; }
    const RelayHub::Snapshot& snapshot() const { return snapshot_; }
    // Copies a fresh snapshot of the hub and tells the observer.
    void refresh();
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    RelayHub& hub_;
    RelayHub::Snapshot snapshot_;
    std::function<void()> observer_;
    RelayHub::Subscription changes_;
};

// The Remote Access page's model over the Mac-role hub.
std::unique_ptr<RelayHubModel> makeSenderRelayHubModel();

}  // namespace velkora
