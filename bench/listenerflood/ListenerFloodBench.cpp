// A pinned peer's connect time, p50 and p99, with no flood and under each flood, side by side: the flood
// comes from 127.0.0.2, the peer dials from 127.0.0.1.
// A flood comes from 127.0.0.2 (or from 127.0.0.2 to 127.0.0.9), the peer dials from 127.0.0.1.
//   tls:      our TLS listener (the media port's and, with two per source, the connect-request port's),
//             a pinned dial to the end of its handshake; floods of 32 and of 100 connections that never
//             send a byte, and of 64 from eight addresses that each send one byte and then nothing, held
//             open and reopened as they are closed.
//   pairing:  the pairing listener, a dial until the listener hands the connection on after its first
//             byte; the same floods.
//   quic:     our QUIC listener, a pinned dial to the end of its handshake; a flood of 100 new clients a
//             second, from one, three or eight addresses, that answer the Retry they get and then go silent.
// Each run reports p50 and p99, and under a flood its p99 against the same dial's p99 without one
// ("p99_vs_no_flood"). Target: within 2x.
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

// Args of a TCP flood: connections, addresses they come from, and whether each sends one byte.
struct TcpFlood {
    int64_t connections, addresses, talks;
};

void tcpFloodArgs(benchmark::internal::Benchmark* b) {
    for (const TcpFlood flood : {TcpFlood{0, 1, 0}, TcpFlood{32, 1, 0}, TcpFlood{100, 1, 0}, TcpFlood{64, 8, 1}})
        b->Args({flood.connections, flood.addresses, flood.talks});
    b->ArgNames({"conns", "addrs", "talks"});
}

// The flood of the run's args while it lives; none for 0 connections.
std::unique_ptr<testing::ConnectionFlood> tcpFlood(uint16_t port, const benchmark::State& state) {
    if (state.range(0) == 0) return nullptr;
    std::vector<in_addr> from;
    for (int64_t i = 0; i < state.range(1); ++i) from.push_back(hostOrder(kFloodAddress + uint32_t(i)));
    const char handshakeRecord = 0x16;  // a TLS record's first byte
    auto flood = std::make_unique<testing::ConnectionFlood>(from, hostOrder(INADDR_LOOPBACK), port, size_t(state.range(0)),
                                                            state.range(2) ? std::string(1, handshakeRecord) : "");
    std::this_thread::sleep_for(300ms);  // the flood holds what it can first
    return flood;
}

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// How many connections a second the flood opened while the dials ran.
void reportFlood(benchmark::State& state, const testing::ConnectionFlood* flood) {
    state.counters["flood_conns/s"] = benchmark::Counter(flood ? double(flood->reopened()) : 0, benchmark::Counter::kIsRate);
}

// `unflooded` keeps the p99 of the run without a flood (`flooded` false) for the flooded runs after it.
void report(benchmark::State& state, std::vector<double>& millis, size_t failed, bool flooded, double& unflooded) {
    if (millis.empty()) return state.SkipWithError("no dial connected");
    std::sort(millis.begin(), millis.end());
    const double p99 = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = p99;
    state.counters["failed"] = double(failed);
    if (!flooded) unflooded = p99;
    else if (unflooded > 0) state.counters["p99_vs_no_flood"] = p99 / unflooded;
}

void BM_TlsPinnedDial(benchmark::State& state) {
    static double unflooded = 0;
    bench::Pair pair;
    auto flood = tcpFlood(pair.listener->port(), state);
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
    report(state, millis, failed, flood != nullptr, unflooded);
}
BENCHMARK(BM_TlsPinnedDial)->Apply(tcpFloodArgs)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairingConnection(benchmark::State& state) {
    static double unflooded = 0;
    std::mutex lock;
    std::promise<void>* handedOver = nullptr;
    auto listener = *TcpPairingListener::listen("127.0.0.1", 0, [&](std::shared_ptr<PairingConnection> c) {
        std::lock_guard guard(lock);
        if (handedOver) handedOver->set_value();
        handedOver = nullptr;
        c->cancel();
    });
    auto flood = tcpFlood(listener->port(), state);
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
    report(state, millis, failed, flood != nullptr, unflooded);
}
BENCHMARK(BM_PairingConnection)->Apply(tcpFloodArgs)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

quic::TlsSettings quicTls(const testing::TestIdentity& own, std::string peerCert) {
    return quic::TlsSettings{own.certificatePem, own.privateKeyPem, "bench/1",
                             [peerCert](std::string_view der) { return der == peerCert; }};
}

// Arg: how many addresses the flood of Retry-answering clients that go silent comes from (0 for none). One
// address never holds more than its share of the handshake slots, so it never meets a Retry; from three
// or eight the listener sends Retries, and the clients answer them.
void BM_QuicPinnedDial(benchmark::State& state) {
    static double unflooded = 0;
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
    report(state, millis, failed, state.range(0) != 0, unflooded);
}
BENCHMARK(BM_QuicPinnedDial)->Arg(0)->Arg(1)->Arg(3)->Arg(8)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
