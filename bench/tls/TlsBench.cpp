// Pinned TLS 1.3 over TCP on loopback: handshakes (both sides present and check a pinned P-256 key;
// target: median under 5 ms) and throughput of 256 KB frames over one connection (target: at least
// 500 MB/s).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "foundation/Executor.h"
#include "pairing/DeviceIdentity.h"
#include "transport/PeerPin.h"
#include "transport/TlsConnection.h"
#include "transport/TlsListener.h"

using namespace velkora;

namespace {

// CPU time of the whole process (every thread of both ends), to tell the work itself from waiting for a
// busy machine's scheduler.
double processCpuMillis() {
    // Seconds are scaled up and microseconds down to milliseconds: 1 s plus 250,000 us gives 1250.
    // Callers use the difference between two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A listener and what it takes to dial it, each end pinned to the other's key. One Pair can
// connect many times, but one call at a time, since the calls share the accepted pointer.
struct Pair {
    // Declared first and so destroyed last: listenQueue outlives the listener built on it.
    SerialQueue dialQueue{"bench.dial"}, listenQueue{"bench.listen"};
    std::shared_ptr<const TlsIdentity> sender, receiver;
    std::shared_ptr<TlsContext> dialContext;
    std::shared_ptr<TlsListener> listener;
    // Set by connect() to a promise on its own stack, through which the listener's callback hands
    // over the server end.
    std::promise<std::shared_ptr<TlsConnection>>* accepted = nullptr;

    Pair() {
        sender = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        receiver = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
        std::string senderKey = *certificateSPKI(sender->certificateDer());
        std::string receiverKey = *certificateSPKI(receiver->certificateDer());
        // The listener presents receiver and expects senderKey; the dial below presents sender and
        // expects receiverKey. The identities and keys must stay crossed this way for the pins to
        // match.
        auto listenContext = *TlsContext::forListener({receiver}, [senderKey] { return std::vector<std::string>{senderKey}; });
        dialContext = *TlsContext::forDial(TLSSessionConfig{{sender}, receiverKey, "receiver"});
        // Port 0 lets the system pick a free port, which connect() reads back from the listener.
        listener = *TlsListener::listen(listenQueue, "127.0.0.1", 0, listenContext, [this](std::shared_ptr<TlsConnection> c) {
            if (accepted) accepted->set_value(std::move(c));
        });
    }

    ~Pair() { listener->stop(); }

    // Dials and waits until both sides finished their handshake.
    std::pair<std::shared_ptr<TlsConnection>, std::shared_ptr<TlsConnection>> connect() {
        std::promise<std::shared_ptr<TlsConnection>> server;
        // Set before the dial, or the server end could arrive with no promise to take it.
        accepted = &server;
        auto client = TlsConnection::dial(dialQueue, NetworkEndpoint::hostPort("127.0.0.1", listener->port()), dialContext);
        std::promise<TlsConnection::State> ready;
        // Any state but preparing ends the wait, so a failure wakes connect() too. The done flag
        // keeps a later state from setting the promise twice, which would throw.
        client->setStateHandler([&ready, done = false](TlsConnection::State state, const auto&) mutable {
            if (done || state == TlsConnection::State::preparing) return;
            done = true;
            ready.set_value(state);
        });
        client->start();
        // The client's result is checked first: after a failed handshake the server end may never
        // come, and waiting for it could block forever.
        if (ready.get_future().get() != TlsConnection::State::ready) return {};
        auto other = server.get_future().get();
        accepted = nullptr;
        // The handler refers to ready, which ends with this call, so it is taken off before the
        // connection is handed out.
        client->setStateHandler({});
        return {client, other};
    }
};

void BM_PinnedHandshake(benchmark::State& state) {
    Pair pair;
    std::vector<double> millis;
    const double cpuStart = processCpuMillis();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto [client, server] = pair.connect();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!client) {
            state.SkipWithError("handshake failed");
            break;
        }
        // Teardown is outside the sample but inside the iteration.
        client->cancel();
        server->cancel();
    }
    // Without samples there is nothing to divide by and no median to index.
    if (millis.empty()) return;
    state.counters["cpu_ms_each"] = (processCpuMillis() - cpuStart) / double(millis.size());
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["handshakes/s"] = benchmark::Counter(double(millis.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PinnedHandshake)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One iteration moves 64 frames of 262,144 bytes, 16,777,216 bytes in all, over a connection made
// before the loop.
void BM_FrameThroughput256K(benchmark::State& state) {
    constexpr size_t kFrame = 256 * 1024;
    constexpr int kFramesPerIteration = 64;
    Pair pair;
    auto [client, server] = pair.connect();
    if (!client) {
        state.SkipWithError("handshake failed");
        return;
    }
    const std::string frame(kFrame, '\x5a');
    const double cpuStart = processCpuMillis();
    for (auto _ : state) {
        // Frames come from the producer ready to send; making them is not the transport's cost.
        state.PauseTiming();
        // Built anew each pass because the send loop moves every string out.
        std::vector<std::string> frames(kFramesPerIteration, frame);
        state.ResumeTiming();
        // The receiver reads frame by frame, as a session's receive loop does.
        std::promise<bool> received;
        // Each completed receive asks for the next, counting down from 64 to 1. An error or a
        // short read ends the chain with false, so the promise is set once. The callbacks refer to
        // received and readFrom, which the wait below keeps alive until the result is in.
        std::function<void(int)> readFrom = [&](int remaining) {
            server->receive(kFrame, [&, remaining](Result<std::string> bytes) {
                if (!bytes.ok() || bytes->size() != kFrame) return received.set_value(false);
                if (remaining == 1) return received.set_value(true);
                readFrom(remaining - 1);
            });
        };
        readFrom(kFramesPerIteration);
        for (auto& f : frames) client->send(std::move(f), {});
        if (!received.get_future().get()) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * kFramesPerIteration);
    // Decimal megabytes: one iteration counts as about 16.78.
    const double megabytes = double(state.iterations()) * kFrame * kFramesPerIteration / 1e6;
    state.counters["cpu_ms_per_MB"] = (processCpuMillis() - cpuStart) / megabytes;
    client->cancel();
    server->cancel();
}
// Wall time is measured because this thread blocks on futures while the transport works, so its
// own CPU time would miss most of the cost.
BENCHMARK(BM_FrameThroughput256K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
