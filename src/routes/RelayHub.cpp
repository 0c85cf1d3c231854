#include "routes/RelayHub.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "pairing/trust/TrustStore.h"
#include "routes/RelayNetworkTls.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

struct RelayHub::Listeners {
    std::mutex mutex;
    std::list<std::weak_ptr<std::function<void()>>> entries;
};

RelayHub::RelayHub(RelayRole role, std::optional<RelayConfiguration> configuration, RelayTrust trust,
                   UserDefaults& defaults, std::string enabledKey, Scheduler& queue, NetworkFactory network,
                   RelayRoutes& routes)
    : role_(role), configuration_(std::move(configuration)), trust_(std::move(trust)), defaults_(defaults),
      enabledKey_(std::move(enabledKey)), queue_(queue), network_(std::move(network)), routes_(routes),
      listeners_(std::make_shared<Listeners>()) {
    if (configuration_) current_.enabled = defaults_.boolean(enabledKey_, false);
}

RelayHub::~RelayHub() {
    *alive_ = false;
    std::shared_ptr<RelayClient> client;
    {
        std::lock_guard guard(lock_);
        client = std::move(client_);
    }
    if (client) client->stop();
}

RelayTrust RelayHub::trustOf(TrustStore& store) {
    RelayTrust trust;
    trust.identity = [&store] { return store.identity(); };
    trust.ownKey = [&store] { return store.ownSPKI(); };
    trust.pin = [&store](const std::string& peerID) { return store.pin(peerID); };
    trust.pairedKeys = [&store] { return store.pinnedKeys(); };
    return trust;
}

namespace {

RelayHub& makeHub(RelayRole role, TrustStore& store, const char* key) {
    // Each hub has its own relay queue, kept with it for the rest of the run.
    auto* queue = new SerialQueue(RelayHub::kQueueLabel);
    return *new RelayHub(role, RelayConfiguration::fromBundle(), RelayHub::trustOf(store),
                         JsonDefaultsStore::standard(), key, *queue,
                         [queue](const RelayConfiguration& configuration, std::shared_ptr<const TlsIdentity> identity) {
                             return makeRelayNetworkTls(*queue, configuration, std::move(identity));
                         },
                         RelayRoutes::shared());
}

}  // namespace

RelayHub& RelayHub::sender() {
    static RelayHub& hub = makeHub(RelayRole::sender, TrustStore::shared(), kSenderEnabledKey);
    return hub;
}

RelayHub& RelayHub::receiver() {
    static RelayHub& hub = makeHub(RelayRole::receiver, TrustStore::receiverRole(), kReceiverEnabledKey);
    return hub;
}

RelayHub::Snapshot RelayHub::snapshot() const {
    std::lock_guard guard(lock_);
    return current_;
}

void RelayHub::start() {
    queue_.post([this, alive = alive_] {
        if (*alive) startClientIfNeeded();
    });
}

void RelayHub::setEnabled(bool value) {
    if (!configuration_) return;
    defaults_.setBool(enabledKey_, value);
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = current_.enabled != value;
        current_.enabled = value;
    }
    if (changed) postChange();
    queue_.post([this, alive = alive_, value] {
        if (!*alive) return;
        if (value) {
            startClientIfNeeded();
        } else {
            stopClientIfDisabled();
        }
    });
}

void RelayHub::startClientIfNeeded() {
    {
        std::lock_guard guard(lock_);
        if (!current_.enabled || client_) return;
    }
    if (!configuration_) return;
    auto identity = trust_.identity ? trust_.identity() : nullptr;
    if (!identity) {
        log("relay: this device's identity is unavailable — not connecting");
        return;
    }
    RelayClientEvents events;
    events.portForIncoming = [role = role_, pairedKeys = trust_.pairedKeys](const RelayIncoming& incoming) {
        return RelayTrust::localPort(incoming, role, pairedKeys ? pairedKeys() : std::vector<std::string>{});
    };
    events.onRegistered = [this, alive = alive_](bool value) {
        if (*alive) setRegistered(value);
    };
    events.onNotice = [](RelayFailure) {};
    auto client = RelayClient::make(*configuration_, role_, network_ ? network_(*configuration_, identity) : nullptr,
                                    queue_, std::move(events), routes_);
    {
        std::lock_guard guard(lock_);
        client_ = client;
    }
    client->start();
}

void RelayHub::stopClientIfDisabled() {
    std::shared_ptr<RelayClient> client;
    {
        std::lock_guard guard(lock_);
        if (current_.enabled || !client_) return;
        client = std::move(client_);
    }
    client->stop();
    queue_.post([this, alive = alive_, client] {
        if (*alive) markStopped();
    });
}

void RelayHub::setRegistered(bool value) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = current_.registered != value;
        current_.registered = value;
    }
    if (changed) postChange();
}

void RelayHub::markStopped() { setRegistered(false); }

void RelayHub::postChange() {
    MainActor::post([listeners = listeners_] {
        std::vector<std::shared_ptr<std::function<void()>>> live;
        {
            std::lock_guard guard(listeners->mutex);
            for (auto it = listeners->entries.begin(); it != listeners->entries.end();) {
                if (auto listener = it->lock()) {
                    live.push_back(std::move(listener));
                    ++it;
                } else {
                    it = listeners->entries.erase(it);
                }
            }
        }
        for (auto& listener : live) (*listener)();
    });
}

RelayHub::Subscription RelayHub::subscribe(std::function<void()> listener) {
    auto entry = std::make_shared<std::function<void()>>(std::move(listener));
    std::lock_guard guard(listeners_->mutex);
    listeners_->entries.push_back(entry);
    return entry;
}

std::shared_ptr<RelayPendingDial> RelayHub::dial(const std::string& peerID, RelayService service,
                                                 RelayDialCompletion completion) {
    std::shared_ptr<RelayClient> client;
    {
        std::lock_guard guard(lock_);
        if (!current_.enabled || !client_) return nullptr;
        client = client_;
    }
    auto key = trust_.pin ? trust_.pin(peerID) : std::nullopt;
    if (!key) return nullptr;
    auto relayID = RelayTrust::relayID(*key);
    if (!relayID) return nullptr;
    return client->dial(*relayID, service, std::move(completion));
}

RelayHubModel::RelayHubModel(RelayHub& hub) : hub_(hub), snapshot_(hub.snapshot()) {
    // The subscription lives as long as the model and is dropped with it, so the model is never reached
    // after it is gone.
    changes_ = hub.subscribe([this] { refresh(); });
}

void RelayHubModel::refresh() {
    snapshot_ = hub_.snapshot();
    if (observer_) observer_();
}

std::unique_ptr<RelayHubModel> makeSenderRelayHubModel() { return std::make_unique<RelayHubModel>(RelayHub::sender()); }

}  // namespace velkora
