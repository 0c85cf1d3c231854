#pragma once
// A byte stream the receiver reads media from: the TLS-over-TCP connection, or one stream of a QUIC
// connection. One receive at a time; completions run on the transport's queue.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace velkora {

class TlsConnection;
namespace quic {
class Stream;
}

class MediaByteStream {
public:
    // `data` holds what arrived (possibly nothing); `isComplete`: the peer ended the stream; an error ends
    // the reading.
    using Completion = std::function<void(std::string data, bool isComplete, std::optional<Error> error)>;
    virtual ~MediaByteStream() = default;
    // Completes once `minimum` to `maximum` bytes are there, the stream ended, or it failed.
    virtual void receive(size_t minimum, size_t maximum, Completion completion) = 0;
    virtual void cancel() = 0;

    static std::shared_ptr<MediaByteStream> overTls(std::shared_ptr<TlsConnection> connection);
    static std::shared_ptr<MediaByteStream> overQuic(std::shared_ptr<quic::Stream> stream);
};

}  // namespace velkora
