#pragma once
// The two real session connections of the receiver: an accepted TLS-over-TCP connection, and the control
// stream of an accepted QUIC connection. Both read their path from their socket's two ends; the QUIC
// listener's socket is bound to a wildcard address, so its path leaves from the address the routes choose
// toward the sender.
#include <atomic>
#include <memory>

#include "quic/QuicConnection.h"
#include "receiver/session/ReceiverSessionLink.h"
#include "transport/sender/SenderTransportConnection.h"
#include "transport/tls/TlsConnection.h"

namespace velkora {

class TlsReceiverLink final : public ReceiverSessionLink {
public:
    TlsReceiverLink(std::shared_ptr<TlsConnection> connection, const NetworkInterfaces& interfaces,
                    MeteredStatusReader& metered);

    bool isReady() const override { return tls_->state() == TlsConnection::State::ready; }
    void send(std::string bytes, SendCompletion completion) override;
    std::optional<NetworkPath> currentPath() const override { return transport_.currentPath(); }
    std::optional<ConnectionEndpoint> endpoint() const override;
    std::optional<std::string> peerKey() const override { return tls_->peerCertificate(); }
    void cancel() override { tls_->cancel(); }
    // Over TLS a close has no code: whatever the reason, the last sends reach the sender before the end.
    void closeGracefully() override;
    void close(std::optional<QUICApplicationError>) override { closeGracefully(); }
    void whenClosed(std::function<void()> done) override { tls_->whenClosed(std::move(done)); }
    void receiveSome(size_t maximum, ReceiveCompletion completion) override;
    void setEndHandler(std::function<void()> handler) override;

    const std::shared_ptr<TlsConnection>& tls() const { return tls_; }

private:
    std::shared_ptr<TlsConnection> tls_;
    TlsTransportConnection transport_;
};

// The control stream of a QUIC connection, with the connection it belongs to (its key is the one the
// sender presented, its addresses tell the path).
class QUICReceiverGroup;
class QUICReceiverLink final : public ReceiverSessionLink {
public:
    QUICReceiverLink(std::shared_ptr<quic::Stream> control, const std::shared_ptr<QUICReceiverGroup>& group,
                     const NetworkInterfaces& interfaces, MeteredStatusReader& metered);

    bool isReady() const override { return !ended_->load(); }
    void send(std::string bytes, SendCompletion completion) override;
    std::optional<NetworkPath> currentPath() const override { return path_.currentPath(); }
    std::optional<ConnectionEndpoint> endpoint() const override;
    std::optional<std::string> peerKey() const override;
    void cancel() override;
    void closeGracefully() override;
    void receiveSome(size_t maximum, ReceiveCompletion completion) override;
    void close(std::optional<QUICApplicationError> code) override;
    bool isQUIC() const override { return true; }
    std::shared_ptr<QUICReceiverGroup> quicGroup() const override { return group_.lock(); }
    // Marks the link ended (its stream or connection failed or closed).
    void markEnded() { ended_->store(true); }
    const std::shared_ptr<quic::Stream>& stream() const { return control_; }

private:
    std::shared_ptr<quic::Stream> control_;
    std::weak_ptr<QUICReceiverGroup> group_;
    // Read for its path alone: the stream's sends and reads go through this link.
    QUICControlStreamConnection path_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velkora
