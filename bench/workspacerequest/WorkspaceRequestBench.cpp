// The workspace request the receiver sends after every layout change, built and written out as the
// control channel's text: nine window panes in three rows, two floats over them and a full watch list of 128
// windows, with the model's lookups for displays, view epochs and generations. Reports the 50th and 99th
// percentile per request. Target: p99 under 50 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../TargetLine.h"
#include "workspace/client/messages/WorkspaceRequest.h"

using namespace velkora;

namespace {

// BM_WorkspaceRequest makes one fixed set of inputs, checks once that the request built from it is
// complete, then times makeWorkspaceRequest together with dump on each pass. Two of the lookups in
// those inputs read the maps of the local Request by reference, so that object has to outlive
// every build. The p99 reaches main through lastP99, so main must run the benchmarks before it
// reads the value and prints the target line.
constexpr double kTargetMicros = 50;
// The library may call the benchmark function several times with growing iteration counts. Each
// completed call overwrites this, so the last one stays; -1 means that none completed.
double lastP99 = -1;  // of the longest run

WorkspaceTile windowTile(const std::string& id, uint32_t window) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"sender", window, "org.example.App", WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// The maps sit beside the inputs because the lookups read them by reference. Those lookups are set
// in BM_WorkspaceRequest, once the value is in its final place, as a reference taken inside
// nineTilesTwoFloats could point at a local that is gone.
struct Request {
    WorkspaceRequestInputs inputs;
    std::map<std::string, int64_t> epochs;
    std::map<uint32_t, uint64_t> generations;
};

Request nineTilesTwoFloats() {
    Request r;
    WorkspaceRequestInputs& in = r.inputs;
    in.host = "sender";
    std::vector<WorkspaceNode> rows;
    for (int row = 0; row < 3; ++row) {
        std::vector<WorkspaceNode> panes;
        for (int col = 0; col < 3; ++col) {
            // Row 1, column 2 gives k = 5: pane w6 showing window 105, with its frame at (1280,
            // 360).
            const int k = row * 3 + col;
            const std::string id = "w" + std::to_string(k + 1);
            in.layout.tiles[id] = windowTile(id, uint32_t(100 + k));
            in.frames[id] = {col * 640.0, row * 360.0, 640, 360};
            panes.push_back(WorkspaceNode::slot(id));
        }
        rows.push_back(WorkspaceNode::split(WorkspaceAxis::horizontal, std::move(panes), {1.0 / 3, 1.0 / 3, 1.0 / 3}));
    }
    in.layout.root = WorkspaceNode::split(WorkspaceAxis::vertical, std::move(rows), {1.0 / 3, 1.0 / 3, 1.0 / 3});
    in.layout.tiles["w4"].zoom = WorkspacePaneZoom{2, 0.3, 0.6};
    for (int k = 0; k < 2; ++k) {
        const std::string id = "f" + std::to_string(k + 1);
        // Set in place: a layout the user edits holds nine tiles at most, and this one is a little heavier.
        in.layout.tiles[id] = windowTile(id, uint32_t(200 + k));
        in.layout.floats.push_back({id, {0.1 + k * 0.3, 0.2, 0.25, 0.25}, std::nullopt});
        in.frames[id] = {200.0 + k * 600, 200, 480, 320};
    }
    in.floatsAllowed = true;
    in.lifted = {"f2"};
    in.focus = "w5";
    // With 128 entries the ids run from 100 to 227, which takes in the windows of the nine panes
    // (100 to 108) and of both floats (200 and 201).
    for (uint32_t k = 0; k < WorkspaceRequestInputs::kMaxWatched; ++k) in.watch.emplace_back(100 + k, 1000 + k);
    in.autoPan = WorkspaceAutoPanWire{true, true, false};
    int64_t epoch = 1;
    for (const auto& [id, tile] : in.layout.tiles) {
        r.epochs[id] = epoch++;
        // The epoch has already moved on here, so the first tile gets epoch 1 and generation 14,
        // the second 2 and 21. Reading the source without a test relies on windowTile having set
        // it for each tile.
        r.generations[tile.source->windowID] = uint64_t(epoch * 7);
    }
    // Every tile here follows a window, so the display lookup can answer with nothing.
    in.catalogDisplay = [](const WorkspaceSource&) { return std::optional<CatalogDisplayItem>(); };
    return r;
}

void BM_WorkspaceRequest(benchmark::State& state) {
    Request r = nineTilesTwoFloats();
    r.inputs.viewEpoch = [&r](const std::string& tile) -> std::optional<int64_t> {
        // Looking up with find leaves the map unchanged for an unknown tile and answers with no
        // epoch.
        auto found = r.epochs.find(tile);
        return found == r.epochs.end() ? std::nullopt : std::optional(found->second);
    };
    r.inputs.windowGeneration = [&r](const WorkspaceSource& source) -> std::optional<uint64_t> {
        auto found = r.generations.find(source.windowID);
        return found == r.generations.end() ? std::nullopt : std::optional(found->second);
    };
    // Checked outside the timed loop, since a request short of tiles or watched windows would be
    // cheaper to build and its times would mean nothing. The early return leaves lastP99
    // untouched.
    const auto check = makeWorkspaceRequest(r.inputs);
    if (check["tiles"].size() != 11 || check["watch"].size() != 128) {
        state.SkipWithError("the request does not hold nine panes, two floats and 128 watched windows");
        return;
    }
    std::vector<double> micros;
    // Space for about a million samples before the vector has to grow. The end time is taken
    // before a sample is stored, so growth would not count in that sample.
    micros.reserve(1 << 20);
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string text = makeWorkspaceRequest(r.inputs).dump();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    std::sort(micros.begin(), micros.end());
    const double p50 = micros[micros.size() / 2];
    // With 1000 samples this reads index 990 of the sorted times, which leaves nine samples above
    // it.
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["bytes"] = double(bytes);
    lastP99 = p99;
}

}  // namespace

BENCHMARK(BM_WorkspaceRequest)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Still negative when the check failed or a command line filter left the benchmark out; the
    // exit code then tells that nothing was measured. A missed target is printed but still exits
    // with 0.
    if (lastP99 < 0) return 1;
    std::printf("Targets:\n");
    bench::printTarget("workspace request p99 (us)", lastP99, "<", kTargetMicros, lastP99 < kTargetMicros);
    return 0;
}
