// The owner's pointer on GNOME's compositor without a screen (1920x1080, software rendering), as a device
// that draws the pointer itself sees it: the real sender mirrors the monitor, on a still screen (the
// Wayland test client's window, with a pointer picture of its own), to a device of the test driver's in
// the receiver's network namespace, which stamps each "cursor" report with the steady clock as it comes.
// First, while nothing moves, the sender's wake-ups (voluntary context switches of all its threads) over
// 20 s. Then the benchmark moves the pointer through an input session of its own (the compositor's input, not the
// sender's injector), one move every 150 ms to a point far from the last, and takes, per move, the time
// from the move to the device's report of that point; beside it, from the move to a screen cast of its own
// (pointer as metadata, as the sender's) seeing it there: what the compositor itself takes, so that the
// difference is the sender's and the link's share (that second cast is drawn for by the compositor too, in
// both figures).
// Prints the wake-ups a second, and p50, p95 and the largest of each time over the moves. Targets: fewer
// than 15 wake-ups a second; p95 move to device under 50 ms.
// Needs root (network namespaces). Usage: bench_mutterpointer [moves, default 60]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchProgramHomes.h"
#include "EndToEndRig.h"
#include "PrivateBenchHome.h"
#include "TargetLine.h"
#include "foundation/Executor.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "support/FakeLogind.h"
#include "support/HeadlessMutter.h"
#include "support/ThreadWakes.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* kReceiverID = "6B1F3E2A-9C44-4D1E-8A3B-52C7E0F1A9D4";
constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::chrono::milliseconds kStillSpan = 20s;

int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// When the device first heard the pointer at `at` (desktop pixels), after its first `from` reports; none
// within `limit`. `seen` counts the reports read.
std::optional<int64_t> deviceHeard(ChildProcess& device, size_t from, ScreenPoint at, std::chrono::milliseconds limit, size_t& seen) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        device.waitForOutput(std::string(1, '\0'), 2ms);  // reads what is there
        std::istringstream lines(device.output());
        size_t index = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cursor ", 0) != 0) continue;
            const size_t space = line.find(' ', 7);
            if (space == std::string::npos || index++ < from) continue;
            const auto report = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
            if (!report.is_object() || report.value("v", 0) != 1) continue;
            if (std::abs(report.value("x", -1.0) - at.x / kWidth) < 0.0004 && std::abs(report.value("y", -1.0) - at.y / kHeight) < 0.0004) {
                seen = index;
                return std::stoll(line.substr(7, space - 7));
            }
        }
        seen = index;
    }
    return std::nullopt;
}

// The compositor's own news of the pointer: a screen cast of the monitor that carries it as metadata,
// each place it told with when it came.
class CompositorView {
public:
    bool start(uint32_t displayID) {
        auto watch = pointer_->watchChanges([this] {
            std::lock_guard guard(lock_);
            if (auto at = pointer_->pointer()) seen_.emplace_back(*at, steadyMicroseconds());
            changed_.notify_all();
        });
        watch_ = std::move(watch);
        ScreenCaptureConfiguration configuration;
        configuration.width = kWidth;
        configuration.height = kHeight;
        configuration.showsCursor = false;
        std::mutex startLock;
        std::condition_variable started;
        std::optional<std::optional<Error>> outcome;
        ScreenCaptureOutput output;
        output.onScreen = [](ScreenSample) {};
        stream_ = capture_.makeDisplayStream(displayID, configuration, std::move(output), queue_);
        stream_->start([&](std::optional<Error> error) {
            std::lock_guard guard(startLock);
            outcome = std::move(error);
            started.notify_all();
        });
        std::unique_lock guard(startLock);
        return started.wait_for(guard, 10s, [&] { return outcome.has_value(); }) && !*outcome;
    }
    ~CompositorView() {
        if (stream_) stream_->stop();
    }
    // When it first told of `at` since `since` (steady microseconds); none within `limit`.
    std::optional<int64_t> sawAt(ScreenPoint at, int64_t since, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        std::optional<int64_t> when;
        changed_.wait_for(guard, limit, [&] {
            for (const auto& [point, time] : seen_)
                if (time >= since && std::abs(point.x - at.x) < 1 && std::abs(point.y - at.y) < 1) when = time;
            return when.has_value();
        });
        return when;
    }

private:
    std::shared_ptr<MutterPointerScreen> pointer_ = std::make_shared<MutterPointerScreen>();
    MutterScreenCaptureService capture_{nullptr, pointer_};
    std::shared_ptr<SerialQueue> queue_ = std::make_shared<SerialQueue>("bench.compositorView");
    std::shared_ptr<ScreenCaptureStream> stream_;
    std::shared_ptr<void> watch_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<ScreenPoint, int64_t>> seen_;
};

