// A pinned peer's connect time, p50 and p99, with no flood and under each flood, side by side: the flood
// comes from 127.0.0.2, the peer dials from 127.0.0.1.
//   tls:      our TLS listener (the media port's and, with two per source, the connect-request port's),
//             a pinned dial to the end of its handshake; floods of 32 and of 100 connections that never
//             send a byte, held open and reopened as they are closed.
//   pairing:  the pairing listener, a dial until the listener hands the connection on after its first
//             byte; the same idle floods.
//   quic:     our QUIC listener, a pinned dial to the end of its handshake; a flood of 100 new clients a
//             second, from one or from three addresses, that answer the Retry they get and then go silent.
// Target: p99 under flood within 2x of p99 without.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quic/QuicDialer.h"
#include "quic/QuicListener.h"
#include "quic/TestIdentity.h"
#include "support/IdleConnectionFlood.h"
#include "support/QuicUdpRelays.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "tls/TlsBenchPair.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kFloodAddress = INADDR_LOOPBACK + 1;

in_addr hostOrder(uint32_t address) { return in_addr{htonl(address)}; }

// Idle connections from the flood's address while it lives; none for `count` 0.
std::unique_ptr<testing::IdleConnectionFlood> idleFlood(uint16_t port, size_t count) {
    if (count == 0) return nullptr;
    auto flood = std::make_unique<testing::IdleConnectionFlood>(hostOrder(kFloodAddress), hostOrder(INADDR_LOOPBACK), port, count);
    std::this_thread::sleep_for(300ms);  // the flood holds what it can first
    return flood;
}

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// How many connections a second the flood opened while the dials ran.
void reportFlood(benchmark::State& state, const testing::IdleConnectionFlood* flood) {
    state.counters["flood_conns/s"] = benchmark::Counter(flood ? double(flood->reopened()) : 0, benchmark::Counter::kIsRate);
}

void report(benchmark::State& state, std::vector<double>& millis, size_t failed) {
    if (millis.empty()) return state.SkipWithError("no dial connected");
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    state.counters["failed"] = double(failed);
}

// Arg: idle connections in the flood (0 for none).
void BM_TlsPinnedDial(benchmark::State& state) {
    bench::Pair pair;
    auto flood = idleFlood(pair.listener->port(), size_t(state.range(0)));
    std::vector<double> millis;
    size_t failed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto [client, server] = pair.connect();
        if (!client) {
            ++failed;
            continue;
        }
        millis.push_back(millisSince(start));
        client->cancel();
        server->cancel();
    }
    reportFlood(state, flood.get());
    report(state, millis, failed);
}
BENCHMARK(BM_TlsPinnedDial)->Arg(0)->Arg(32)->Arg(100)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: idle connections in the flood (0 for none).
void BM_PairingConnection(benchmark::State& state) {
    std::mutex lock;
    std::promise<void>* handedOver = nullptr;
    auto listener = *TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> c) {
        std::lock_guard guard(lock);
        if (handedOver) handedOver->set_value();
        handedOver = nullptr;
        c->cancel();
    });
    auto flood = idleFlood(listener->port(), size_t(state.range(0)));
    std::vector<double> millis;
    size_t failed = 0;
    for (auto _ : state) {
        std::promise<void> done;
        {
            std::lock_guard guard(lock);
            handedOver = &done;
        }
        const auto start = Clock::now();
        auto connection = TcpPairingConnection::dial("127.0.0.1", listener->port());
        connection->setStateHandler([connection](PairingConnection::State s, const std::optional<Error>&) {
            if (s == PairingConnection::State::ready) connection->send(std::string(4, '\0'), nullptr);
        });
        connection->start();
        if (done.get_future().wait_for(5s) == std::future_status::ready) millis.push_back(millisSince(start));
        else ++failed;
        {
            std::lock_guard guard(lock);
            handedOver = nullptr;
        }
        connection->setStateHandler({});
        connection->cancel();
    }
    listener->stop();
    reportFlood(state, flood.get());
    report(state, millis, failed);
}
BENCHMARK(BM_PairingConnection)->Arg(0)->Arg(32)->Arg(100)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

