#pragma once
// The receiver's QUIC listener: UDP port 9001, TLS 1.3 with a required, pinned client certificate and one
// ALPN, its local-link announcement, its restart after a failure, and the admission of each incoming
// connection into a registry of at most four live connections.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "platform/discovery/ServiceAdvertiser.h"
#include "quic/QuicListener.h"
#include "transport/tls/TlsIdentity.h"
#include "transport/quic/QUICPeerVerification.h"
#include "transport/quic/QUICReceiverGroup.h"
#include "transport/quic/QUICReceiverGroupRegistry.h"
#include "transport/quic/QUICServiceNames.h"

namespace velkora {

inline constexpr uint16_t kQUICReceiverPort = 9001;

// What the context needs from the rest of the receiver, fixed at creation.
struct QUICReceiverDependencies {
    // The receiver role's identity from its trust store, created there when missing; empty when none
    // can be had.
    std::function<std::shared_ptr<const TlsIdentity>()> identity;
    // The current pinned keys of the receiver role's trust store.
    PinnedKeysSource pinnedKeys;
    // Local-link announcement; none: not announced.
    std::shared_ptr<ServiceAdvertiser> advertiser;
    using ListenerFactory = std::function<Result<std::shared_ptr<quic::Listener>>(SerialQueue&, quic::ListenerSettings)>;
    ListenerFactory makeListener = &quic::Listener::make;
    uint16_t port = kQUICReceiverPort;
    // Where the groups' deadlines and the restart delay run; the start queue when none.
    Scheduler* scheduler = nullptr;
};

struct QUICReceiverStart {
    SerialQueue* queue = nullptr;
    std::shared_ptr<LockBox<bool>> pairingInProgress;
    std::function<std::string()> advertisedName;  // the receiver's name holder, read when the listener starts
    std::string deviceIdentifier;
    int protocolVersion = 0;
    QUICReceiverGroup::ControlStreamHandler onControlStream;
    QUICReceiverGroup::MediaReadyHandler onMediaReady;
};

class QUICReceiverContext : public std::enable_shared_from_this<QUICReceiverContext> {
public:
    static constexpr Duration kRestartDelay = std::chrono::seconds(1);

    explicit QUICReceiverContext(QUICReceiverDependencies dependencies);
    // Cancels the listener and closes every live connection.
    ~QUICReceiverContext();

    void setAvailabilityObserver(std::function<void(bool)> observer);
    void start(QUICReceiverStart arguments);
    void install(std::shared_ptr<quic::Listener> listener);
    bool clearIfCurrent(const quic::Listener* listener);
    // Stops listening; with `closeGroups` every live connection closes too (without an application error).
    void stop(bool closeGroups);

    const std::shared_ptr<QUICReceiverGroupRegistry>& groups() const { return groups_; }
    bool isListening() const;
    std::shared_ptr<quic::Listener> current() const;

private:
    void onListenerState(const std::shared_ptr<quic::Listener>& listener, quic::ListenerState state,
                         const std::optional<Error>& error, const QUICReceiverStart& arguments,
                         const std::string& serviceName);
    void onNewGroup(const std::weak_ptr<quic::Listener>& from, std::shared_ptr<quic::Connection> group,
                    const QUICReceiverStart& arguments);
    void advertise(const std::shared_ptr<quic::Listener>& listener, const QUICReceiverStart& arguments,
                   const std::string& serviceName);
    Scheduler& schedulerFor(const QUICReceiverStart& arguments) const;

    const QUICReceiverDependencies dependencies_;
    const std::shared_ptr<QUICReceiverGroupRegistry> groups_ = std::make_shared<QUICReceiverGroupRegistry>();

    mutable std::mutex lock_;
    std::shared_ptr<quic::Listener> current_;
    bool listening_ = false;
    std::function<void(bool)> availabilityObserver_;
    std::unique_ptr<ServiceRegistration> registration_;
    uint64_t stops_ = 0;  // a restart scheduled before a stop does not run after it
};

}  // namespace velkora
