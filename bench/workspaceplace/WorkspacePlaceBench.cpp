// Placing a picked window and one float drop preview on a layout of six panes and three floats, as they run
// inside a drag's pointer move. Each reports the 50th and 99th percentile per call. Target: p99 under
// 100 µs each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "../WorkspaceDragModel.h"

using namespace velkora;

namespace {

void PlacePickedWindow(benchmark::State& state) {
    bench::DragModel f(6, 3);
    // Two windows no pane shows, each replacing the other in the pane it is placed into.
    const CatalogWindowItem windows[] = {bench::benchWindow(10), bench::benchWindow(11)};
    size_t turn = 0;
    bench::timedSteps(state, [&] { f.model.placePickedWindow(windows[turn++ % 2]); });
}

void FloatDropPreview(benchmark::State& state) {
    bench::DragModel f(6, 3);
    f.model.beginDrag(WorkspaceDrag::Window{bench::benchWindow(10)}, WorkspacePlacement::floating, {600, 400});
    double x = 100;
    bench::timedSteps(state, [&] {
        x = x > 1100 ? 100 : x + 3;
        benchmark::DoNotOptimize(f.model.floatDropPreview({x, 400}));
    });
}

}  // namespace

BENCHMARK(PlacePickedWindow);
BENCHMARK(FloatDropPreview);
BENCHMARK_MAIN();
