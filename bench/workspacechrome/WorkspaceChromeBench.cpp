// The workspace chrome over a 1920 x 1080 picture, offscreen: nine panes in a 3 x 3 grid, one focused,
// and two floating windows (which this receiver keeps tucked at the edge, as it draws no floats itself),
// the model connected in Window view. The chrome is repainted into an image 1000 times once warm; each
// repaint is timed, and the heap allocations of a repaint are counted, beside those of repainting a bare
// widget of the same size with as many children (what Qt's own painting of a widget tree makes), so that
// the chrome's own share shows. Targets: p99 < 4 ms, nothing allocated by the chrome's paint once warm.
#include <stdlib.h>

#include <chrono>
#include <cstdio>

#include "AllocationCount.h"
#include "PaintTiming.h"
#include "TargetLine.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"
#include "views/workspace/chrome/WorkspaceChromeView.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"
// Qt's keyword macros last.
#include <QApplication>
#include <QImage>
#include <QPainter>

namespace velkora {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kPaints = 1000;

WorkspaceLayout benchLayout() {
    std::vector<WorkspaceTile> tiles;
    for (int i = 1; i <= 9; ++i) {
        WorkspaceTile tile;
        tile.id = "p" + std::to_string(i);
        WorkspaceSource source;
        source.host = "A";
        source.windowID = uint32_t(100 + i);
        source.bundleID = "org.example.app";
        tile.source = source;
        tiles.push_back(tile);
    }
    WorkspaceLayout layout = workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, tiles);
    for (int i = 0; i < 2; ++i) {
        WorkspaceTile tile;
        tile.id = "f" + std::to_string(i);
        WorkspaceSource source;
        source.host = "A";
        source.windowID = uint32_t(200 + i);
        tile.source = source;
        layout = layout.floatingTile(tile, {0.2 + 0.4 * i, 0.3, 0.25, 0.3});
    }
    return layout;
}

int run() {
    testing::TempHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "bench_workspace_chrome";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    auto model = std::make_shared<WorkspaceModel>(main);
    model->useSettings(defaults);
    defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(benchLayout()));
    QWidget host;
    host.resize(kWidth, kHeight);
    auto* chrome = new WorkspaceChromeView(&host, model);
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
    model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window", "floatingWindows"}}});
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    WorkspaceStateMessage state;
    state.host = "A";
    state.active = "p5";
    for (int i = 1; i <= 9; ++i) {
        RemoteTileItem item;
        item.id = "p" + std::to_string(i);
        item.windowID = uint32_t(100 + i);
        item.status = RemoteTileStatus::live;
        state.tiles.push_back(item);
    }
    model->handleWorkspaceEvent({WorkspaceEvent::State{state}});
    std::printf("workspace chrome: %zu pane layers, %zu float chips, %zu dividers at %dx%d\n", chrome->paneLayers().size(),
                chrome->floatChipRects().size(), chrome->dividerRects().size(), kWidth, kHeight);

    // A bare widget tree of the same shape: the chrome's children are its pane layers and its menu bar.
    QWidget bare;
    bare.resize(kWidth, kHeight);
    for (const QObject* child : chrome->children())
        if (child->isWidgetType()) (new QWidget(&bare))->setGeometry(static_cast<const QWidget*>(child)->geometry());

    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Times and allocations of repainting `widget`, once warm.
    auto measure = [&](QWidget& widget, std::vector<double>& times) {
        times.reserve(kPaints);
        long allocations = 0;
        for (int i = 0; i < 50 + kPaints; ++i) {
            image.fill(Qt::transparent);
            const long before = bench::heapAllocations();
            const auto start = std::chrono::steady_clock::now();
            {
                QPainter painter(&image);
                widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            const auto end = std::chrono::steady_clock::now();
            if (i < 50) continue;
            allocations += bench::heapAllocations() - before;
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        return double(allocations) / kPaints;
    };
    std::vector<double> times, bareTimes;
    const double allocations = measure(*chrome, times), bareAllocations = measure(bare, bareTimes);
    const double p50 = bench::percentileOf(times, 0.5), p99 = bench::percentileOf(times, 0.99);
    std::printf("  repaint p50 %.3f ms, p99 %.3f ms; allocations per repaint %.1f (a bare widget tree: %.1f, p99 %.3f ms)\n", p50,
                p99, allocations, bareAllocations, bench::percentileOf(bareTimes, 0.99));
    bench::printTarget("repaint p99 (ms)", p99, "<", 4, p99 < 4);
    bench::printTarget("allocations of the chrome's paint", allocations - bareAllocations, "<=", 0, allocations <= bareAllocations);
    return 0;
}

}  // namespace
}  // namespace velkora

int main() { return velkora::run(); }
