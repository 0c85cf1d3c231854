// 1,000 frames of 200 KB of video from the sender's transport controller to the receiver, over QUIC (the
// controller's dial against our receiver listener, video stream) and over pinned TLS 1.3 on TCP (the
// controller carrying our dial to our listener), side by side in one run, on loopback:
// - throughput: the frames back to back, the receiver reading frame by frame;
// - latency: the frames paced at 60 per second, each from the send call to its last byte read.
// Targets: QUIC's p99 at 60 fps at most TLS/TCP's p99 + 1 ms and under 5 ms, its throughput at least 0.8x
// TLS/TCP's, all in the same run. The summary prints each throughput (against what a stream needs) and
// the CPU seconds per gigabyte of each throughput run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "ProcessCpu.h"
#include "TargetLine.h"
#include "pairing/identity/DeviceIdentity.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/tls/PeerPin.h"
#include "transport/quic/QUICReceiverContext.h"
#include "transport/sender/SenderTransportController.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;

namespace {

constexpr size_t kFrame = 200 * 1024;
constexpr int kFrames = 1000;
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);
using SteadyClock = std::chrono::steady_clock;

std::string framed(const std::string& payload) {
    auto frame = makeLengthPrefixedFrame(payload);
    return std::string(frame->begin(), frame->end());
}

// One way of moving frames: `send` queues one length-prefixed frame; `onFrame` is told of each complete frame
// the receiving end has read (false: the read failed) and answers whether to read another.
struct Link {
    std::function<void(std::string)> send;
    std::function<void(std::function<bool(bool)> onFrame)> startReading;
};

class NotMetered final : public MeteredStatusReader {
public:
    MeteredState metered() override { return MeteredState::no; }
};

// The session around the sender's transport controller: notes when the controller handed it the live,
// ready connection.
class BenchSession final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override { return route; }
    std::vector<std::string> peerAddrs() override { return {}; }
    std::optional<std::string> lastHelloDevice() override { return std::nullopt; }
    NetworkTransportPreference networkPreference() override { return preference; }
    std::shared_ptr<InputInjector> inputInjector() override { return nullptr; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>&) override { ready.set_value(); }
    void transportDidConnect() override {}
    void invalidateSession(const std::string&) override {}
    void handleConnectionLoss(const std::string&) override {}
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        std::fprintf(stderr, "QUIC failure: %s\n", failure.detail.c_str());
    }
    SenderTransport route;
    NetworkTransportPreference preference = NetworkTransportPreference::automatic;
    std::promise<void> ready;
};

// The sender side of both setups: the session's transport controller on its queue, sending video frames.
struct SenderSide {
    SerialQueue senderQueue{"bench.sender"}, receiverQueue{"bench.receiver"};
    NotMetered metered;
    std::shared_ptr<const TlsIdentity> sender = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    std::shared_ptr<const TlsIdentity> receiver = *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
    std::shared_ptr<BenchSession> session = std::make_shared<BenchSession>();
    std::shared_ptr<SenderTransportController> controller;

    SenderSide() {
        SenderTransportEnvironment environment;
        environment.metered = &metered;
        controller = SenderTransportController::create(senderQueue, "bench", {}, environment);
        controller->setDelegate(session);
    }
    ~SenderSide() { controller->stop(); }
    std::string senderKey() const { return *certificateSPKI(sender->certificateDer()); }
    TLSSessionConfig configuration() const {
        return TLSSessionConfig{{sender}, *certificateSPKI(receiver->certificateDer()), "receiver"};
    }
    bool awaitReady() {
        return session->ready.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    void sendVideo(std::string frame) { controller->sendFromAnyQueue(TransportChannel::video, std::move(frame), nullptr); }
};

// A reader of length-prefixed frames over any receive call that takes exactly `count` bytes.
template <class Receive>
void readFrames(std::shared_ptr<std::function<void()>>& holder, Receive receive, std::function<bool(bool)> onFrame) {
    auto readOne = std::make_shared<std::function<void()>>();
    *readOne = [receive, onFrame, weakRead = std::weak_ptr(readOne)] {
        receive(kFrameLengthSize, [=](std::optional<std::string> header) {
            if (!header || header->size() != kFrameLengthSize) return void(onFrame(false));
            uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(header->data()));
            receive(length, [=](std::optional<std::string> payload) {
                bool ok = payload && payload->size() == length;
                bool more = onFrame(ok);
                if (auto again = weakRead.lock(); ok && more && again) (*again)();
            });
        });
    };
    holder = readOne;
    (*readOne)();
}

