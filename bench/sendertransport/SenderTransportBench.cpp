// 200 KB frames through the sender's transport controller over pinned TLS on loopback: the time from
// `send` until the receiver has read the whole frame, at 60 frames a second (p50/p99), and the
// throughput when the session keeps eight sends in flight, beside the same sends straight on the TLS
// connection the controller carries (raw TLS). Target: the controller at least 0.8x raw TLS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ProcessCpu.h"
#include "pairing/identity/DeviceIdentity.h"
#include "transport/tls/PeerPin.h"
#include "transport/sender/SenderTransportController.h"
#include "transport/tls/TlsListener.h"

using namespace velkora;
using Steady = std::chrono::steady_clock;

namespace {

// Both the size of each send and the size of each read: `readNext` asks for this many bytes at a
// time, so one completed read counts as one frame. Changing one without the other would make
// arrivals stop matching sends.
constexpr size_t kFrameBytes = 200 * 1024;

std::shared_ptr<const TlsIdentity> newIdentity() {
    return *makeDeviceIdentity(newInstallationID(), std::chrono::system_clock::now());
}
// Used in both directions: the listener admits the sender's key, and the dialling side pins the
// receiver's.
std::string keyOf(const std::shared_ptr<const TlsIdentity>& id) { return certificateSPKI(id->certificateDer()).value_or(""); }

class NotMetered final : public MeteredStatusReader {
public:
    MeteredState metered() override { return MeteredState::no; }
};

// The controller's delegate, reduced to the route. The callbacks that would start a control loop,
// end a session or react to a loss do nothing, so no session work mixes into the figures.
class Session final : public SenderTransportDelegate {
public:
    std::optional<SenderTransport> transport() override { return route; }
    std::vector<std::string> peerAddrs() override { return {}; }
    std::optional<std::string> lastHelloDevice() override { return std::nullopt; }
    NetworkTransportPreference networkPreference() override { return NetworkTransportPreference::automatic; }
    std::shared_ptr<InputInjector> inputInjector() override { return nullptr; }
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>&) override {}
    void transportDidConnect() override {}
    void invalidateSession(const std::string&) override {}
    void handleConnectionLoss(const std::string&) override {}
    void applyQUICFailurePolicy(const QUICTransportFailure&) override {}
    SenderTransport route;
};

// A sender controller connected to a receiver that reads whole frames and notes when each arrived.
struct Rig {
    // Returns once both ends are up: the controller has handled the ready connection, the listener
    // has delivered its peer and the first read is waiting. The promises are locals captured by
    // reference, so the waits at the end also keep them alive for their callbacks.
    Rig() {
        MainActor::install(&mainQueue);
        auto sender = newIdentity(), receiver = newIdentity();
        auto listenContext = TlsContext::forListener({receiver}, [sender] { return std::vector<std::string>{keyOf(sender)}; });
        std::promise<std::shared_ptr<TlsConnection>> accepted;
        // Port 0 lets the system pick a free port, so listening has to come before the endpoint is
        // built from `listener->port()`.
        listener = *TlsListener::listen(receiverQueue, "127.0.0.1", 0, *listenContext,
                                        [&](std::shared_ptr<TlsConnection> c) { accepted.set_value(c); });
        TLSSessionConfig config{{sender}, keyOf(receiver), "receiver"};
        auto endpoint = ConnectionEndpoint::hostPort("127.0.0.1", listener->port());
        session->route = SenderTransport{SenderTransport::Tcp{endpoint, config}};
        SenderTransportEnvironment environment;
        environment.metered = &metered;
        controller = SenderTransportController::create(senderQueue, "bench", {}, environment);
        controller->setDelegate(session);
        connection = std::make_shared<TlsTransportConnection>(
            TlsConnection::dial(senderQueue, endpoint, *TlsContext::forDial(config)), endpoint,
            systemNetworkInterfaces(), metered);
        std::promise<void> ready;
        connection->setStateHandler([&](SenderTransportConnection::State state, const auto&) {
            if (state != SenderTransportConnection::State::ready) return;
            // Posted, not called in place: `adoptConnection` and `start` share one task on this
            // serial queue, so this one cannot run until both have returned. `ready` is fulfilled
            // last, after the controller has handled the connection.
            senderQueue.post([&] {
                controller->handleConnectionReady(controller->connection(), session->route);
                ready.set_value();
            });
        });
        senderQueue.sync([&] {
            // Adopted before it is started, so the controller already holds the connection when
            // the ready state comes.
            controller->adoptConnection(connection);
            connection->start();
        });
        ready.get_future().wait();
        peer = accepted.get_future().get();
        readNext();
    }
    ~Rig() {
        controller->stop();
        listener->stop();
        peer->cancel();
        // An empty task that waits for everything queued earlier on the receiver queue. Read
        // callbacks use `this`, and the mutex and arrivals are the first members to be destroyed.
        receiverQueue.sync([] {});
    }

    // One read is outstanding at a time, and each successful one asks for the next. A failed read,
    // such as after a cancel, ends the chain without counting an arrival.
    void readNext() {
        peer->receive(kFrameBytes, [this](Result<std::string> bytes) {
            if (!bytes.ok()) return;
            {
                // The lock ends before the notify and the next `readNext`: a read that completed
                // at once on this thread would otherwise take the same mutex twice.
                std::lock_guard lock(mutex);
                arrivals.push_back(Steady::now());
            }
            changed.notify_all();
            readNext();
        });
    }
    size_t arrived() {
        std::lock_guard lock(mutex);
        return arrivals.size();
    }
    // `count` is a total since the rig was made, not a number of new frames, so callers add what
    // they expect to an earlier `arrived()`.
    void waitForArrivals(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrivals.size() >= count; });
    }

    // The queues and `metered` are declared first so that they are destroyed last, after the
    // listener, controller and connections that were given references or pointers to them.
    SerialQueue mainQueue{"main"}, senderQueue{"sender.video"}, receiverQueue{"receiver"};
    NotMetered metered;
    std::shared_ptr<TlsListener> listener;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::shared_ptr<SenderTransportController> controller;
    std::shared_ptr<TlsConnection> peer;
    std::shared_ptr<TlsTransportConnection> connection;  // the sender's end, as the controller carries it
    std::mutex mutex;
    std::condition_variable changed;
    // Grows for the rig's whole life, guarded by `mutex`; entry n is the arrival of the frame with
    // index n.
    std::vector<Steady::time_point> arrivals;
};

