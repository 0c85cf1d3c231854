#pragma once
// What the benchmarks of settings pages share: a private Xvfb (1280 x 800) and home to run a Qt
// application in, and the time one redraw takes until it is painted.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "PrivateBenchHome.h"
#include "foundation/Paths.h"
#include "support/TestXServer.h"
// Qt's keyword macros last.
#include "PaintTiming.h"
#include "views/settings/SettingsPageView.h"
#include <QApplication>
#include <QScrollArea>

namespace velkora::bench {

// Runs `run(application)` on the private display with a private home made from `pattern`; its result.
template <class Run>
int runOnPrivateXvfb(const char* pattern, int argc, char** argv, Run run) {
    testing::TestXServer server = testing::TestXServer::xvfb(1280, 800);
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const auto home = usePrivateBenchHome(pattern, server.display());
    if (!home) return 1;
    paths::useFolders(paths::Folders::fromEnvironment());
    int result = 0;
    {
        QApplication application(argc, argv);
        result = run(application);
    }
    std::filesystem::remove_all(*home);
    return result;
}

// A settings page drawn as a settings window's detail pane draws it: in a scroll area of 840 x 600.
struct PageWindow {
    PageWindow() {
        window.resize(840, 600);
        window.setWidgetResizable(true);
        window.setWidget(view);
    }
    QScrollArea window;
    SettingsPageView* view = new SettingsPageView();  // owned by the window
};

// Milliseconds from `redraw` to the first paint it causes; none when nothing paints within 5 seconds.
template <class Redraw>
std::optional<double> timedRedraw(PaintWatch& watch, Redraw redraw) {
    using Clock = std::chrono::steady_clock;
    watch.painted = false;
    const auto start = Clock::now();
    redraw();
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Clock::now() - start > std::chrono::seconds(5)) return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The times of `steps` redraws, `redraw(n)` for the n-th, each timed to the paint it causes; a redraw
// that paints nothing is left out.
template <class Redraw>
std::vector<double> timedRedraws(PaintWatch& watch, int steps, Redraw redraw) {
    std::vector<double> samples;
    for (int n = 0; n < steps; ++n)
        if (auto took = timedRedraw(watch, [&] { redraw(n); })) samples.push_back(*took);
    return samples;
}

}  // namespace velkora::bench
