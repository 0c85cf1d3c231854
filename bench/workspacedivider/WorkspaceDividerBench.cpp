// A divider drag over a nine-pane workspace as the receiver's arranging controls see it: 2 s of pointer
// moves at 120 a second on the middle divider's grip, each timed from the move's arrival to the chrome
// repainted (the model's layout edit, the grips and bar laid out again and drawn), with the heap
// allocations per move once warm. Target: p99 under 8 ms; no allocation per move once warm.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "AllocationCount.h"
#include "PaintTiming.h"
#include "TargetLine.h"
#include "support/MemoryDefaults.h"
#include "views/qt/QtMainScheduler.h"
#include "views/workspace/arrange/WorkspaceArrangeControls.h"
#include "views/workspace/arrange/WorkspaceDividerHandle.h"
#include "workspace/client/WorkspaceModel.h"
#include <QApplication>
#include <QMouseEvent>

using namespace velkora;

namespace {

WorkspaceLayout ninePanes() {
    std::vector<WorkspaceTile> tiles;
    for (uint32_t k = 1; k <= 9; ++k) {
        WorkspaceTile tile;
        tile.id = "w" + std::to_string(k);
        tile.source = WorkspaceSource{"bench", k, "app", WorkspaceSource::Follow::window, std::nullopt};
        tiles.push_back(tile);
    }
    return workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, tiles);
}

// A pointer event at a point of the screen, as the grip under it gets it (the grip moves with its divider).
void send(QWidget* target, QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QtMainScheduler main(&application);
    testing::MemoryDefaults defaults;
    auto model = std::make_shared<WorkspaceModel>(main);
    model->useSettings(defaults);
    model->updateScreenGeometry(1200, 800, std::nullopt);
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"bench"}});
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    model->editLayout([](const WorkspaceLayout&) { return ninePanes(); });
    model->setArranging(true);

    QWidget host;
    host.resize(1200, 800);
    WorkspaceArrangeControls controls(model, [&host] { return ChromeSurroundings{QRectF(host.rect()), {}, {}, {}}; }, &host);
    host.show();
    QApplication::processEvents();
    bench::PaintWatch painted;
    // The grip of the divider under the first row is dragged up and down.
    const auto dividers = arrangeWorkspace(model->layout(), std::nullopt, 1200, 800).dividers;
    size_t rows = 0;
    while (rows < dividers.size() && !(dividers[rows].path.empty() && dividers[rows].index == 0)) ++rows;
    if (rows == dividers.size() || dividers[rows].axis != WorkspaceAxis::vertical) {
        std::fprintf(stderr, "no divider under the first row\n");
        return 1;
    }
    WorkspaceDividerHandle* grip = controls.handles().at(rows);
    grip->installEventFilter(&painted);

    constexpr int kMoves = 240;  // 2 s at 120 a second
    constexpr int kWarm = 24;
    std::vector<double> millis;
    long allocationsWarm = 0;
    const QPointF start = grip->mapToGlobal(QPointF(grip->rect().center()));
    send(grip, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 0; i < kMoves + kWarm; ++i) {
        // 2 points a move, back and forth over 60 points.
        const double offset = 12 + 2.0 * ((i / 30) % 2 ? 30 - i % 30 : i % 30);
        const long before = bench::heapAllocations();
        const auto began = std::chrono::steady_clock::now();
        painted.painted = false;
        send(grip, QEvent::MouseMove, start + QPointF(0, offset), Qt::LeftButton);
        grip->repaint();
        const auto ended = std::chrono::steady_clock::now();
        if (i < kWarm) continue;
        millis.push_back(std::chrono::duration<double, std::milli>(ended - began).count());
        allocationsWarm += bench::heapAllocations() - before;
        if (!painted.painted) std::fprintf(stderr, "move %d: the grip was not repainted\n", i);
    }
    // Where the drag left the rows: the move was made, not skipped.
    const double ratio = model->saved().root.ratios.empty() ? 0 : model->saved().root.ratios[0];
    send(grip, QEvent::MouseButtonRelease, start, Qt::NoButton);

    const double p50 = bench::percentileOf(millis, 0.5), p99 = bench::percentileOf(millis, 0.99);
    const double perMove = double(allocationsWarm) / double(millis.size());
    std::printf("divider drag on nine panes: %zu moves, p50 %.3f ms, p99 %.3f ms, %.1f allocations a move, "
                "first row's share %.3f at the end\n",
                millis.size(), p50, p99, perMove, ratio);
    bench::printTarget("move to repainted chrome, p99 (ms)", p99, "<", 8, p99 < 8);
    bench::printTarget("heap allocations a move once warm", perMove, "==", 0, perMove == 0);
    return 0;
}
