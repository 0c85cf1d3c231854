// Start-up: from starting the `velkora` process to its menu-bar item shown, under an Xvfb started here.
// Each iteration uses a fresh data folder, so it measures a first start.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using velkora::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

struct VirtualDisplay {
    std::string name;
    std::unique_ptr<ChildProcess> server;
    VirtualDisplay() {
        for (int n = 300 + getpid() % 50; n < 400 && !server; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            name = ":" + std::to_string(n);
            server = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                                                    std::map<std::string, std::string>{}, false);
        }
        for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~VirtualDisplay() {
        if (server) ::kill(server->pid(), SIGTERM);
    }
    bool ready() const { return !name.empty() && fs::exists("/tmp/.X11-unix/X" + name.substr(1)); }
};

void BM_StartToMenuBarItem(benchmark::State& state) {
    static VirtualDisplay display;
    if (!display.ready()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        std::string templ = (fs::temp_directory_path() / "velkora-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            state.SkipWithError("mkdtemp failed");
            return;
        }
        fs::path home = templ;
        fs::create_directories(home / "data");
        chmod((home / "data").c_str(), 0700);
        std::map<std::string, std::string> env{{"DISPLAY", display.name},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"XDG_STATE_HOME", (home / "state").string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"XDG_RUNTIME_DIR", home.string()}};
        auto started = Clock::now();
        ChildProcess velkora({VELKORA_PROGRAM}, env);
        bool shown = velkora.waitForOutput("appDebug: menu-bar item shown", std::chrono::seconds(20));
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        ::kill(velkora.pid(), SIGTERM);
        auto status = velkora.waitForExit(std::chrono::seconds(10));
        fs::remove_all(home);
        if (!shown || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            state.SkipWithError("velkora did not show its menu-bar item or did not exit cleanly");
            return;
        }
        state.SetIterationTime(elapsed);
    }
    state.counters["target_ms"] = 300;
}
BENCHMARK(BM_StartToMenuBarItem)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(6)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
