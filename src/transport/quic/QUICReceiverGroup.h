#pragma once
// One incoming QUIC connection on the receiver: watches the streams the sender opens, reads each stream's
// 8-byte preface within its deadline, claims its channel, hands the control stream on and parks the media
// streams until the receiver pipeline takes them. Breaking the stream rules closes the connection with an
// application error code (logged here and sent to the peer in the connection close).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "foundation/Executor.h"
#include "quic/QuicConnection.h"
#include "transport/framing/QUICApplicationError.h"
#include "transport/quic/QUICChannelRegistry.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

class QUICReceiverGroupRegistry;

class QUICReceiverGroup : public std::enable_shared_from_this<QUICReceiverGroup> {
public:
    using ControlStreamHandler = std::function<void(std::shared_ptr<quic::Stream>)>;
    using MediaReadyHandler = std::function<void(std::shared_ptr<QUICReceiverGroup>)>;
    struct PendingMedia {
        TransportChannel channel;
        std::shared_ptr<quic::Stream> stream;
    };

    static constexpr int64_t kMaxDeliveredStreams = 4;
    static constexpr int64_t kMaxPrefaceReads = 3;
    static constexpr Duration kControlStreamDeadline = std::chrono::seconds(10);
    static constexpr Duration kPrefaceDeadline = std::chrono::seconds(5);

    QUICReceiverGroup(int64_t id, std::shared_ptr<quic::Connection> group,
                      std::weak_ptr<QUICReceiverGroupRegistry> registry, Scheduler& queue,
                      ControlStreamHandler onControlStream, MediaReadyHandler onMediaReady);

    int64_t id() const { return id_; }
    // Installs the connection's handlers, starts it and arms the control-stream deadline.
    void start();
    // Ends the group once: leaves the registry, logs the code when one is given, cancels every stream and
    // the connection.
    void close(std::optional<QUICApplicationError> code);
    // After the receiver's goodbye: closed for new work, but the connection stays until the sender closes
    // it or `deadline` passes.
    void closeQUICConnectionGracefully(Duration deadline);

    // For the receiver pipeline.
    std::shared_ptr<quic::Stream> control() const;
    std::vector<PendingMedia> takePendingMedia();
    bool isClosed() const;
    // The key, in pinned form, of the certificate the sender presented; nothing before the handshake.
    std::optional<std::string> peerKey() const;
    // The QUIC connection itself, for the facts of its path.
    const std::shared_ptr<quic::Connection>& connection() const { return group_; }

private:
    using StreamRef = std::weak_ptr<quic::Stream>;
    void onGroupState(quic::ConnectionState state, const std::optional<Error>& error);
    void onNewStream(std::shared_ptr<quic::Stream> stream);
    void onStreamState(const std::shared_ptr<quic::Stream>& stream, quic::StreamState state,
                       const std::optional<Error>& error);
    void beginPrefaceRead(const std::shared_ptr<quic::Stream>& stream);
    void onPrefaceRead(const std::shared_ptr<quic::Stream>& stream, const std::string& bytes, bool isComplete,
                       const std::optional<Error>& error);
    void registerChannel(const std::shared_ptr<quic::Stream>& stream, TransportChannel channel);
    void endAsTransportFailure(const std::string& detail);
    bool isRegistered(const quic::Stream* stream) const;  // lock held

    const int64_t id_;
    const std::shared_ptr<quic::Connection> group_;
    const std::weak_ptr<QUICReceiverGroupRegistry> registry_;
    Scheduler& queue_;
    const ControlStreamHandler onControlStream_;
    const MediaReadyHandler onMediaReady_;

    mutable std::mutex lock_;
    QUICChannelRegistry channels_;
    std::vector<std::shared_ptr<quic::Stream>> streams_;
    std::shared_ptr<quic::Stream> control_;
    std::vector<PendingMedia> pendingMedia_;
    bool closed_ = false;
    bool awaitingGoodbyeDelivery_ = false;
    std::vector<const quic::Stream*> registeredStreams_;
    std::set<const quic::Stream*> opened_;
    int64_t deliveredObjects_ = 0;
    std::vector<Timer> timers_;
};

}  // namespace velkora
