// One QUIC stream on loopback between a listener and a dial of ours: throughput of 200 KB frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
#include <condition_variable>
#include <mutex>

#include "quic/QuicDialer.h"
#include "quic/QuicListener.h"
#include "quic/TestIdentity.h"

namespace velkora::quic {
namespace {

// Both ends of one connection, with a receive loop that counts arriving bytes. mutex guards
// received, ready and accepted, which are written from callbacks and awaited through changed.
struct Pair {
    SerialQueue serverQueue{"bench.quic.server"};
    SerialQueue clientQueue{"bench.quic.client"};
    testing::TestIdentity server = testing::TestIdentity::make("server");
    testing::TestIdentity client = testing::TestIdentity::make("client");
    std::shared_ptr<Listener> listener;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Stream> sending;
    std::shared_ptr<Stream> receiving;
    std::mutex mutex;
    std::condition_variable changed;
    // Total bytes since construction; it is not reset between benchmark runs.
    uint64_t received = 0;

    static TlsSettings tls(const testing::TestIdentity& own, std::string peerCert) {
        // Each end accepts only the exact certificate of the other. The lambda holds its own copy
        // of the expected bytes, so it can outlive this call.
        TlsSettings s{own.certificatePem, own.privateKeyPem, "bench/1",
                      [peerCert](std::string_view der) { return der == peerCert; }};
        return s;
    }

    Pair() {
        listener = *Listener::make(serverQueue, ListenerSettings{tls(server, client.certificateDer), 0, 4, 0});
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> c) {
            // Installed before c->start() so that a stream arriving early finds its handler.
            // receiving is set before pump uses it.
            c->setNewStreamHandler([this, c](std::shared_ptr<Stream> s) {
                receiving = s;
                s->start();
                pump();
            });
            c->start();
            std::lock_guard lock(mutex);
            accepted = c;
        });
        listener->start();
        connection = dial(clientQueue, DialSettings{tls(client, server.certificateDer), "127.0.0.1", listener->port()});
        connection->setStateHandler([this](ConnectionState state, const std::optional<Error>&) {
            std::lock_guard lock(mutex);
            ready = state == ConnectionState::ready;
            changed.notify_all();
        });
        connection->start();
        std::unique_lock lock(mutex);
        // The predicate covers a connection that became ready before this wait began.
        changed.wait(lock, [&] { return ready; });
        // Released before opening the stream, so the state handler, which takes the same mutex, is
        // not held up.
        lock.unlock();
        sending = connection->openStream();
        sending->start();
    }
    void pump() {
        // Takes whatever has arrived, up to 262144 bytes, so a frame of 204800 bytes may come in
        // several pieces; only the byte total matters. Each callback requests the next read, and
        // an error ends the loop.
        receiving->receive(1, 262144, [this](std::string data, bool, std::optional<Error> error) {
            if (error) return;
            {
                // The lock ends before pump is called again, because the next callback takes this
                // non-recursive mutex too.
                std::lock_guard lock(mutex);
                received += data.size();
            }
            changed.notify_all();
            pump();
        });
    }
    void waitFor(uint64_t total) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return received >= total; });
    }
    bool ready = false;
    std::shared_ptr<Connection> accepted;
};

void BM_QuicStreamFrames200KB(benchmark::State& state) {
    // Being static, the connection is set up once, outside the timed loop, and reused when the
    // library calls this function again.
    static Pair& pair = *new Pair;  // lives to the end of the process, like the program's own queues
    const std::string frame(200 * 1024, 'v');
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            pair.sending->send(frame, false, nullptr);
            sent += frame.size();
        }
        // Static to stay in step with pair.received, which also carries over between calls. One
        // iteration adds 50 * 204800 = 10240000 bytes, so after a one-iteration call the next call
        // first waits for 20480000. sent is local and covers this call only.
        static uint64_t total = 0;
        total += 50 * frame.size();
        pair.waitFor(total);
    }
    state.SetBytesProcessed(int64_t(sent));
    state.counters["Mbit/s"] = benchmark::Counter(double(sent) * 8 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuicStreamFrames200KB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// One 200 KB frame at a time, as a 60-frames-per-second stream sends them: time from send to the last
// byte's arrival, with its median and 99th percentile.
void BM_QuicFrameLatency200KB(benchmark::State& state) {
    // A separate connection from the throughput benchmark's, with its own byte count.
    static Pair& pair = *new Pair;
    const std::string frame(200 * 1024, 'v');
    std::vector<double> samples;
    for (auto _ : state) {
        uint64_t target;
        {
            std::lock_guard lock(pair.mutex);
            // The previous frame has fully arrived, so the count is at rest: with two frames
            // received, the target is 409600 + 204800 = 614400.
            target = pair.received + frame.size();
        }
        auto start = std::chrono::steady_clock::now();
        pair.sending->send(frame, false, nullptr);
        pair.waitFor(target);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        samples.push_back(ms);
        // The library expects seconds, hence the division.
        state.SetIterationTime(ms / 1000);
    }
    std::sort(samples.begin(), samples.end());
    // Truncates to a sample index without interpolating: with 1000 sorted samples, 0.50 gives
    // index 499 and 0.99 gives 989. No samples gives 0.
    auto at = [&](double q) { return samples.empty() ? 0 : samples[size_t(q * double(samples.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}
// Manual time makes the library use the measured latency, and the fixed count gives the
// percentiles 1000 samples.
BENCHMARK(BM_QuicFrameLatency200KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1000);

}  // namespace
}  // namespace velkora::quic

BENCHMARK_MAIN();