void BM_FrameLatencyAt60(benchmark::State& state) {
    Rig rig;
    const std::string frame(kFrameBytes, 'v');
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        const int frames = 300;  // five seconds at 60 per second
        auto next = Steady::now();
        for (int i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(next);
            // Steps from the schedule, not from now, so a slow frame does not shift the later
            // ones. If the frame due at 16.7 ms takes 20 ms, the one due at 33.3 ms leaves late,
            // at about 36.7 ms, and the next is still due at 50 ms.
            next += std::chrono::microseconds(16667);
            std::string copy = frame;  // a frame ready to send, as from the session
            // No other frame is in flight here, so `arrivals[before]` will be this frame's entry.
            const size_t before = rig.arrived();
            const auto start = Steady::now();
            rig.senderQueue.post([&rig, copy = std::move(copy)]() mutable {
                rig.controller->send(TransportChannel::video, std::move(copy), {});
            });
            rig.waitForArrivals(before + 1);
            // The receiver may grow the vector, so it is read under the lock. The arrival was
            // stamped in the read callback, which keeps this thread's wake-up out of the latency;
            // the hop onto the sender queue is included.
            std::lock_guard lock(rig.mutex);
            latenciesUs.push_back(std::chrono::duration<double, std::micro>(rig.arrivals[before] - start).count());
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
    // With 300 samples this is index 297, leaving two slower frames above it; the p50 is index
    // 150.
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["frames"] = double(latenciesUs.size());
}
BENCHMARK(BM_FrameLatencyAt60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `frames` sends of 200 KB with at most eight in flight; `send` queues one frame on the sender's queue
// and calls its completion when the frame is handed to the socket. The frames come ready to send, as
// from the session: making them is not the transport's cost.
using FrameSend = std::function<void(Rig&, std::string, std::function<void()>)>;
// Shared by both throughput runs, so they differ just in `send`. A completion frees a slot, while
// the clock stops on arrivals at the receiver.
void fullSpeed(benchmark::State& state, const FrameSend& send) {
    Rig rig;
    constexpr int kInFlight = 8;
    const int frames = 2000;
    double cpuMillis = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // About 410 MB of frames, built with the timer paused and moved out one by one in the
        // loop.
        std::vector<std::string> ready(frames, std::string(kFrameBytes, 'v'));
        state.ResumeTiming();
        bench::ProfiledSpan profiled;
        // Arrivals carry over between iterations: the second starts from 2000 and waits for 4000.
        const size_t base = rig.arrived();
        std::mutex mutex;
        std::condition_variable slot;
        int inFlight = 0;
        const double cpuStart = bench::processCpuMillis();
        const auto start = Steady::now();
        for (int i = 0; i < frames; ++i) {
            {
                std::unique_lock lock(mutex);
                slot.wait(lock, [&] { return inFlight < kInFlight; });
                // The slot is taken under the lock before the send, so the count cannot pass eight
                // even if the completion runs at once.
                ++inFlight;
            }
            send(rig, std::move(ready[size_t(i)]), [&] {
                std::lock_guard lock(mutex);
                --inFlight;
                // Notified with the lock held, so the last waiter cannot return and destroy `slot`
                // while this call is still using it.
                slot.notify_one();
            });
        }
        rig.waitForArrivals(base + frames);
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        cpuMillis += bench::processCpuMillis() - cpuStart;
        bytes += double(frames) * kFrameBytes;
        std::unique_lock lock(mutex);
        // Completions hold references to this iteration's locals and may run after the last
        // arrival, so the scope must not end before them. The time was already taken.
        slot.wait(lock, [&] { return inFlight == 0; });  // every completion has run
        state.counters["MB_per_s"] = double(frames) * kFrameBytes / seconds / 1e6;
        state.counters["frames_per_s"] = double(frames) / seconds;
    }
    // CPU time and bytes are summed over the iterations and divided once. Both ends run in this
    // process, so the receiver's work is included.
    state.counters["cpu_s_per_GB"] = bench::cpuSecondsPerGigabyte(cpuMillis, bytes);
}

void BM_ThroughputFullSpeed(benchmark::State& state) {
    fullSpeed(state, [](Rig& rig, std::string frame, std::function<void()> done) {
        rig.senderQueue.post([&rig, frame = std::move(frame), done = std::move(done)]() mutable {
            // The completion's argument is dropped: the slot is given back whatever the send
            // reports.
            rig.controller->send(TransportChannel::video, std::move(frame), [done](std::optional<std::string>) { done(); });
        });
    });
}
BENCHMARK(BM_ThroughputFullSpeed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTlsFullSpeed(benchmark::State& state) {
    fullSpeed(state, [](Rig& rig, std::string frame, std::function<void()> done) {
        rig.senderQueue.post([&rig, frame = std::move(frame), done = std::move(done)]() mutable {
            // The same connection the controller adopted, on the same queue, so the gap to the
            // other run is the controller's own cost.
            rig.connection->send(std::move(frame), [done](std::optional<std::string>) { done(); });
        });
    });
}
BENCHMARK(BM_RawTlsFullSpeed)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
