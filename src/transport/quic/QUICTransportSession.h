#pragma once
// The sender's record of one QUIC dial: the connection (group) to the receiver, the streams it opened by
// channel, and the moments at which the dial passed each stage. Owned by one dialer and touched only on
// its queue.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Clock.h"
#include "platform/network/NetworkError.h"
#include "quic/QuicConnection.h"
#include "transport/framing/QUICApplicationError.h"
#include "transport/quic/QUICFailureClass.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

// One QUIC dial or session failure as the sender session's failure policy receives it.
struct QUICTransportFailure {
    std::optional<NetworkError> error;
    QUICFailureClass failureClass = QUICFailureClass::indeterminate;
    bool established = false;  // the session had passed the application handshake
    std::string detail;
    std::optional<double> liveAge;  // seconds since the application handshake; none when never reached
    // The device's port answered that nothing listens there: its program is not running.
    bool peerPortClosed = false;
    bool operator==(const QUICTransportFailure&) const = default;
};

// A QUIC layer error in the network error domains the failure classes are defined on.
NetworkError networkErrorOf(const Error& error);

class QUICTransportSession {
public:
    QUICTransportSession(int64_t generation, std::shared_ptr<quic::Connection> group, Instant dialStartedAt)
        : generation(generation), group(std::move(group)), dialStartedAt(dialStartedAt) {}

    const int64_t generation;
    const std::shared_ptr<quic::Connection> group;
    const Instant dialStartedAt;
    std::map<TransportChannel, std::shared_ptr<quic::Stream>> streams;
    std::optional<Instant> peerVerifiedAt;
    std::optional<Instant> groupReadyAt;
    std::optional<Instant> controlReadyAt;
    std::optional<Instant> applicationReadyAt;
    bool failureReported = false;

    std::shared_ptr<quic::Stream> controlStream() const { return stream(TransportChannel::control); }
    std::shared_ptr<quic::Stream> stream(TransportChannel channel) const;
    bool isEstablished() const { return applicationReadyAt.has_value(); }
    // Logs the code (only when there is a control stream; it never reaches the receiver), then cancels
    // every stream and the group. The streams stay recorded.
    void close(std::optional<QUICApplicationError> code = std::nullopt);
};

// The capability keys a receiver's hello carries: "transports" (["tcp", "quic"] or ["tcp"]) and "qv" (1,
// only when QUIC is offered).
nlohmann::json makeQUICCapabilities(bool quicOffered);

struct QUICCapabilities {
    std::vector<std::string> transports;
    std::optional<int64_t> version;
    bool operator==(const QUICCapabilities&) const = default;
};
// What a hello says: a "transports" value of another type reads as an empty list, a "qv" that is no
// integer as none.
QUICCapabilities readQUICCapabilities(const nlohmann::json& hello);

}  // namespace velkora
