// A key release sent by the receiver session, from the call that builds and sends it to its last byte read
// by the sender on a pinned TLS 1.3 connection on loopback; at 1,000 messages per second and at full
// speed. Target: p99 under 1 ms.
#include <benchmark/benchmark.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "TlsBenchPair.h"
#include "receiver/control/ReceiverInputMessages.h"
#include "receiver/listeners/TransportReceiverLinks.h"

using namespace velkora;
using namespace velkora::bench;

namespace {

// `direct`: the same framed bytes handed straight to the TLS connection, without the receiver's input
// message and send path: the floor that loopback TLS and the thread hand-offs set on this machine.
void measure(benchmark::State& state, std::chrono::microseconds spacing, bool direct = false) {
    Pair pair;
    auto [client, server] = pair.connect();
    if (!client) {
        state.SkipWithError("handshake failed");
        return;
    }
    auto targets = std::make_shared<SendTargetBox>();
    targets->adopt(std::make_shared<TlsReceiverLink>(server, systemNetworkInterfaces(), systemMeteredStatus()), 1);
    ReceiverInputMessages input{ReceiverControlSender(targets)};
    input.gates() = {true, 23, true, false, {true, 2}};
    const size_t frameSize =
        ReceiverControlSender::frame(input.gates().lockScreen.tag(
                                         {{"type", "keyboard"}, {"action", "up"}, {"usage", 4}, {"modifiers", {"shift"}}}))
            ->size();

    std::vector<double> micros;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (spacing.count() > 0) {
            state.PauseTiming();
            next += spacing;
            std::this_thread::sleep_until(next);
            state.ResumeTiming();
        }
        std::promise<bool> read;
        client->receive(frameSize, [&](Result<std::string> bytes) { read.set_value(bytes.ok()); });
        const auto start = std::chrono::steady_clock::now();
        if (direct) {
            server->send(*ReceiverControlSender::frame(input.gates().lockScreen.tag(
                             {{"type", "keyboard"}, {"action", "up"}, {"usage", 4}, {"modifiers", {"shift"}}})),
                         {});
        } else {
            input.sendKeyboard(4, {"shift"}, false);
        }
        if (!read.get_future().get()) {
            state.SkipWithError("read failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    client->cancel();
    server->cancel();
}

void BM_KeyReleaseAt1000PerSecond(benchmark::State& state) { measure(state, std::chrono::microseconds(1000)); }
void BM_KeyReleaseFullSpeed(benchmark::State& state) { measure(state, std::chrono::microseconds(0)); }
void BM_DirectTlsAt1000PerSecond(benchmark::State& state) { measure(state, std::chrono::microseconds(1000), true); }
void BM_DirectTlsFullSpeed(benchmark::State& state) { measure(state, std::chrono::microseconds(0), true); }
BENCHMARK(BM_KeyReleaseAt1000PerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);
BENCHMARK(BM_KeyReleaseFullSpeed)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectTlsAt1000PerSecond)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5000);
BENCHMARK(BM_DirectTlsFullSpeed)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
