// Following the focused caret over a real program: the follower with its keyboard open for 60 s (set
// BENCH_CARET_SECONDS for another span) over the caret test program's focused text field, once idle and
// once with a key every 100 ms. Reports the CPU of this whole process per core (target: under 1%) and the
// time each read takes over the accessibility bus (target: p99 under 50 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ProcessCpu.h"
#include "input/ScheduledTextCaretFollower.h"
#include "platform/linux/atspi/AtspiFocusedCaretReader.h"
#include "support/AccessibleTextFields.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"

namespace {

using namespace velkora;
using namespace velkora::testing;
using SteadyClock = std::chrono::steady_clock;

// The reader, timing every read.
class TimedReader final : public FocusedCaretReader {
public:
    explicit TimedReader(std::shared_ptr<FocusedCaretReader> inner) : inner_(std::move(inner)) {}
    std::optional<ScreenRect> focusedCaret() override {
        const auto start = SteadyClock::now();
        auto caret = inner_->focusedCaret();
        std::lock_guard guard(lock_);
        millis_.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        if (caret) ++found_;
        return caret;
    }
    std::vector<double> millis() {
        std::lock_guard guard(lock_);
        return millis_;
    }
    int found() {
        std::lock_guard guard(lock_);
        return found_;
    }

private:
    std::shared_ptr<FocusedCaretReader> inner_;
    std::mutex lock_;
    std::vector<double> millis_;
    int found_ = 0;
};

// One desktop for both runs (the accessibility library stays on the bus it first connected to), stopped
// after the last.
struct Desktop {
    TempHome home;
    TestXServer server = TestXServer::xvfb(1280, 800);
    PrivateBus bus{home / "bus"};
    AccessibleTextFields fields{CARET_TEXT_FIELDS, home.path(), server.display(), bus, home.environment()};
};
std::unique_ptr<Desktop> desktop;

void FollowCaret(benchmark::State& state) {
    const bool typing = state.range(0) != 0;
    const double seconds = std::getenv("BENCH_CARET_SECONDS") ? std::atof(std::getenv("BENCH_CARET_SECONDS")) : 60;
    if (!desktop) desktop = std::make_unique<Desktop>();
    if (desktop->server.display().empty() || !desktop->bus.up() || !desktop->fields.shown()) {
        state.SkipWithError("the test desktop did not start");
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop->bus.address().c_str(), 1);
    auto reader = std::make_shared<TimedReader>(
        std::make_shared<AtspiFocusedCaretReader>(AccessibilityBusAddresses{std::nullopt, desktop->bus.address()}));
    auto owner = std::make_shared<SerialQueue>("bench.caretOwner");
    std::atomic<int> sent{0};
    TextCaretFollowerHooks hooks;
    hooks.readQueue = textCaretReaderQueue();
    hooks.ownerQueue = owner;
    hooks.clock = [owner] { return owner->uptimeSeconds(); };
    hooks.isPermitted = [] { return true; };
    hooks.normalize = [](ScreenRect r) { return normalizeCaretToDisplay(r, ScreenRect{0, 0, 1280, 800}); };
    hooks.send = [&sent](std::optional<ScreenRect>) { ++sent; };
    auto follower = ScheduledTextCaretFollower::make(reader, hooks);

    for (auto _ : state) {
        const double cpuBefore = bench::processCpuMillis();
        owner->post([follower] { follower->setKeyboardOpen(true); });
        const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
        while (SteadyClock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (typing) owner->post([follower] { follower->noteInput(); });
        }
        owner->post([follower] { follower->stop(); });
        state.counters["cpu_percent_of_core"] = (bench::processCpuMillis() - cpuBefore) / (seconds * 1e3) * 100;
    }
    auto millis = reader->millis();
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["reads"] = double(millis.size());
        state.counters["read_p50_ms"] = millis[millis.size() / 2];
        state.counters["read_p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    }
    state.counters["carets_found"] = reader->found();
    state.counters["messages"] = sent.load();
}
BENCHMARK(FollowCaret)->Arg(0)->Arg(1)->ArgNames({"typing"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    desktop.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return 0;
}
