/*
 * Builds a loopback listener and dials it on request, handing back both ends of a connection whose
 * handshake is done. The constructor makes two identities and gives each side the other's public
 * key to check. Each connect() then lends the listener's callback a promise for the server end,
 * dials, and blocks until the client is ready and the server end has arrived. That shared promise
 * pointer means calls must not overlap.
 */
#pragma once
// Two ends of a pinned TLS 1.3 connection on loopback for the benchmarks: our dial against our listener,
// each with its own new device identity.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "ProcessCpu.h"
#include "foundation/Executor.h"
#include "pairing/identity/DeviceIdentity.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsListener.h"

namespace velkora::bench {

struct Pair {
    SerialQueue dialQueue{"bench.dial"}, listenQueue{"bench.listen"};
    std::shared_ptr<const TlsIdentity> sender, receiver;
    std::shared_ptr<TlsContext> dialContext;
    std::shared_ptr<TlsListener> listener;
    // Refers to a local of the running connect(), so it is not owned here.
    std::promise<std::shared_ptr<TlsConnection>>* accepted = nullptr;

    Pair() {
        sender = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        receiver = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        std::string senderKey = *certificateSPKI(sender->certificateDer());
        std::string receiverKey = *certificateSPKI(receiver->certificateDer());
        auto listenContext = *TlsContext::forListener({receiver}, [senderKey] { return std::vector<std::string>{senderKey}; });
        dialContext = *TlsContext::forDial(TLSSessionConfig{{sender}, receiverKey, "receiver"});
        listener = *TlsListener::listen(listenQueue, "127.0.0.1", 0, listenContext, [this](std::shared_ptr<TlsConnection> c) {
            // A connection arriving while this is null is not kept.
            if (accepted) accepted->set_value(std::move(c));
        });
    }

    ~Pair() { listener->stop(); }

    // Dials and waits until both sides finished their handshake.
    std::pair<std::shared_ptr<TlsConnection>, std::shared_ptr<TlsConnection>> connect() {
        std::promise<std::shared_ptr<TlsConnection>> server;
        // Must precede the dial, since the server end may be accepted before connect() starts
        // waiting for it.
        accepted = &server;
        auto client = TlsConnection::dial(dialQueue, ConnectionEndpoint::hostPort("127.0.0.1", listener->port()), dialContext);
        std::promise<TlsConnection::State> ready;
        client->setStateHandler([&ready, done = false](TlsConnection::State state, const auto&) mutable {
            // Only the first state after preparing counts, whether success or failure; a second
            // set_value would throw.
            if (done || state == TlsConnection::State::preparing) return;
            done = true;
            ready.set_value(state);
        });
        client->start();
        // An empty pair tells the caller the handshake failed, so client must be tested before
        // either end is used.
        if (ready.get_future().get() != TlsConnection::State::ready) return {};
        auto other = server.get_future().get();
        accepted = nullptr;
        client->setStateHandler({});
        return {client, other};
    }
};

}  // namespace velkora::bench
