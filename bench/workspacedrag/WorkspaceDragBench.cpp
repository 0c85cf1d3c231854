// One pointer move of a pane drag on a layout of seven panes and two floats: the model's move (its
// circle recogniser step), then what the drop overlay asks on every move: the drop target, the zones
// and the float preview. The finger circles, so the recogniser works on a full path. Reports the 50th
// and 99th percentile per move. Target: p99 under 200 µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "../WorkspaceDragModel.h"

using namespace velkora;

namespace {

void MoveDrag(benchmark::State& state) {
    bench::DragModel f(7, 2);
    f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {600, 400});
    double angle = 0, t = 0;
    bench::timedSteps(state, [&] {
        angle += 0.2;
        t += 1.0 / 120;
        const WorkspacePoint p{600 + 60 * std::cos(angle), 400 + 60 * std::sin(angle)};
        f.model.moveDrag(p, t);
        benchmark::DoNotOptimize(f.model.resolveDropTarget(p, WorkspaceModel::kDropRowUnit));
        benchmark::DoNotOptimize(f.model.isOverFloatZone(p) || f.model.isOverRemoveZone(p));
        benchmark::DoNotOptimize(f.model.floatDropPreview(p));
        // The ring's fade timers run as the moves go by.
        f.main.advance(std::chrono::milliseconds(8));
    });
}

}  // namespace

BENCHMARK(MoveDrag);
BENCHMARK_MAIN();
