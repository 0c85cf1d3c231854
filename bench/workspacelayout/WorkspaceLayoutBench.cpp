// The layout work done on every drag sample and canvas change: holding a nine-pane tree to the pane
// minimum, compacting a nine-pane tree built by splitting, and one step of the circle recogniser with its
// path full. Each reports the 50th and 99th percentile per call, and the recogniser the heap allocations
// per step once its path is full. Target: each p99 under 5 µs; no allocation in the recogniser's step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "../AllocationCount.h"
#include "workspace/layout/WorkspaceCircleGesture.h"
#include "workspace/layout/WorkspaceNode.h"

using namespace velkora;


namespace {

// Three rows of three panes, the ratios skewed so that on a 1280 x 720 canvas some panes fall below
// 120 x 90 points and must be raised.
WorkspaceNode nineByRows() {
    std::vector<WorkspaceNode> rows;
    int id = 0;
    for (int row = 0; row < 3; ++row) {
        std::vector<WorkspaceNode> panes;
        for (int col = 0; col < 3; ++col) panes.push_back(WorkspaceNode::slot("tile" + std::to_string(id++)));
        rows.push_back(WorkspaceNode::split(WorkspaceAxis::horizontal, std::move(panes), {0.02, 0.08, 0.9}));
    }
    return WorkspaceNode::split(WorkspaceAxis::vertical, std::move(rows), {0.05, 0.15, 0.8});
}

// Nine panes made the way a user makes them, one split at a time, so compaction has nesting to flatten.
WorkspaceNode nineBySplitting() {
    const WorkspaceEdge edges[] = {WorkspaceEdge::right, WorkspaceEdge::bottom, WorkspaceEdge::right, WorkspaceEdge::left};
    WorkspaceNode tree = WorkspaceNode::slot("tile0");
    for (int i = 1; i < 9; ++i) tree = tree.splittingSlot(i % tree.slotCount(), edges[i % 4], "tile" + std::to_string(i));
    return tree;
}

template <class Step>
void timed(benchmark::State& state, Step step) {
    std::vector<double> micros;
    micros.reserve(1 << 22);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_EnforcingMinimums(benchmark::State& state) {
    const WorkspaceNode tree = nineByRows();
    if (tree.enforcingMinimums({0, 0, 1, 1}, 1280, 720) == tree) state.SkipWithError("nothing was raised");
    timed(state, [&] { benchmark::DoNotOptimize(tree.enforcingMinimums({0, 0, 1, 1}, 1280, 720)); });
}

void BM_Compacted(benchmark::State& state) {
    const WorkspaceNode tree = nineBySplitting();
    if (tree.compacted() == tree) state.SkipWithError("nothing was compacted");
    timed(state, [&] { benchmark::DoNotOptimize(tree.compacted()); });
}

// Circling on round a latched circle: every step fits the arc over a full path and is not recognised
// again, so the path stays at its 180 points.
void BM_CircleStep(benchmark::State& state) {
    WorkspaceCircleGesture gesture;
    const double radius = 40, each = 0.25;
    double angle = 0, t = 0;
    auto sample = [&] {
        angle += each;
        t += 0.03;
        return gesture.add(200 + radius * std::cos(angle), 200 + radius * std::sin(angle), t);
    };
    int recognised = 0;
    while (gesture.path.size() < WorkspaceCircleGesture::kPathCapacity || recognised == 0) recognised += sample();
    long allocated = 0, steps = 0;
    timed(state, [&] {
        const long before = bench::heapAllocations();
        recognised += sample();
        allocated += bench::heapAllocations() - before;
        ++steps;
    });
    state.counters["allocations_per_step"] = static_cast<double>(allocated) / static_cast<double>(std::max(1L, steps));
    if (recognised != 1) state.SkipWithError("the latched circle was recognised again");
    if (gesture.path.size() != WorkspaceCircleGesture::kPathCapacity) state.SkipWithError("the path is not full");
}

BENCHMARK(BM_EnforcingMinimums);
BENCHMARK(BM_Compacted);
BENCHMARK(BM_CircleStep);

}  // namespace

BENCHMARK_MAIN();
