// One listing pass of the window catalog over 200 test windows (titled, classed, with owners, some
// iconified) on a private Xvfb that openbox manages: the display server read by the program's own lister
// and the catalog made of it with the desktop's applications, as a device's catalog request runs it.
// Beside it, in the same run, `wmctrl -l` lists the same windows (its process start included, as a
// script calling it pays). 100 passes of each. Reports p50, p99 and the longest, in milliseconds.
// Target: the pass within 2x of wmctrl's time and under 20 ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "TargetLine.h"
#include "desktopentries/DesktopEntries.h"
#include "platform/linux/x11/capture/X11ShareableContent.h"
#include "support/WindowDesktop.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalog.h"

extern char** environ;

namespace velkora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 200, kPasses = 100;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Runs `wmctrl -l` on `display` with its output thrown away; whether it succeeded.
bool runWmctrl(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "/usr/bin/wmctrl", list[] = "-l";
    char* argv[] = {program, list, nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CatalogPassOf200Windows(benchmark::State& state) {
    testing::WindowDesktop desktop(1920, 1080);
    if (!desktop.ready()) return state.SkipWithError("the desktop did not start");
    std::vector<xcb_window_t> made;
    for (int i = 0; i < kWindows; ++i) {
        const std::string name = "app" + std::to_string(i % 25);
        made.push_back(desktop.make({.title = "Document " + std::to_string(i) + " — " + name, .instance = name, .windowClass = name,
                                     .pid = uint32_t(100000 + i % 25), .x = 20 + (i % 40) * 10, .y = 20 + (i % 30) * 10,
                                     .width = uint16_t(300 + i % 7 * 20), .height = 200}));
        if (made.back() == XCB_WINDOW_NONE) return state.SkipWithError("a test window was not managed");
    }
    for (int i = 0; i < kWindows; i += 10)
        if (!desktop.iconify(made[i])) return state.SkipWithError("a test window was not iconified");

    X11ShareableContent lister(desktop.display());
    const char* path = std::getenv("PATH");
    DesktopAppIdentities apps(desktopDataFolders(), path ? path : "/usr/bin:/bin");
    WindowIdentityLedger ledger;
    std::vector<double> passes, wmctrl;
    size_t listed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPasses; ++i) {
            const auto start = Clock::now();
            std::promise<Result<ShareableContentSnapshot>> answer;
            lister.list([&](Result<ShareableContentSnapshot> content) { answer.set_value(std::move(content)); });
            auto content = answer.get_future().get();
            if (!content.ok()) return state.SkipWithError("the listing failed");
            auto pass = listWindows(*content, std::move(ledger), apps, ::getpid(), double(i));
            passes.push_back(since(start));
            ledger = std::move(pass.ledger);
            listed = pass.snapshot.windows.size();

            const auto shelled = Clock::now();
            if (!runWmctrl(desktop.display())) return state.SkipWithError("wmctrl -l failed");
            wmctrl.push_back(since(shelled));
        }
    }
    lister.stop();
    if (listed != size_t(kWindows)) return state.SkipWithError(("listed " + std::to_string(listed) + " windows").c_str());
    const double p50 = percentile(passes, 0.5), p99 = percentile(passes, 0.99), theirs = percentile(wmctrl, 0.5);
    state.counters["pass_p50_ms"] = p50;
    state.counters["pass_p99_ms"] = p99;
    state.counters["wmctrl_p50_ms"] = theirs;
    std::printf("%d windows, %d passes: catalog pass p50 %.2f ms, p99 %.2f ms, max %.2f ms; wmctrl -l p50 %.2f ms, p99 %.2f ms\n",
                kWindows, kPasses, p50, p99, *std::max_element(passes.begin(), passes.end()), theirs, percentile(wmctrl, 0.99));
    bench::printTarget("catalog pass p50 / wmctrl -l p50", p50 / theirs, "<", 2.0, p50 / theirs < 2.0);
    bench::printTarget("catalog pass p99 (ms)", p99, "<", 20.0, p99 < 20.0);
}

BENCHMARK(BM_CatalogPassOf200Windows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
