// Control dispatch of an admitted session with input: the cost of one message over a mix of pointer
// moves, keys, pings and statistics (target: p99 under 2 ms), and the latency from a move's bytes to the
// motion an X client sees on a private Xvfb, at 240 moves a second (target: p99 under 2 ms).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/input/XTestEventSink.h"
#include "support/StandaloneSession.h"
#include "support/TestXServer.h"
#include "TargetLine.h"

namespace {

using namespace velkora;
using namespace velkora::testing;
using Clock = std::chrono::steady_clock;

// The p99 of each measure, in microseconds, for the summary (none: it did not run).
double dispatchP99 = -1, motionP99 = -1;

// Answers the p99.
double reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return -1;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = micros.back();
    return p99;
}

void DispatchMix(benchmark::State& state) {
    StandaloneSession session(std::make_shared<CountingSink>(), std::make_shared<OneMonitor>(), 1);
    const std::vector<std::string> mix = {
        R"({"type":"pointer","action":"move","x":0.25,"y":0.75})",
        R"({"type":"keyboard","action":"press","usage":4,"modifiers":["shift"]})",
        R"({"type":"ping","t":1700000000123.5})",
        R"({"type":"stats","fps":59.9,"decodeMs":3.1,"rttMs":4.2,"dropped":0,"queue":1})",
    };
    std::vector<double> micros;
    size_t i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        session.deliver(mix[i++ % mix.size()]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    dispatchP99 = reportPercentiles(state, micros);
}
BENCHMARK(DispatchMix)->Iterations(20000);

void MoveToMotionOnXvfb(benchmark::State& state) {
    TestXServer server = TestXServer::xvfb(1920, 1080);
    auto connection = XServerConnection::open(server.display());
    if (!connection) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    auto sink = XTestEventSink::open(*connection);
    auto screen = RandrPointerScreen::open(*connection);
    if (!sink || !screen) {
        state.SkipWithError("Xvfb with XTEST and RandR did not start");
        return;
    }
    const uint32_t display = (*screen)->monitors().at(0).id;
    StandaloneSession session(*sink, *screen, display);
    xcb_connection_t* client = xcb_connect(server.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    xcb_change_window_attributes(client, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    std::vector<double> micros;
    const auto period = std::chrono::microseconds(1'000'000 / 240);
    auto next = Clock::now();
    int i = 0;
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        next += period;
        const double x = 0.1 + 0.8 * double(i % 100) / 100.0;
        ++i;
        const std::string payload = R"({"type":"pointer","action":"move","x":)" + std::to_string(x) + R"(,"y":0.5})";
        const auto start = Clock::now();
        session.deliver(payload);
        // Waits in poll() rather than spinning: a spinning reader takes the core the X server needs to
        // deliver the event, and on a busy machine the server then waits for a time slice.
        bool seen = false;
        while (!seen && Clock::now() - start < std::chrono::seconds(1)) {
            xcb_generic_event_t* event = xcb_poll_for_event(client);
            if (!event) {
                pollfd ready{xcb_get_file_descriptor(client), POLLIN, 0};
                poll(&ready, 1, 100);
                continue;
            }
            seen = (event->response_type & 0x7F) == XCB_MOTION_NOTIFY;
            free(event);
        }
        if (seen) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["missed"] = double(state.iterations()) - double(micros.size());
    motionP99 = reportPercentiles(state, micros);
    xcb_disconnect(client);
}
BENCHMARK(MoveToMotionOnXvfb)->Iterations(2400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("targets:\n");
    for (const auto& [what, p99] : {std::pair{"control message dispatch p99 ms", dispatchP99},
                                    std::pair{"pointer move to X motion p99 ms", motionP99}})
        if (p99 < 0) std::printf("    %s: did not run\n", what);
        else velkora::bench::printTarget(what, p99 / 1000, "<", 2, p99 < 2000);
    return 0;
}
