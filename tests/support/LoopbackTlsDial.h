#pragma once
// A pinned TLS client on 127.0.0.1 for tests: it presents one identity (with any further certificates
// after it) and accepts only the key it is given, as a sender dials its paired receiver.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/Executor.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora::testing {

// What a test may change of a pinned dial.
struct PinnedDialOptions {
    std::string host = "127.0.0.1";  // a loopback address
    std::chrono::milliseconds limit = std::chrono::seconds(10);  // how long dialPinned waits for the handshake
    VerificationObserver verdicts;  // hears the pin check of each handshake
    // Certificates the client sends after its own, in this order.
    std::vector<std::shared_ptr<const TlsIdentity>> chain;
};

// A connection to `options.host`:`port` on `queue`, not started yet (the test sets its state handler
// first). Null, and the test failed, when the client context cannot be made.
inline std::shared_ptr<TlsConnection> pinnedConnectionTo(SerialQueue& queue, std::shared_ptr<const TlsIdentity> identity,
                                                         std::string peerKey, uint16_t port, PinnedDialOptions options = {}) {
    auto context = TlsContext::forDial(TLSSessionConfig{{std::move(identity)}, std::move(peerKey), "loopback-peer"},
                                       std::move(options.verdicts));
    EXPECT_TRUE(context.ok()) << "no dialling TLS context";
    if (!context.ok()) return nullptr;
    for (const auto& further : options.chain)
        EXPECT_EQ(SSL_CTX_add1_chain_cert((*context)->native(), further->certificate()), 1) << "a chain certificate was refused";
    return TlsConnection::dial(queue, ConnectionEndpoint::hostPort(options.host, port), *context);
}

struct PinnedDial {
    std::shared_ptr<TlsConnection> connection;
    // Where the handshake ended: ready, failed or cancelled; `setup` when it did not end in time.
    TlsConnection::State state = TlsConnection::State::setup;
    std::optional<TlsConnection::Failure> failure;  // with `failed`
};

// Starts a pinned connection as above and waits until its handshake ended one way or another; the test
// fails when that takes longer than `options.limit`. The connection's state handler is cleared again.
inline PinnedDial dialPinned(SerialQueue& queue, std::shared_ptr<const TlsIdentity> identity, std::string peerKey,
                             uint16_t port, PinnedDialOptions options = {}) {
    PinnedDial dial;
    dial.connection = pinnedConnectionTo(queue, std::move(identity), std::move(peerKey), port, options);
    if (!dial.connection) return dial;
    using Ending = std::pair<TlsConnection::State, std::optional<TlsConnection::Failure>>;
    auto ended = std::make_shared<std::promise<Ending>>();
    auto told = std::make_shared<std::atomic<bool>>(false);
    dial.connection->setStateHandler([ended, told](TlsConnection::State state, const auto& failure) {
        if (state == TlsConnection::State::setup || state == TlsConnection::State::preparing) return;
        if (!told->exchange(true)) ended->set_value({state, failure});
    });
    dial.connection->start();
    auto future = ended->get_future();
    if (future.wait_for(options.limit) == std::future_status::ready) {
        std::tie(dial.state, dial.failure) = future.get();
    } else {
        ADD_FAILURE() << "the pinned dial to " << options.host << ":" << port << " did not end within "
                      << options.limit.count() << " ms";
    }
    dial.connection->setStateHandler({});
    return dial;
}

}  // namespace velkora::testing
