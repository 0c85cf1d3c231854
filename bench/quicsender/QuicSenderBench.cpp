// 1,000 frames of 200 KB from the sender to the receiver over QUIC (our sender dial against our receiver
// listener, video stream) and over pinned TLS 1.3 on TCP, side by side in one run, on loopback:
// - throughput: the frames back to back, the receiver reading frame by frame;
// - latency: the frames paced at 60 per second, each from the send call to its last byte read.
// Targets: QUIC at least 500 Mbit/s, p99 under 10 ms at 60 fps. The summary prints the QUIC/TCP ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "quicsender/SenderDialFakes.h"
#include "tls/TlsBenchPair.h"
#include "transport/LengthPrefixedFrame.h"
#include "transport/QUICReceiverContext.h"
#include "transport/QUICSenderDialer.h"

using namespace velkora;
using namespace velkora::bench;

namespace {

constexpr size_t kFrame = 200 * 1024;
constexpr int kFrames = 1000;
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
using SteadyClock = std::chrono::steady_clock;

std::string framed(const std::string& payload) {
    auto frame = makeLengthPrefixedFrame(payload);
    return std::string(frame->begin(), frame->end());
}

// One way of moving frames: `send` queues one framed payload; `onFrame` is told of each complete frame
// the receiving end has read (false: the read failed) and answers whether to read another.
struct Link {
    std::function<void(std::string)> send;
    std::function<void(std::function<bool(bool)> onFrame)> startReading;
};

// QUIC: the sender dial, its video stream to the receiver listener's parked video stream.
struct QuicSetup {
    SerialQueue senderQueue{"bench.quic.sender"}, receiverQueue{"bench.quic.receiver"};
    std::shared_ptr<const TlsIdentity> sender = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    std::shared_ptr<const TlsIdentity> receiver = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    std::shared_ptr<QUICReceiverContext> context;
    std::shared_ptr<testing::RecordingOwner> owner = std::make_shared<testing::RecordingOwner>();
    std::shared_ptr<QUICSenderDialer> dialer;
    std::promise<std::shared_ptr<quic::Stream>> receiverVideo;
    std::shared_ptr<quic::Stream> video, incoming;

    bool connect() {
        std::string senderKey = *certificateSPKI(sender->certificateDer());
        QUICReceiverDependencies deps;
        deps.identity = [this] { return receiver; };
        deps.pinnedKeys = [senderKey] { return std::vector<std::string>{senderKey}; };
        deps.port = 0;
        context = std::make_shared<QUICReceiverContext>(std::move(deps));
        QUICReceiverStart start;
        start.queue = &receiverQueue;
        start.pairingInProgress = std::make_shared<LockBox<bool>>(false);
        start.deviceIdentifier = "bench";
        start.protocolVersion = 1;
        start.onControlStream = [](std::shared_ptr<quic::Stream>) {};
        start.onMediaReady = [this, done = false](std::shared_ptr<QUICReceiverGroup> group) mutable {
            for (auto& media : group->takePendingMedia())
                if (media.channel == TransportChannel::video && !done) {
                    done = true;
                    receiverVideo.set_value(media.stream);
                }
        };
        context->start(std::move(start));
        for (int i = 0; i < 500 && !context->isListening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!context->isListening()) return false;

        QUICSenderDialDependencies dial;
        dial.queue = &senderQueue;
        dial.makeGroup = quicGroupFactory(senderQueue);
        dialer = std::make_shared<QUICSenderDialer>(owner, std::move(dial));
        TLSSessionConfig configuration{{sender}, *certificateSPKI(receiver->certificateDer()), "receiver"};
        bool started = false;
        senderQueue.sync([&] {
            started = dialer->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", context->current()->port()), configuration);
        });
        if (!started) return false;
        auto future = receiverVideo.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
        incoming = future.get();
        senderQueue.sync([&] {
            dialer->markApplicationReady();  // no hello in this benchmark: the deadline must not end it
            video = dialer->session()->stream(TransportChannel::video);
        });
        return video != nullptr;
    }
    ~QuicSetup() {
        if (dialer) senderQueue.sync([&] { dialer->closeQUIC(); });
        if (context) context->stop(true);
    }
    Link link() {
        Link out;
        out.send = [this](std::string payload) { video->send(framed(payload), false, nullptr); };
        out.startReading = [this](std::function<bool(bool)> onFrame) {
            auto readOne = std::make_shared<std::function<void()>>();
            *readOne = [this, onFrame, weakRead = std::weak_ptr(readOne)] {
                incoming->receive(kFrameLengthSize, kFrameLengthSize, [=, this](std::string header, bool, std::optional<Error> e) {
                    if (e || header.size() != kFrameLengthSize) return void(onFrame(false));
                    uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header.data()));
                    incoming->receive(length, length, [=](std::string payload, bool, std::optional<Error> e) {
                        bool ok = !e && payload.size() == length;
                        bool more = onFrame(ok);
                        if (auto again = weakRead.lock(); ok && more && again) (*again)();
                    });
                });
            };
            reader = readOne;
            (*readOne)();
        };
        return out;
    }
    std::shared_ptr<std::function<void()>> reader;
};