quic::TlsSettings quicTls(const testing::TestIdentity& own, std::string peerCert) {
    return quic::TlsSettings{own.certificatePem, own.privateKeyPem, "bench/1",
                             [peerCert](std::string_view der) { return der == peerCert; }};
}

// Arg: how many addresses the flood of Retry-answering clients that go silent comes from (0 for none). One
// address never holds more than its share of the handshake slots, so it never meets a Retry; from three
// the listener sends Retries, and the clients answer them.
void BM_QuicPinnedDial(benchmark::State& state) {
    SerialQueue serverQueue{"bench.quic.server"}, clientQueue{"bench.quic.client"}, floodQueue{"bench.quic.flood"};
    auto server = testing::TestIdentity::make("server");
    auto client = testing::TestIdentity::make("client");
    auto listener = *quic::Listener::make(serverQueue, quic::ListenerSettings{quicTls(server, client.certificateDer), 0, 4, 0});
    // Accepted connections stay open until the end: a close right after the handshake can reach the
    // dialling side before it has seen its own handshake confirmed.
    std::mutex acceptedLock;
    std::vector<std::shared_ptr<quic::Connection>> accepted;
    listener->setNewConnectionHandler([&](std::shared_ptr<quic::Connection> c) {
        c->start();
        std::lock_guard guard(acceptedLock);
        accepted.push_back(std::move(c));
    });
    listener->start();

    testing::QuicUdpRelays relays(listener->port());
    std::atomic<bool> flooding{state.range(0) != 0};
    std::vector<std::shared_ptr<quic::Connection>> silent;
    std::thread initials([&] {
        while (flooding) {
            for (int i = 0; i < 10; ++i) {
                const uint32_t address = kFloodAddress + uint32_t(silent.size() % size_t(state.range(0)));
                const uint16_t relay = relays.add(address, testing::QuicUdpRelays::Mode::silentAfterRetry);
                auto tls = quicTls(client, server.certificateDer);
                tls.certificatePem.clear();
                tls.privateKeyPem.clear();
                char text[INET_ADDRSTRLEN];
                const in_addr at = hostOrder(address);
                silent.push_back(quic::dial(floodQueue, quic::DialSettings{tls, inet_ntop(AF_INET, &at, text, sizeof text), relay}));
                silent.back()->start();
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    if (flooding) std::this_thread::sleep_for(500ms);

    std::vector<double> millis;
    size_t failed = 0;
    for (auto _ : state) {
        auto ready = std::make_shared<std::promise<bool>>();
        auto settled = std::make_shared<std::atomic<bool>>(false);
        const auto start = Clock::now();
        auto connection = quic::dial(clientQueue, quic::DialSettings{quicTls(client, server.certificateDer), "127.0.0.1", listener->port()});
        connection->setStateHandler([ready, settled](quic::ConnectionState s, const std::optional<Error>&) {
            const bool ended = s == quic::ConnectionState::failed || s == quic::ConnectionState::cancelled;
            if ((s == quic::ConnectionState::ready || ended) && !settled->exchange(true)) ready->set_value(!ended);
        });
        connection->start();
        auto answer = ready->get_future();
        if (answer.wait_for(5s) == std::future_status::ready && answer.get()) millis.push_back(millisSince(start));
        else ++failed;
        connection->cancel();
    }
    flooding = false;
    initials.join();
    state.counters["flood_clients"] = double(silent.size());
    state.counters["flood_retries"] = double(relays.retries());
    floodQueue.sync([&] {
        for (auto& c : silent) c->cancel();
    });
    listener->cancel();
    serverQueue.sync([&] {
        std::lock_guard guard(acceptedLock);
        for (auto& c : accepted) c->cancel();
    });
    serverQueue.sync([] {});
    report(state, millis, failed);
}
BENCHMARK(BM_QuicPinnedDial)->Arg(0)->Arg(1)->Arg(3)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
