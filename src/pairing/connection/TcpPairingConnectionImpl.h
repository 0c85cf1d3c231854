#pragma once
// Internals shared by the TCP pairing connection and the listener that creates accepted ones.
#include <asio.hpp>
#include <deque>
#include <string>

#include "foundation/AsioQueue.h"
#include "pairing/connection/TcpPairingConnection.h"

namespace velkora {

struct TcpPairingConnection::Impl {
    explicit Impl(Strand strand) : strand(strand), socket(strand), resolver(strand) {}

    Strand strand;
    asio::generic::stream_protocol::socket socket;  // TCP, or a stream socket handed over connected
    asio::ip::tcp::resolver resolver;
    bool accepted = false;  // the socket is already connected
    std::string peerSource;  // of an accepted one: the source its peer counts under
    std::string host;
    uint16_t port = 0;
    State state = State::setup;
    StateHandler handler;
    struct Outbound {
        std::string bytes;
        SendCompletion completion;
    };
    std::deque<Outbound> writes;
    bool writing = false;

    bool ended() const { return state == State::failed || state == State::cancelled; }
};

}  // namespace velkora