// QUIC: the controller dials our receiver listener; frames go on the video stream to the receiver's
// parked video stream.
struct QuicSetup : SenderSide {
    std::shared_ptr<QUICReceiverContext> context;
    std::promise<std::shared_ptr<quic::Stream>> receiverVideo;
    std::shared_ptr<quic::Stream> incoming;
    std::shared_ptr<std::function<void()>> reader;

    bool connect() {
        QUICReceiverDependencies deps;
        deps.identity = [this] { return receiver; };
        deps.pinnedKeys = [key = senderKey()] { return std::vector<std::string>{key}; };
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

        const uint16_t port = context->current()->port();
        bool started = false;
        senderQueue.sync([&] { started = controller->dialQUIC(ConnectionEndpoint::hostPort("127.0.0.1", port), configuration()); });
        if (!started || !awaitReady()) return false;
        auto future = receiverVideo.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
        incoming = future.get();
        bool onQUIC = false;
        senderQueue.sync([&] {
            controller->markApplicationReady();  // no hello in this benchmark: the deadline must not end it
            onQUIC = controller->activeProtocol() == NetworkTransportProtocol::quic;
        });
        return onQUIC;
    }
    ~QuicSetup() {
        senderQueue.sync([&] { controller->stop(); });
        if (context) context->stop(true);
    }
    Link link() {
        Link out;
        out.send = [this](std::string payload) { sendVideo(std::move(payload)); };
        out.startReading = [this](std::function<bool(bool)> onFrame) {
            readFrames(reader, [stream = incoming](size_t count, std::function<void(std::optional<std::string>)> done) {
                stream->receive(count, count, [done](std::string bytes, bool, std::optional<Error> error) {
                    done(error ? std::nullopt : std::optional<std::string>(std::move(bytes)));
                });
            }, onFrame);
        };
        return out;
    }
};

// TLS over TCP: the controller carries our pinned dial to our listener; frames go on the one connection.
struct TcpSetup : SenderSide {
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<TlsConnection> peer;
    std::shared_ptr<std::function<void()>> reader;

    bool connect() {
        auto listenContext = TlsContext::forListener({receiver}, [key = senderKey()] { return std::vector<std::string>{key}; });
        if (!listenContext) return false;
        std::promise<std::shared_ptr<TlsConnection>> accepted;
        auto listening = TlsListener::listen(receiverQueue, "127.0.0.1", 0, *listenContext,
                                             [&accepted, done = false](std::shared_ptr<TlsConnection> c) mutable {
                                                 if (!std::exchange(done, true)) accepted.set_value(std::move(c));
                                             });
        if (!listening) return false;
        listener = *listening;
        auto endpoint = ConnectionEndpoint::hostPort("127.0.0.1", listener->port());
        session->route = SenderTransport{SenderTransport::Tcp{endpoint, configuration()}};
        auto dialContext = TlsContext::forDial(configuration());
        if (!dialContext) return false;
        auto connection = std::make_shared<TlsTransportConnection>(TlsConnection::dial(senderQueue, endpoint, *dialContext),
                                                                   endpoint,
                                                                   systemNetworkInterfaces(), metered);
        // As the session does: the ready state hands the connection to the controller.
        connection->setStateHandler([this](SenderTransportConnection::State state, const auto&) {
            if (state != SenderTransportConnection::State::ready) return;
            senderQueue.post([this] { controller->handleConnectionReady(controller->connection(), session->route); });
        });
        senderQueue.sync([&] {
            controller->adoptConnection(connection);
            connection->start();
        });
        if (!awaitReady()) return false;
        auto future = accepted.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
        peer = future.get();
        return peer != nullptr;
    }
    ~TcpSetup() {
        senderQueue.sync([&] { controller->stop(); });
        if (listener) listener->stop();
        if (peer) peer->cancel();
        receiverQueue.sync([] {});
    }
    Link link() {
        Link out;
        out.send = [this](std::string payload) { sendVideo(std::move(payload)); };
        out.startReading = [this](std::function<bool(bool)> onFrame) {
            readFrames(reader, [connection = peer](size_t count, std::function<void(std::optional<std::string>)> done) {
                connection->receive(count, [done](Result<std::string> bytes) {
                    done(bytes.ok() ? std::optional<std::string>(std::move(*bytes)) : std::nullopt);
                });
            }, onFrame);
        };
        return out;
    }
};

