#pragma once
// A receiver workspace model for the placing and dragging benchmarks: sender "A" in Window view offering
// floats, a 1200 x 800 point picture at the window's origin, and a stored layout of `panes` panes and
// `floats` floating windows (nine tiles at most), every window of them listed with two more left over.
#include <chrono>
#include <string>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora::bench {

inline CatalogWindowItem benchWindow(uint32_t id) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = 1;
    item.bundleID = "app.bench";
    item.width = 800;
    item.height = 600;
    return item;
}

struct DragModel {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    WorkspaceModel model{main};

    DragModel(int panes, int floats) {
        model.send = [](const nlohmann::ordered_json&) { return true; };
        model.mediaClock = [] { return 0.0; };
        std::vector<WorkspaceTile> tree;
        WorkspaceCatalogMessage catalog;
        for (int k = 1; k <= panes + floats + 2; ++k) catalog.windows.push_back(benchWindow(uint32_t(k)));
        auto tileOf = [](int k) {
            WorkspaceTile tile;
            tile.id = "w" + std::to_string(k);
            tile.source = WorkspaceSource{"A", uint32_t(k), "app.bench", WorkspaceSource::Follow::window, std::nullopt};
            return tile;
        };
        for (int k = 1; k <= panes; ++k) tree.push_back(tileOf(k));
        WorkspaceLayout layout = workspaceLayoutApplyingPreset(workspacePresetForTileCount(panes, true), tree);
        for (int k = panes + 1; k <= panes + floats; ++k)
            layout = layout.floatingTile(tileOf(k), {0.1 + 0.2 * (k - panes - 1), 0.5, 0.25, 0.3});
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.useSettings(defaults);
        model.handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "windowFloat"}}});
        model.handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
        model.handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        model.handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
        model.updateScreenGeometry(1200, 800, std::nullopt);
        model.setPictureGlobal({0, 0, 1200, 800});
        model.setDropZones({500, 720, 200, 44}, {720, 720, 120, 44}, {860, 720, 200, 44});
        main.advance(std::chrono::milliseconds(100));
    }
};

// The 50th and 99th percentile of one step, in microseconds.
template <class Step>
void timedSteps(benchmark::State& state, Step step) {
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

}  // namespace velkora::bench