// TLS over TCP: our dial against our listener.
struct TcpSetup {
    Pair pair;
    std::shared_ptr<TlsConnection> client, server;
    std::shared_ptr<std::function<void()>> reader;
    bool connect() {
        std::tie(client, server) = pair.connect();
        return client && server;
    }
    ~TcpSetup() {
        if (client) client->cancel();
        if (server) server->cancel();
    }
    Link link() {
        Link out;
        out.send = [this](std::string payload) { client->send(framed(payload), {}); };
        out.startReading = [this](std::function<bool(bool)> onFrame) {
            auto readOne = std::make_shared<std::function<void()>>();
            *readOne = [this, onFrame, weakRead = std::weak_ptr(readOne)] {
                server->receive(kFrameLengthSize, [=, this](Result<std::string> header) {
                    if (!header.ok() || header->size() != kFrameLengthSize) return void(onFrame(false));
                    uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header->data()));
                    server->receive(length, [=](Result<std::string> payload) {
                        bool ok = payload.ok() && payload->size() == length;
                        bool more = onFrame(ok);
                        if (auto again = weakRead.lock(); ok && more && again) (*again)();
                    });
                });
            };
            reader = readOne;
            (*readOne)();
        };
        return out;
    }
};

struct Figures {
    double mbitPerSecond = 0;
    double p50 = 0, p99 = 0;  // milliseconds
};
Figures quicFigures, tcpFigures;

// Throughput of kFrames frames back to back.
template <class Setup>
bool measureThroughput(Link& link, Figures& figures) {
    std::promise<bool> done;
    std::atomic<int> received{0};
    std::atomic<bool> finished{false};
    link.startReading([&](bool ok) {
        if (finished) return false;
        if (!ok || ++received == kFrames) {
            finished = true;
            done.set_value(ok);
            return false;
        }
        return true;
    });
    std::vector<std::string> payloads(kFrames, std::string(kFrame, '\x5a'));
    auto started = SteadyClock::now();
    for (auto& payload : payloads) link.send(std::move(payload));
    if (!done.get_future().get()) return false;
    double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    figures.mbitPerSecond = double(kFrames) * kFrame * 8 / seconds / 1e6;
    return true;
}

// Latency of kFrames frames paced at 60 per second.
bool measureLatency(Link& link, Figures& figures) {
    std::mutex mutex;
    std::vector<SteadyClock::time_point> sentAt(kFrames);
    std::vector<double> latencies;
    latencies.reserve(kFrames);
    std::promise<bool> done;
    bool finished = false;
    link.startReading([&](bool ok) {
        std::lock_guard guard(mutex);
        if (finished) return false;
        if (ok) latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sentAt[latencies.size()]).count());
        if (!ok || latencies.size() == size_t(kFrames)) {
            finished = true;
            done.set_value(ok);
            return false;
        }
        return true;
    });
    const std::string payload(kFrame, '\x33');
    auto next = SteadyClock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::this_thread::sleep_until(next);
        {
            std::lock_guard guard(mutex);
            sentAt[i] = SteadyClock::now();
        }
        link.send(payload);
        next += kFrameInterval;
    }
    if (!done.get_future().get()) return false;
    std::sort(latencies.begin(), latencies.end());
    figures.p50 = latencies[latencies.size() / 2];
    figures.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return true;
}

template <class Setup>
void runTransport(benchmark::State& state, Figures& figures) {
    for (auto _ : state) {
        Setup throughputSetup;
        if (!throughputSetup.connect()) return state.SkipWithError("connect failed");
        auto link = throughputSetup.link();
        if (!measureThroughput<Setup>(link, figures)) return state.SkipWithError("throughput run failed");
        Setup latencySetup;
        if (!latencySetup.connect()) return state.SkipWithError("connect failed");
        auto paced = latencySetup.link();
        if (!measureLatency(paced, figures)) return state.SkipWithError("latency run failed");
    }
    state.counters["Mbit_per_s"] = figures.mbitPerSecond;
    state.counters["p50_ms"] = figures.p50;
    state.counters["p99_ms_at_60fps"] = figures.p99;
}

void BM_QUIC_200KB_Frames(benchmark::State& state) { runTransport<QuicSetup>(state, quicFigures); }
void BM_TLS_TCP_200KB_Frames(benchmark::State& state) { runTransport<TcpSetup>(state, tcpFigures); }
BENCHMARK(BM_QUIC_200KB_Frames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLS_TCP_200KB_Frames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("QUIC: %.0f Mbit/s (target >= 500), p50 %.2f ms, p99 %.2f ms at 60 fps (target < 10)\n",
                quicFigures.mbitPerSecond, quicFigures.p50, quicFigures.p99);
    std::printf("TLS/TCP: %.0f Mbit/s, p50 %.2f ms, p99 %.2f ms at 60 fps\n", tcpFigures.mbitPerSecond,
                tcpFigures.p50, tcpFigures.p99);
    if (tcpFigures.mbitPerSecond > 0 && tcpFigures.p99 > 0)
        std::printf("QUIC/TCP: throughput %.2f, p50 %.2f, p99 %.2f\n", quicFigures.mbitPerSecond / tcpFigures.mbitPerSecond,
                    quicFigures.p50 / tcpFigures.p50, quicFigures.p99 / tcpFigures.p99);
    return 0;
}
