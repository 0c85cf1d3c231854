// The work a press on a pane's label costs before anything is drawn: a tap through the tap and press
// rules, a hold through the press rule, and building the label menu's rows for a pane of one of the
// other computer's windows with three tabs, on the real workspace model. Each reports the 50th and 99th
// percentile per call. Target: each p99 under 1 ms, so a press never waits on the labels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../TargetLine.h"
#include "foundation/Executor.h"
#include "views/workspace/labels/PaneLabelInteraction.h"
#include "views/workspace/labels/PaneLabelMenu.h"
#include "workspace/client/WorkspaceModel.h"

using namespace velkora;

namespace {

constexpr double kTargetMicros = 1000;

template <class Step>
void timed(benchmark::State& state, const char* what, Step step) {
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = p99;
    bench::printTarget(what, p99, "<", kTargetMicros, p99 < kTargetMicros);
}

void BM_Tap(benchmark::State& state) {
    PaneLabelTaps taps;
    double at = 0;
    const PaneLabelTarget target{"w12", 1};
    timed(state, "tap p99 (us)", [&] {
        at += 0.5;
        PaneLabelPress press(at, 100, 20);
        benchmark::DoNotOptimize(press.move(at + 0.05, 102, 21));
        if (press.release(at + 0.1) == PaneLabelPress::Outcome::tap)
            benchmark::DoNotOptimize(taps.tap({target, at + 0.1, false}));
    });
}
BENCHMARK(BM_Tap);

void BM_Hold(benchmark::State& state) {
    double at = 0;
    timed(state, "hold p99 (us)", [&] {
        at += 1;
        PaneLabelPress press(at, 100, 20);
        benchmark::DoNotOptimize(press.advance(at + 0.4));
        benchmark::DoNotOptimize(press.move(at + 0.5, 104, 23));
        benchmark::DoNotOptimize(press.release(at + 0.6));
    });
}
BENCHMARK(BM_Hold);

void BM_MenuOfAWindowPaneWithThreeTabs(benchmark::State& state) {
    SerialQueue main("bench-labels");
    WorkspaceModel model(main);
    model.send = [](const nlohmann::ordered_json&) { return true; };
    model.inputAllowed = [] { return true; };
    model.handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
    model.handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFrame", "restoreOffscreenWindow"}}});
    model.handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    WorkspaceCatalogMessage catalog;
    WorkspaceTile pane;
    pane.id = "w1";
    for (uint32_t id : {7u, 8u, 9u}) {
        CatalogWindowItem item;
        item.id = id;
        item.generation = 2;
        item.bundleID = "org.example.app";
        item.title = "Window";
        item.minimized = id == 8;
        catalog.windows.push_back(item);
        pane.tabs.push_back(WorkspaceSource{"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt});
    }
    pane.source = pane.tabs.front();
    model.handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
    model.editLayout([&](const WorkspaceLayout& layout) { return layout.adding(pane, true); });
    const PaneMenuContext context{{"w1", 1}, true, {}};
    timed(state, "menu of a three-tab window pane p99 (us)",
          [&] { benchmark::DoNotOptimize(paneLabelMenuRows(model, context)); });
}
BENCHMARK(BM_MenuOfAWindowPaneWithThreeTabs);

}  // namespace

BENCHMARK_MAIN();
