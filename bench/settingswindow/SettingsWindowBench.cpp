// The settings window on a private Xvfb (1280 x 800), drawn by the X11 platform as the program draws it:
// from "Open Settings…" (the application host's open, as the tray item's view and menu call it) to the
// first paint of the window, cold (the first open in a fresh process; each sample is a process of its own)
// and warm (the window closed and opened again); and from a keystroke in the sidebar's search field to
// the repaint of the sidebar's list or its "No Results" note.
// Targets: cold p50 < 250 ms, warm p99 < 50 ms, keystroke p99 < 16 ms.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "foundation/Executor.h"
#include "foundation/Paths.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/SettingsWindowModel.h"
#include "PrivateBenchHome.h"
#include "support/ChildProcess.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TestXServer.h"
#include "views/host/QtApplicationHost.h"
#include "views/qt/QtMainScheduler.h"
#include "views/settings/SettingsWindow.h"
// Qt's keyword macros last.
#include "PaintTiming.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

namespace velkora {
namespace {

using bench::PaintWatch;
using bench::percentileOf;

using Clock = std::chrono::steady_clock;
constexpr int kColdRuns = 10;
constexpr int kWarmRuns = 50;
constexpr int kKeystrokes = 200;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until a watched widget painted; the milliseconds from `start` to the end of the
// loop's turn that painted (the whole window is drawn in that turn), or a negative value after 5 s.
double untilPainted(PaintWatch& watch, Clock::time_point start) {
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (millisecondsSince(start) > 5000) return -1;
    }
    return millisecondsSince(start);
}

struct Program {
    QtMainScheduler main;
    testing::MemoryDefaults defaults;
    testing::QuietHost quietHost;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    SenderController controller{defaults, quietHost, receiver, main};
    QtApplicationHost host{[this] { return std::make_unique<SettingsWindowModel>(controller, &receiver); }};
    PaintWatch watch;
    explicit Program(QApplication* application) : main(application) {}

    // "Open Settings…" to the first paint.
    double open() {
        watch.painted = false;
        const auto start = Clock::now();
        host.showSettingsWindow();
        host.settingsWindow()->installEventFilter(&watch);
        return untilPainted(watch, start);
    }
};

int openOnce(QApplication& application) {
    Program program(&application);
    std::printf("%.3f\n", program.open());
    return 0;
}

int run(QApplication& application, const char* self) {
    // Cold: each open is the first of a fresh process, on this same display.
    std::vector<double> cold;
    for (int i = 0; i < kColdRuns; ++i) {
        testing::ChildProcess child({self, "--cold-once"}, {});
        if (!child.waitForOutput("\n", std::chrono::seconds(30))) continue;
        const double ms = std::atof(child.output().c_str());
        if (ms >= 0) cold.push_back(ms);
        child.waitForExit(std::chrono::seconds(10));
    }

    Program program(&application);
    program.open();
    std::vector<double> warm;
    for (int i = 0; i < kWarmRuns; ++i) {
        program.host.settingsWindow()->close();
        QCoreApplication::processEvents();
        if (double ms = program.open(); ms >= 0) warm.push_back(ms);
    }

    // Keystrokes: a query grown and shrunk by one letter at a time, so the list changes with each key.
    SettingsWindow* window = program.host.settingsWindow();
    auto* search = window->findChild<QLineEdit*>();
    auto* list = window->findChild<QListWidget*>();
    PaintWatch listWatch;
    list->viewport()->installEventFilter(&listWatch);
    for (QWidget* note : window->findChildren<QWidget*>())
        if (note->parentWidget() == list->parentWidget() && note != list) note->installEventFilter(&listWatch);
    search->setFocus();
    const std::string word = "resolution";
    std::vector<double> keys;
    for (int i = 0; i < kKeystrokes; ++i) {
        const size_t typed = search->text().size();
        const bool grow = (i / int(word.size())) % 2 == 0 && typed < word.size();
        QKeyEvent press(QEvent::KeyPress, grow ? Qt::Key_A + (word[typed] - 'a') : Qt::Key_Backspace, Qt::NoModifier,
                        grow ? QString(QChar(word[typed])) : QString());
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, press.text());
        listWatch.painted = false;
        const auto start = Clock::now();
        QCoreApplication::sendEvent(search, &press);
        QCoreApplication::sendEvent(search, &release);
        if (double ms = untilPainted(listWatch, start); ms >= 0) keys.push_back(ms);
    }

    std::printf("settings window on Xvfb 1280x800 (xcb)\n");
    std::printf("  Open Settings to first paint, cold: %zu runs, p50 %.1f ms, max %.1f ms (target p50 < 250 ms)\n", cold.size(),
                percentileOf(cold, 0.5), percentileOf(cold, 1.0));
    std::printf("  Open Settings to first paint, warm: %zu runs, p50 %.1f ms, p99 %.1f ms (target p99 < 50 ms)\n", warm.size(),
                percentileOf(warm, 0.5), percentileOf(warm, 0.99));
    std::printf("  search keystroke to repaint: %zu keys, p50 %.2f ms, p99 %.2f ms (target p99 < 16 ms)\n", keys.size(),
                percentileOf(keys, 0.5), percentileOf(keys, 0.99));
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    using namespace velkora;
    const bool coldOnce = argc > 1 && std::string(argv[1]) == "--cold-once";
    std::unique_ptr<testing::TestXServer> server;
    std::filesystem::path home;
    if (!coldOnce) {
        server = std::make_unique<testing::TestXServer>(testing::TestXServer::xvfb(1280, 800));
        if (server->display().empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        // A private home for the run; the cold runs inherit it with the display.
        auto privateHome = bench::usePrivateBenchHome("/tmp/velkora-bench-settings-XXXXXX", server->display());
        if (!privateHome) return 1;
        home = *privateHome;
    }
    paths::useFolders(paths::Folders::fromEnvironment());
    QApplication application(argc, argv);
    const int status = coldOnce ? openOnce(application) : run(application, "/proc/self/exe");
    if (!home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return status;
}
