#pragma once
// The receiver's media listeners on port 9001: TLS over TCP and QUIC at the same time, both TLS 1.3 with
// a required client certificate whose key must be pinned in the receiver role's trust store at the
// handshake (a key pinned while listening is accepted at its next handshake). Each session connection
// is handed to `onConnection` on the receiver's queue, and a QUIC connection's media streams are
// announced the same way; while an explicit pairing runs, new media
// connections are cancelled. A TLS listener that cannot listen records the port's failure and is tried
// again 1.0 s later until it listens; once retired nothing listens again.
//
// Threads: every method runs on the receiver's queue; listener and connection callbacks hop onto it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/listeners/ReceiverListenerRetry.h"
#include "receiver/listeners/ReceiverPortHealth.h"
#include "receiver/session/ReceiverSessionLink.h"
#include "transport/quic/QUICReceiverContext.h"
#include "transport/tls/TlsListener.h"

namespace velkora {

struct ReceiverListenAddress {
    std::string address = "::";  // every local address, IPv4 and IPv6
    uint16_t port = 9001;
};

class ReceiverMediaListeners {
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<ReceiverSessionLink>)>;

    struct Dependencies {
        Scheduler* queue = nullptr;         // the receiver's queue
        SerialQueue* network = nullptr;     // where the listeners' sockets run
        TrustStore* trust = nullptr;
        std::shared_ptr<QUICReceiverContext> quic;
        std::shared_ptr<ReceiverPortHealth> ports;
        std::shared_ptr<LockBox<bool>> pairingInProgress;
        std::function<std::string()> advertisedName;
        std::string installID;
        const NetworkInterfaces* interfaces = nullptr;
        MeteredStatusReader* metered = nullptr;
        ReceiverListenAddress listenAt;
        // The TLS listener listens on this port (to announce it).
        std::function<void(uint16_t port)> onTLSListening;
        // A QUIC connection opened a video or audio stream (receiver's queue).
        std::function<void(std::shared_ptr<QUICReceiverGroup>)> onQUICMediaReady;
    };

    ReceiverMediaListeners(Dependencies dependencies, ConnectionHandler onConnection);
    ~ReceiverMediaListeners();

    // Creates whichever of the two listeners is missing (at launch, after a pairing).
    void start();
    // Creates them again when no TLS listener runs (after the screens wake, on a manual connect).
    void rearm();
    // The screens woke after a close for sleep: the listeners start again when no TLS listener runs.
    void rearmAfterWake();
    // Starts the QUIC listener again so that it announces the current name; its sessions stay.
    void reannounceQUIC();
    // Cancels both and closes every QUIC connection; nothing listens again until the screens wake.
    void retire();

    bool tlsListening() const { return tls_ != nullptr; }
    // The TLS listener's port (the bound one when the configured port is 0); 0 when none.
    uint16_t tlsPort() const { return tls_ ? tls_->port() : 0; }
    uint16_t quicPort() const {
        auto listener = deps_.quic->current();
        return listener ? listener->port() : 0;
    }

private:
    void startQUIC();
    void startTLS();
    void onTLSConnection(const TlsListener* from, std::shared_ptr<TlsConnection> connection);
    void onQUICControlStream(std::shared_ptr<quic::Stream> stream);

    Dependencies deps_;
    ConnectionHandler onConnection_;
    std::shared_ptr<TlsListener> tls_;
    ReceiverListenerRetry retry_;
    bool retired_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