struct Figures {
    double mbitPerSecond = 0;
    double p50 = 0, p99 = 0;  // milliseconds
    double cpuSecondsPerGB = 0;  // of the throughput run, both ends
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
    // The frames come ready to send, as from the session; making them is not the transport's cost.
    std::vector<std::string> frames(kFrames, framed(std::string(kFrame, '\x5a')));
    const double cpuStart = bench::processCpuMillis();
    auto started = SteadyClock::now();
    {
        bench::ProfiledSpan profiled;
        for (auto& frame : frames) link.send(std::move(frame));
        if (!done.get_future().get()) return false;
    }
    double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    figures.mbitPerSecond = double(kFrames) * kFrame * 8 / seconds / 1e6;
    figures.cpuSecondsPerGB = bench::cpuSecondsPerGigabyte(bench::processCpuMillis() - cpuStart, double(kFrames) * kFrame);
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
        {
            std::lock_guard guard(mutex);
            if (finished) return false;
            if (ok) latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sentAt[latencies.size()]).count());
            if (ok && latencies.size() < size_t(kFrames)) return true;
            finished = true;
        }
        // Outside the lock: the waiter returns as soon as this is set, and `mutex` lives in its frame, so
        // an unlock after it would write into whatever the waiter's thread has put there since.
        done.set_value(ok);
        return false;
    });
    const std::string frame = framed(std::string(kFrame, '\x33'));
    auto next = SteadyClock::now();
    for (int i = 0; i < kFrames; ++i) {
        std::string copy = frame;
        std::this_thread::sleep_until(next);
        {
            std::lock_guard guard(mutex);
            sentAt[i] = SteadyClock::now();
        }
        link.send(std::move(copy));
        next += kFrameInterval;
    }
    if (!done.get_future().get()) return false;
    std::sort(latencies.begin(), latencies.end());
    figures.p50 = latencies[latencies.size() / 2];
    figures.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return true;
}

// Each measure on its own new connection, so that one does not inherit the other's windows.
template <class Setup>
void runThroughput(benchmark::State& state, Figures& figures) {
    for (auto _ : state) {
        Setup setup;
        if (!setup.connect()) return state.SkipWithError("connect failed");
        auto link = setup.link();
        if (!measureThroughput<Setup>(link, figures)) return state.SkipWithError("throughput run failed");
    }
    state.counters["Mbit_per_s"] = figures.mbitPerSecond;
    state.counters["cpu_s_per_GB"] = figures.cpuSecondsPerGB;
}

template <class Setup>
void runLatency(benchmark::State& state, Figures& figures) {
    for (auto _ : state) {
        Setup setup;
        if (!setup.connect()) return state.SkipWithError("connect failed");
        auto paced = setup.link();
        if (!measureLatency(paced, figures)) return state.SkipWithError("latency run failed");
    }
    state.counters["p50_ms"] = figures.p50;
    state.counters["p99_ms_at_60fps"] = figures.p99;
}

void BM_QUIC_200KB_Throughput(benchmark::State& state) { runThroughput<QuicSetup>(state, quicFigures); }
void BM_TLS_TCP_200KB_Throughput(benchmark::State& state) { runThroughput<TcpSetup>(state, tcpFigures); }
void BM_QUIC_200KB_LatencyAt60(benchmark::State& state) { runLatency<QuicSetup>(state, quicFigures); }
void BM_TLS_TCP_200KB_LatencyAt60(benchmark::State& state) { runLatency<TcpSetup>(state, tcpFigures); }
BENCHMARK(BM_QUIC_200KB_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLS_TCP_200KB_Throughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QUIC_200KB_LatencyAt60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TLS_TCP_200KB_LatencyAt60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("QUIC: %.0f Mbit/s, p50 %.2f ms, p99 %.2f ms at 60 fps, %.2f CPU s/GB\n", quicFigures.mbitPerSecond,
                quicFigures.p50, quicFigures.p99, quicFigures.cpuSecondsPerGB);
    std::printf("TLS/TCP: %.0f Mbit/s, p50 %.2f ms, p99 %.2f ms at 60 fps, %.2f CPU s/GB\n", tcpFigures.mbitPerSecond,
                tcpFigures.p50, tcpFigures.p99, tcpFigures.cpuSecondsPerGB);
    std::printf("  targets (a stream of these frames needs %.0f Mbit/s):\n", double(kFrame) * 8 * 60 / 1e6);
    bench::printTarget("QUIC p99 ms at 60 fps, TLS/TCP's + 1", quicFigures.p99, "<=", tcpFigures.p99 + 1,
                       tcpFigures.p99 > 0 && quicFigures.p99 > 0 && quicFigures.p99 <= tcpFigures.p99 + 1);
    bench::printTarget("QUIC p99 ms at 60 fps", quicFigures.p99, "<", 5, quicFigures.p99 > 0 && quicFigures.p99 < 5);
    if (tcpFigures.mbitPerSecond > 0)
        bench::printTarget("QUIC throughput / TLS/TCP's", quicFigures.mbitPerSecond / tcpFigures.mbitPerSecond, ">=", 0.8,
                           quicFigures.mbitPerSecond >= 0.8 * tcpFigures.mbitPerSecond);
    return 0;
}
