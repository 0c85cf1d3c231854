#include "receiver/media/MediaByteStream.h"

#include "quic/QuicStream.h"
#include "transport/tls/TlsConnection.h"

namespace velkora {
namespace {

class TlsByteStream final : public MediaByteStream {
public:
    explicit TlsByteStream(std::shared_ptr<TlsConnection> connection) : connection_(std::move(connection)) {}
    void receive(size_t, size_t maximum, Completion completion) override {
        // TLS hands out what one record batch holds; at least one byte always. The peer's close leaves the
        // connection ready; a failure (a record that does not decrypt, a reset) has ended it, whatever code
        // the failure carries. The connection runs the completion itself, so it is there to ask.
        TlsConnection* connection = connection_.get();
        connection_->receiveSome(maximum, [connection, completion = std::move(completion)](Result<std::string> bytes) {
            if (bytes) return completion(std::move(*bytes), false, std::nullopt);
            const bool closedByPeer = bytes.error().code == TlsConnection::kPeerClosedCode &&
                                      connection->state() == TlsConnection::State::ready;
            if (closedByPeer) return completion({}, true, std::nullopt);
            completion({}, false, bytes.error());
        });
    }
    void cancel() override { connection_->cancel(); }

private:
    std::shared_ptr<TlsConnection> connection_;
};

class QuicByteStream final : public MediaByteStream {
public:
    explicit QuicByteStream(std::shared_ptr<quic::Stream> stream) : stream_(std::move(stream)) {}
    void receive(size_t minimum, size_t maximum, Completion completion) override {
        stream_->receive(minimum, maximum, std::move(completion));
    }
    void cancel() override { stream_->cancel(); }

private:
    std::shared_ptr<quic::Stream> stream_;
};

}  // namespace

std::shared_ptr<MediaByteStream> MediaByteStream::overTls(std::shared_ptr<TlsConnection> connection) {
    return std::make_shared<TlsByteStream>(std::move(connection));
}

std::shared_ptr<MediaByteStream> MediaByteStream::overQuic(std::shared_ptr<quic::Stream> stream) {
    return std::make_shared<QuicByteStream>(std::move(stream));
}

}  // namespace velkora
