#pragma once
// The asio side of a TlsConnection; included only by the TLS sources.
#include <asio/ssl.hpp>
#include <atomic>
#include <deque>
#include <mutex>

#include "foundation/AsioQueue.h"
#include "transport/TlsConnection.h"

namespace velkora {

struct TlsConnection::Impl {
    Impl(SerialQueue& queue, std::shared_ptr<TlsContext> context, bool server);

    // Moves to `next` and tells the handler, unless the connection already ended.
    void enter(State next, std::optional<Failure> failure = std::nullopt);
    void fail(Failure failure);

    struct PendingWrite {
        std::string bytes;
        SendCompletion completion;
    };

    Strand strand;
    std::shared_ptr<TlsContext> context;
    bool server;
    NetworkEndpoint endpoint;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    asio::ip::tcp::resolver resolver;
    std::atomic<State> state{State::setup};
    StateHandler handler;
    std::deque<PendingWrite> writes;
    mutable std::mutex peerKeyMutex;
    std::optional<std::string> peerKey;
};

}  // namespace velkora