int run(int moves) {
    auto folder = bench::usePrivateBenchHome("/tmp/velkora-mutterpointer-XXXXXX", "");
    if (!folder) return std::fprintf(stderr, "no private home\n"), 1;
    testing::NetworkPair net;
    if (!net.ok) return std::fprintf(stderr, "no network namespaces (run as root)\n"), 1;
    testing::HeadlessMutter desktop(*folder / "desktop", kWidth, kHeight);
    if (!desktop.up()) return std::fprintf(stderr, "mutter --headless did not start\n"), 1;
    testing::FakeLogind logind;
    logind.serve();
    bench::BenchProgramHomes homes(*folder / "programs", kReceiverID);
    if (const auto failed = homes.pair(net); !failed.empty()) return std::fprintf(stderr, "%s\n", failed.c_str()), 1;
    ChildProcess client({WAYLAND_TEST_CLIENT, "--counter", "7", "--cursor"}, desktop.environment());
    if (!client.waitForOutput("ready 1920x1080", 10s)) return std::fprintf(stderr, "the Wayland test client did not start\n"), 1;

    homes.sender.storeDefaults(R"({"presentation": "menuBar", "mode": "mirror"})");
    auto environment = desktop.environment();
    environment["DISPLAY"] = "";
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = logind.address();
    auto sender = testing::startProgram(net.sender, homes.sender, environment);
    if (!homes.sender.waitForLog("appDebug: launch: performance-lab start checked", 30s))
        return std::fprintf(stderr, "the sender did not start\n%s", homes.sender.log().c_str()), 1;
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "cursor"},
                        homes.receiver.environment());
    if (!homes.sender.waitForLog("capture started: ", 60s))
        return std::fprintf(stderr, "no capture\n%s", homes.sender.log().c_str()), 1;

    // The still screen first, with nothing of the benchmark's own on the compositor yet.
    std::this_thread::sleep_for(3s);  // the session's first pictures are encoded and refined by now
    const uint64_t stillWakes = testing::wakesOver(sender->pid(), kStillSpan);

    for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
    auto state = MutterDisplayState::readFromSessionBus();
    if (!state || state->descriptions().empty()) return std::fprintf(stderr, "no monitor listed\n"), 1;
    CompositorView compositor;
    if (!compositor.start(state->descriptions()[0].displayID)) return std::fprintf(stderr, "the benchmark's own capture did not start\n"), 1;
    auto owner = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
    if (!owner) return std::fprintf(stderr, "no input session: %s\n", owner.error().message.c_str()), 1;
    // The input session's pointer comes a little after the session: the first move is made until it shows.
    size_t heard = 0;
    bool first = false;
    for (int attempt = 0; attempt < 20 && !first; ++attempt) {
        (*owner)->movePointer({100, 100});
        first = deviceHeard(device, 0, {100, 100}, 500ms, heard).has_value();
    }
    if (!first) return std::fprintf(stderr, "the device never heard the pointer\n%s", device.output().c_str()), 1;

    std::vector<double> toDevice, toCompositor;
    int lost = 0;
    for (int move = 0; move < moves; ++move) {
        std::this_thread::sleep_for(150ms);
        // Corners of a zigzag over the monitor: every point far from the one before.
        const ScreenPoint to{200.0 + (move % 2) * 1400 + (move % 7) * 17, 150.0 + ((move / 2) % 2) * 700 + (move % 5) * 11};
        const size_t before = heard;
        const int64_t movedAt = steadyMicroseconds();
        (*owner)->movePointer(to);
        const auto reached = deviceHeard(device, before, to, 2s, heard);
        const auto seen = compositor.sawAt(to, movedAt, 100ms);
        if (!reached) {
            ++lost;
            continue;
        }
        toDevice.push_back(double(*reached - movedAt) / 1000);
        if (seen) toCompositor.push_back(double(*seen - movedAt) / 1000);
    }
    sender->signal(SIGTERM);
    sender->waitForExit(10s);

    std::printf("bench_mutterpointer: %d moves, %zu reached the device, %d never did\n", moves, toDevice.size(), lost);
    std::printf("    %-44s %8s %8s %8s\n", "(ms)", "p50", "p95", "max");
    const auto row = [](const char* what, const std::vector<double>& values) {
        std::printf("    %-44s %8.2f %8.2f %8.2f\n", what, percentile(values, 0.5), percentile(values, 0.95),
                    values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
    };
    row("move -> device's report", toDevice);
    row("move -> the compositor's screen cast", toCompositor);
    const double wakesPerSecond = stillWakes == UINT64_MAX ? -1 : double(stillWakes) / double(kStillSpan.count()) * 1000;
    std::printf("    still screen, a device connected: %llu wake-ups of the sender's threads in %lld s\n",
                (unsigned long long)stillWakes, (long long)(kStillSpan.count() / 1000));
    bench::printTarget("sender wake-ups a second, still screen", wakesPerSecond, "<", 15, wakesPerSecond >= 0 && wakesPerSecond < 15);
    const double p95 = percentile(toDevice, 0.95);
    bench::printTarget("p95 move -> device (ms)", p95, "<", 50, lost == 0 && !toDevice.empty() && p95 < 50);
    return 0;
}

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    return velkora::run(moves);
}
