#pragma once
// The QUIC side of the sender's transport controller: dials a receiver over QUIC (directly, or after
// resolving its advertised service), opens the control, video and audio streams with their prefaces,
// checks the receiver's pinned key, enforces the application-handshake deadline and turns every failure
// of a dial into exactly one `QUICTransportFailure`. It never falls back to another transport: the
// sender session decides what follows a failure.
//
// Everything runs on the owner's queue; the connection, its streams, the resolver and the pin check
// reach it through weak hops onto that queue, each tagged with its dial's generation so that late
// callbacks of a replaced dial do nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "platform/discovery/ServiceResolver.h"
#include "quic/QuicDialer.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/quic/QUICServiceResolver.h"
#include "transport/quic/QUICServiceNames.h"
#include "transport/quic/QUICTransportSession.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

// What the dialer needs of the transport controller that owns it: the controller's own state (stopped,
// the live connection, the endpoint's name) and where ready streams and failures go.
class QUICSenderDialOwner {
public:
    virtual ~QUICSenderDialOwner() = default;
    virtual bool isStopped() const = 0;
    virtual std::string endpointName() const = 0;
    // A new dial replaces whatever carries the session now: cancel the live connection, forget it and
    // clear the ready flag.
    virtual void cancelLiveConnection() = 0;
    // The control stream becomes the live connection, not ready yet.
    virtual void adoptControlStream(std::shared_ptr<quic::Stream> control) = 0;
    // Whether the live connection is `stream`; with nullptr, whether there is no live connection.
    virtual bool liveConnectionIs(const quic::Stream* stream) const = 0;
    // Forget the live connection (without cancelling it) and clear the ready flag.
    virtual void forgetLiveConnection() = 0;
    // The control stream is ready: the transport counts as connected and the hello exchange may begin.
    virtual void controlStreamReady(std::shared_ptr<quic::Stream> control) = 0;
    // The sender session's QUIC failure policy.
    virtual void applyQUICFailurePolicy(const QUICTransportFailure& failure) = 0;
};

// Makes the (not yet started) QUIC connection of one dial.
using QUICGroupFactory = std::function<std::shared_ptr<quic::Connection>(quic::DialSettings)>;
QUICGroupFactory quicGroupFactory(SerialQueue& queue);

struct QUICSenderDialDependencies {
    Scheduler* queue = nullptr;             // the controller's queue
    ServiceResolver* resolver = nullptr;    // service endpoints; the system's resolver when none
    QUICGroupFactory makeGroup;
    Duration serviceResolutionTimeout = QUICServiceResolver::defaultTimeout;
};

class QUICSenderDialer : public std::enable_shared_from_this<QUICSenderDialer> {
public:
    static constexpr Duration kApplicationHandshakeDeadline = std::chrono::seconds(8);
    static constexpr const char* kApplicationProtocol = kQUICApplicationProtocol;

    // The owner is held weakly: a dialer whose owner is gone does nothing. The queue must outlive the
    // dialer.
    QUICSenderDialer(std::weak_ptr<QUICSenderDialOwner> owner, QUICSenderDialDependencies dependencies);

    // All on the queue.
    // True when a dial started; false when the owner is stopped or the identity cannot be used (then
    // nothing changes).
    bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& configuration);
    // Forgets a pending resolution (it reports nothing) and the session, closing it with `code`.
    void closeQUIC(std::optional<QUICApplicationError> code = std::nullopt);
    std::shared_ptr<QUICTransportSession> sessionForGeneration(int64_t generation) const;
    // The receiver's hello arrived over the QUIC session that carries the live connection.
    void markApplicationReady();
    bool isQUICEstablished() const;
    std::optional<double> quicLiveAge() const;
    // The QUIC session that carries the live connection heard that nothing listens at the device's port.
    bool livePeerPortClosed() const;

    int64_t generation() const { return generationCounter_; }
    const std::shared_ptr<QUICTransportSession>& session() const { return session_; }

private:
    struct PendingResolution {
        int64_t generation;
        std::shared_ptr<QUICServiceResolver> resolver;
    };

    void handleServiceResolution(QUICServiceResolver::Outcome outcome, int64_t generation,
                                 const quic::TlsSettings& options);
    void startQUICGroup(const ConnectionEndpoint& endpoint, const std::optional<std::string>& interfaceName,
                        const quic::TlsSettings& options, int64_t generation);
    void handleGroupState(quic::ConnectionState state, const std::optional<Error>& error, int64_t generation);
    void openStreams(const std::shared_ptr<QUICTransportSession>& session);
    void handleStreamState(quic::StreamState state, const std::optional<Error>& error, TransportChannel channel,
                           const quic::Stream* stream, int64_t generation);
    void handleMediaStreamRead(int64_t generation, TransportChannel channel, const quic::Stream* stream,
                               const std::string& data, bool complete, const std::optional<Error>& error);
    void rejectReceiverStream(int64_t generation);
    void checkApplicationHandshakeDeadline(int64_t generation);
    void handlePinVerification(int64_t generation, bool matched);
    void reportQUICFailure(int64_t generation, std::optional<NetworkError> error, QUICFailureClass failureClass,
                           const std::string& detail, std::optional<QUICApplicationError> code);
    void reportQUICDialFailure(int64_t generation, std::optional<NetworkError> error,
                               QUICFailureClass failureClass, const std::string& detail);
    // Runs `work` on the dialer's queue while the dialer lives.
    template <class Work>
    static void hopFrom(const std::weak_ptr<QUICSenderDialer>& weak, Work work);
    bool carriesLiveConnection() const;

    const std::weak_ptr<QUICSenderDialOwner> owner_;
    const QUICSenderDialDependencies dependencies_;
    Scheduler& queue_;
    int64_t generationCounter_ = 0;
    std::shared_ptr<QUICTransportSession> session_;
    std::optional<PendingResolution> resolution_;
    Timer deadline_;
};

}  // namespace velkora
