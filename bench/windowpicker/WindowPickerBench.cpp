// The window picker over a sender with 200 windows and 2,000 apps on a private Xvfb (1280 x 800): each
// keystroke in its search field filters the catalog and the app list and lays out the cards and rows
// again, as the receiver window does while a person types.
// Target: keystroke to repaint p99 < 16 ms.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "TargetLine.h"
#include "views/workspace/picker/WindowOverviewView.h"
#include "workspace/client/WorkspaceModel.h"
// Qt's keyword macros last.
#include "QtPageBench.h"
#include <QApplication>
#include <QLineEdit>

namespace velkora {
namespace {

using bench::PaintWatch;
using bench::percentileOf;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 200;
constexpr int kApps = 2000;
constexpr int kRounds = 5;

int run(QApplication& application) {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    auto model = std::make_shared<WorkspaceModel>(main);
    model->send = [](const nlohmann::ordered_json&) { return true; };
    model->inputAllowed = [] { return true; };
    model->useSettings(defaults);
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
    model->handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    WorkspaceCatalogMessage catalog;
    for (int i = 0; i < kWindows; ++i) {
        CatalogWindowItem window;
        window.id = uint32_t(100 + i);
        window.generation = 1;
        window.bundleID = "org.example.app" + std::to_string(i % 40);
        window.app = "Program " + std::to_string(i % 40);
        window.title = (i % 3 ? "Notes on week " : "Report draft ") + std::to_string(i);
        catalog.windows.push_back(window);
    }
    model->handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
    std::vector<SenderAppItem> apps;
    for (int i = 0; i < kApps; ++i)
        apps.push_back({"org.example.tool" + std::to_string(i), (i % 2 ? "Notebook " : "Terminal ") + std::to_string(i), false, 0,
                        double(1'700'000'000 + i)});
    model->handleWorkspaceEvent({WorkspaceEvent::AppCatalog{1, apps}});

    QWidget layer;
    layer.resize(1200, 760);
    WindowOverviewView picker(&layer, model, {}, "the other computer", [] { return true; });
    model->openWindowOverview();
    layer.show();
    PaintWatch watch;
    application.installEventFilter(&watch);
    for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) QCoreApplication::processEvents();

    // A person types a word, a letter at a time, then clears it.
    const std::vector<std::string> words{"notes", "report", "notebook 1", "terminal 7", "program 3", "week 19"};
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& word : words)
            for (size_t n = 1; n <= word.size() + 1; ++n) {
                const QString text = QString::fromStdString(n <= word.size() ? word.substr(0, n) : std::string());
                if (auto took = bench::timedRedraw(watch, [&] { picker.searchField()->setText(text); })) samples.push_back(*took);
            }
    // How much of a keystroke the ranking alone takes, without the view.
    const auto start = Clock::now();
    for (int k = 0; k < 10; ++k) WorkspacePickerSearch::search("note", catalog.windows, catalog.apps, apps);
    const double ranking = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 10;
    const double p99 = percentileOf(samples, 0.99);
    std::printf("Window picker, %d windows and %d apps, on Xvfb 1280x800 (xcb)\n", kWindows, kApps);
    std::printf("  keystroke to repaint: %zu keystrokes, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", samples.size(),
                percentileOf(samples, 0.5), p99, percentileOf(samples, 1.0));
    std::printf("  of which the search's ranking alone: %.2f ms\n", ranking);
    bench::printTarget("keystroke to repaint p99 (ms)", p99, "<", 16, p99 < 16);
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    return velkora::bench::runOnPrivateXvfb("/tmp/velkora-bench-window-picker-XXXXXX", argc, argv, velkora::run);
}
