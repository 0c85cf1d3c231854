// One control message of the sender on its way through the receiver role, as the role session routes it:
// the payload is read as JSON, a "cursor" goes to the pointer messages, everything else to the session's
// control dispatcher (which reads it again). Measured per message for "cursor", "ping" and
// "displayState": the rate and the 50th and 99th percentile. Target: p99 under 50 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "receiver/control/ReceiverControlDispatcher.h"
#include "receiver/window/ReceiverCursorMessages.h"

using namespace velkora;

namespace {

struct Route {
    int64_t cursorMoves = 0;
    int64_t stateChanges = 0;
    ReceiverCursorMessages cursor{{[this](double, double, bool) { ++cursorMoves; }, {}}};
    ReceiverControlDispatcher dispatcher{
        [this] {
            ReceiverControlDispatcher::Handlers handlers;
            handlers.sessionAdmitted = [] { return true; };
            handlers.media.displayPaused = [this](bool) { ++stateChanges; };
            return handlers;
        }(),
        {[] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
         [] {
             return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
         }}};

    void handle(const std::string& payload) {
        auto message = nlohmann::json::parse(payload, nullptr, false);
        if (!message.is_object()) return;
        auto type = message.find("type");
        if (type == message.end() || !type->is_string()) return;
        if (*type == "cursor") cursor.handleCursor(message);
        else dispatcher.handle(payload);
    }
};

// The `i`th message of a kind, as a sender writes it.
std::string messageOf(const std::string& kind, int64_t i) {
    if (kind == "cursor")
        return nlohmann::json{{"type", "cursor"}, {"x", 0.25 + (i % 100) * 0.001}, {"y", 0.5}, {"v", 1}, {"s", i + 1}}.dump();
    if (kind == "ping")
        return nlohmann::json{{"type", "ping"},    {"encDrops", i},    {"netDrops", 2},  {"pending", 1},
                              {"capFps", 60},      {"inp50", 3.5},     {"inp95", 9.25}}
            .dump();
    return nlohmann::json{{"type", "displayState"}, {"state", i % 2 ? "paused" : "running"}}.dump();
}

void BM_Dispatch(benchmark::State& state, std::string kind) {
    Route route;
    std::vector<std::string> payloads;
    for (int64_t i = 0; i < 4096; ++i) payloads.push_back(messageOf(kind, i));
    std::vector<double> micros;
    micros.reserve(1 << 20);
    size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        route.handle(payloads[next]);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // The cursor's sequence must keep rising: a new connection starts the list over.
        if (++next == payloads.size()) {
            next = 0;
            route.cursor.resetForNewConnection();
        }
    }
    if (route.cursorMoves + route.stateChanges == 0 && kind != "ping") state.SkipWithError("nothing was handled");
    std::sort(micros.begin(), micros.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

BENCHMARK_CAPTURE(BM_Dispatch, cursor, std::string("cursor"));
BENCHMARK_CAPTURE(BM_Dispatch, ping, std::string("ping"));
BENCHMARK_CAPTURE(BM_Dispatch, displayState, std::string("displayState"));

}  // namespace

BENCHMARK_MAIN();
