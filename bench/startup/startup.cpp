// Start-up: from starting the `velkora` process to its menu-bar item shown, under an Xvfb started here.
// Each iteration uses fresh folders: a first start (which writes the presentation setting) or a
// returning start (the setting is already stored).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using velkora::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Starts Xvfb on an unused display number and waits for its socket; callers check `ready()` before
// using `name`.
struct VirtualDisplay {
    std::string name;
    std::unique_ptr<ChildProcess> server;
    VirtualDisplay() {
        // The process id spreads concurrent runs over different first numbers: id 12345 starts at
        // 345 and tries up to 399.
        for (int n = 300 + getpid() % 50; n < 400 && !server; ++n) {
            // A socket or a lock file marks the number as taken.
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            name = ":" + std::to_string(n);
            server = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                                                    std::map<std::string, std::string>{}, false);
        }
        // Waits up to 5 s (500 × 10 ms), ending as soon as the socket exists.
        for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~VirtualDisplay() {
        // SIGTERM lets Xvfb remove its socket and lock file, which frees the number for later
        // runs.
        if (server) ::kill(server->pid(), SIGTERM);
    }
    // Drops the colon: ":345" is the socket X345.
    bool ready() const { return !name.empty() && fs::exists("/tmp/.X11-unix/X" + name.substr(1)); }
};

// The main thread's time on a CPU and waiting for one, in milliseconds, from /proc/<pid>/schedstat: on a
// busy machine the wait shows how much of the wall time was other programs' turn.
std::pair<double, double> schedTimes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    // The zeros stand if the file cannot be opened. Its first two fields are nanoseconds, so
    // 250000000 becomes 250 ms.
    double onCpu = 0, waiting = 0;
    in >> onCpu >> waiting;
    return {onCpu / 1e6, waiting / 1e6};
}

void BM_StartToMenuBarItem(benchmark::State& state) {
    const bool returning = state.range(0) != 0;
    state.SetLabel(returning ? "returning start" : "first start");
    // Static, so one server serves both arguments and every repetition, and its start is never in
    // the measured time.
    static VirtualDisplay display;
    if (!display.ready()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    double cpuMs = 0, runQueueMs = 0;
    for (auto _ : state) {
        // `mkdtemp` fills in the X's in place, so it needs this writable string.
        std::string templ = (fs::temp_directory_path() / "velkora-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            state.SkipWithError("mkdtemp failed");
            return;
        }
        fs::path home = templ;
        fs::create_directories(home / "data");
        // `create_directories` follows the umask; this narrows the folder to its owner whatever
        // the umask is.
        chmod((home / "data").c_str(), 0700);
        if (returning) {
            fs::create_directories(home / "config" / "Velkora");
            // The temporary stream closes at the end of the statement, so the setting is fully
            // written before the program starts.
            std::ofstream(home / "config" / "Velkora" / "defaults.json") << R"({"presentation": "menuBar"})";
        }
        std::map<std::string, std::string> env{{"DISPLAY", display.name},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"XDG_STATE_HOME", (home / "state").string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"XDG_RUNTIME_DIR", home.string()}};
        // Taken before the child is made, so launching `unshare` counts too. Without a fork option
        // it executes the program in its own process, which keeps `velkora.pid()` the program's.
        auto started = Clock::now();
        // In a network namespace of its own: the program listens on all addresses.
        ChildProcess velkora({"/usr/bin/unshare", "--net", VELKORA_PROGRAM}, env);
        bool shown = velkora.waitForOutput("appDebug: menu-bar item shown", std::chrono::seconds(20));
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // Read while the process is still alive, since its /proc entry goes away after it exits
        // and is reaped.
        auto [onCpu, waiting] = schedTimes(velkora.pid());
        cpuMs += onCpu;
        runQueueMs += waiting;
        ::kill(velkora.pid(), SIGTERM);
        // The exit is awaited before the folders are removed, so the program is not still writing
        // to them.
        auto status = velkora.waitForExit(std::chrono::seconds(10));
        fs::remove_all(home);
        // Death by the signal itself counts as a failure: the program has to handle SIGTERM and
        // return 0.
        if (!shown || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            state.SkipWithError("velkora did not show its menu-bar item or did not exit cleanly");
            return;
        }
        // With manual time this span alone is reported, leaving out the folder setup and the
        // shutdown.
        state.SetIterationTime(elapsed);
    }
    state.counters["target_ms"] = 300;
    // The sum is divided by the iterations: 2000 ms over ten starts shows as 200.
    state.counters["main_thread_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["run_queue_wait_ms"] = benchmark::Counter(runQueueMs, benchmark::Counter::kAvgIterations);
}
// Argument 0 is a first start and 1 a returning one, each 6 repetitions of 10 starts. "min" is
// therefore the lowest of six averages, not the fastest single start.
BENCHMARK(BM_StartToMenuBarItem)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(6)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
