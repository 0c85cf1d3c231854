// A running Extend session on a private Xorg (dummy driver) with the program's own display backends:
// the time from the user's resume of a paused capture, and from a new device size, to the first video
// key frame handed to the transport afterwards (the first picture of the new capture). 20 runs of each;
// the resume pauses again between runs, the resize alternates between two device sizes so every run
// changes the monitor. Reports p50, p90 and the longest run, with the load average before and after.
// Target: p50 under 500 ms for both. VELKORA_BENCH_LOG=1 prints the session's own log lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DeviceCaptureRestarts.h"
#include "app/DeviceCaptureStarts.h"
#include "app/X11SenderPlatform.h"
#include "foundation/Executor.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/session/SenderSession.h"
#include "sender/extend/SessionExtend.h"
#include "support/FakeSenderPlatform.h"
#include "support/MemoryDefaults.h"
#include "support/StandaloneSession.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Phase = CaptureLifecyclePhase;

constexpr int kRuns = 20;
constexpr uint64_t kGeneration = 1;

// An H.264 access unit in Annex B form holds an IDR slice (the first picture of every new capture).
bool holdsIDR(std::string_view annexB) {
    for (size_t i = 0; i + 3 < annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1 && (uint8_t(annexB[i + 3]) & 0x1f) == 5)
            return true;
    return false;
}

// Takes everything (framed: a 4-byte length, then the payload); counts the video frames and the key frames among them, and completes each send from
// a queue of its own.
class FrameCountingLink final : public SenderTransportLink {
public:
    bool send(TransportChannel channel, std::string framed, SendCompletion completion) override {
        ++sends;
        const std::string_view payload = framed.size() < 4 ? std::string_view() : std::string_view(framed).substr(4);
        if (channel == TransportChannel::video && payload.rfind("{\"cap\":", 0) == 0) {
            ++frames;
            const size_t header = payload.find('}');
            if (header != std::string::npos && holdsIDR(payload.substr(header + 1))) {
                // The time first, so a reader that sees the count also sees when the frame came.
                firstKeyFrameAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
                ++keyFrames;
            }
        }
        if (completion) completions.post([completion = std::move(completion)] { completion(std::nullopt); });
        return true;
    }
    bool connectionReady() const override { return true; }
    std::atomic<size_t> sends{0};
    std::atomic<size_t> frames{0};
    std::atomic<size_t> keyFrames{0};
    std::atomic<int64_t> firstKeyFrameAt{0};  // of the latest key frame, steady clock
    SerialQueue completions{"link.completions"};
};

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double millisecondsSince(std::chrono::steady_clock::time_point started, int64_t at) {
    const std::chrono::steady_clock::time_point frame{std::chrono::steady_clock::duration(at)};
    return std::chrono::duration<double, std::milli>(frame - started).count();
}

template <class F>
bool waitFor(F done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct XorgExtendSession {
    XorgExtendSession() {
        MainActor::install(&mainActor);
        if (server.display().empty()) return;
        x11 = X11SenderPlatform::open(server.display(), {});
        auto extend = DeviceCaptureStarts::ExtendServices{x11->virtualDisplays(), x11->content(), x11->listingQueue(),
                                                          &defaults};
        starts = std::make_shared<DeviceCaptureStarts>(nullptr, std::move(extend), WindowModeStart::Services{});

        SenderSessionEnvironment environment;
        environment.queue = queue;
        environment.transport = link;
        environment.privacyGate = &gate;
        environment.console = &console;
        environment.defaults = &defaults;
        // Only capture and the display configuration come from the X display; the session posts no input.
        auto platform = std::make_shared<testing::FakeSenderPlatform>();
        platform->services.screenCapture = x11->screenCapture();
        platform->services.displayConfiguration = x11->displayConfiguration();
        environment.platform = platform;
        environment.restarts = std::make_shared<DeviceCaptureRestarts>(nullptr, x11->content(), x11->listingQueue(),
                                                                       queue, defaults, x11->virtualDisplayRegistry(),
                                                                       x11->displayConfiguration(),
                                                                       WindowModeStart::Services{});
        if (!std::getenv("VELKORA_BENCH_LOG")) environment.log = [](std::string_view) {};
        SenderSettings settings;
        settings.endpointName = "Desk tablet";
        settings.displaySerial = 42;
        settings.extendShapePreference = {ExtendDisplayShape::r16x9, false, ExtendDesktopSize::standard};
        device.dialledBy(settings, environment);
        sender = SenderSession::create(settings, std::move(environment));
        starts->attach(sender->captureStartReach(), sender->selfBox(), queue);
        // The device says hello on connection 1 and is admitted.
        queue->sync([&] { testing::admitDevice(*sender, kGeneration, hello, device.id); });
        std::atomic<bool> done{false};
        std::optional<Status> outcome;
        queue->sync([&] {
            starts->startExtend(ApplicationReadySession{testing::decodedHello(hello), kGeneration}, kGeneration,
                                [&](Status status) {
                outcome = status;
                done = true;
            });
        });
        if (!waitFor([&] { return done.load(); }) || !outcome->ok()) {
            error = outcome ? outcome->error().message : "the Extend start did not end";
            return;
        }
        if (!waitFor([&] { return link->frames.load() > 0; })) {
            int64_t captured = 0;
            queue->sync([&] { captured = sender->capturedFrameCount(); });
            error = "no first frame of the Extend capture (" + std::to_string(captured) + " captured, " +
                    std::to_string(link->sends.load()) + " sends)";
        }
    }
    ~XorgExtendSession() {
        if (sender) queue->sync([&] { sender->stop(); });
        sender.reset();
        starts.reset();
        MainActor::install(nullptr);
    }
    Phase phase() const { return sender->readCaptureLifecycle().phase; }
    int capturePixelsWide() {
        int wide = 0;
        queue->sync([&] { wide = sender->capturePixelsWide(); });
        return wide;
    }

    // The device's hello: a 2732x2048 display of protocol 23 that decodes H.264.
    nlohmann::json hello = testing::deviceHello(
        23, {{"maxFPS", 60}, {"codecs", {"h264"}}, {"pixelsWide", 2732}, {"pixelsHigh", 2048}, {"scale", 2}});
    testing::PairedDevice device{.id = "PEER"};
    SerialQueue mainActor{"main"};  // the owner's reports run and are dropped there
    testing::TestXServer server = testing::TestXServer::dummyXorg(1920, 1080);
    testing::MemoryDefaults defaults;
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionConsole console{true};
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("sender.video");
    std::shared_ptr<FrameCountingLink> link = std::make_shared<FrameCountingLink>();
    std::shared_ptr<X11SenderPlatform> x11;
    std::shared_ptr<DeviceCaptureStarts> starts;
    std::shared_ptr<SenderSession> sender;
    std::string error;
};

void report(benchmark::State& state, const char* what, const std::vector<double>& runs, const std::string& loadBefore) {
    const double p50 = percentile(runs, 0.5), p90 = percentile(runs, 0.9);
    const double longest = *std::max_element(runs.begin(), runs.end());
    state.counters["runs"] = double(runs.size());
    state.counters["p50_ms"] = p50;
    state.counters["p90_ms"] = p90;
    state.counters["max_ms"] = longest;
    std::printf("%s to first frame: %zu runs, p50 %.1f ms, p90 %.1f ms, max %.1f ms (target p50 < 500 ms: %s); "
                "load average %s before, %s after\n",
                what, runs.size(), p50, p90, longest, p50 < 500 ? "met" : "MISSED", loadBefore.c_str(),
                loadAverage().c_str());
}

void BM_ResumeToFirstFrame(benchmark::State& state) {
    const std::string loadBefore = loadAverage();
    XorgExtendSession session;
    if (session.server.display().empty()) return state.SkipWithError("the dummy Xorg did not start");
    if (!session.error.empty()) return state.SkipWithError(session.error.c_str());
    std::vector<double> runs, commits;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            session.queue->sync([&] { session.sender->pauseCapture(); });
            if (!waitFor([&] { return session.phase() == Phase::paused; }))
                return state.SkipWithError("the pause did not end");
            std::this_thread::sleep_for(100ms);  // nothing of the paused capture is still on its way
            const size_t before = session.link->keyFrames.load();
            const auto started = std::chrono::steady_clock::now();
            session.queue->post([&] { session.sender->resumeCapture(); });
            // When the capture is committed (running again), to split the run into start and first frame.
            std::optional<double> committed;
            if (!waitFor([&] {
                    if (!committed && session.phase() == Phase::running)
                        committed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                    return session.link->keyFrames.load() > before;
                }))
                return state.SkipWithError("no frame after the resume");
            runs.push_back(millisecondsSince(started, session.link->firstKeyFrameAt.load()));
            if (committed) commits.push_back(*committed);
            if (!waitFor([&] { return session.phase() == Phase::running; }))
                return state.SkipWithError("the resume did not end");
        }
    }
    report(state, "resume", runs, loadBefore);
    if (!commits.empty()) {
        state.counters["p50_commit_ms"] = percentile(commits, 0.5);
        std::printf("resume: capture committed (running again) after p50 %.1f ms of those\n", percentile(commits, 0.5));
    }
}

void BM_ExtendResizeToFirstFrame(benchmark::State& state) {
    const std::string loadBefore = loadAverage();
    XorgExtendSession session;
    if (session.server.display().empty()) return state.SkipWithError("the dummy Xorg did not start");
    if (!session.error.empty()) return state.SkipWithError(session.error.c_str());
    const nlohmann::json first = session.hello;
    nlohmann::json second = first;
    second.update({{"pixelsWide", 2388}, {"pixelsHigh", 1668}});
    std::vector<double> runs;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            const nlohmann::json& next = i % 2 == 0 ? second : first;
            const int expectedWide =
                planExtendDisplay(testing::decodedHello(next), session.sender->extend().shapePreference()).wide * 2;
            std::this_thread::sleep_for(100ms);
            const size_t before = session.link->keyFrames.load();
            const auto started = std::chrono::steady_clock::now();
            // The device says hello at its new size; the session rebuilds its display for it.
            session.queue->post([&session, next] {
                testing::admitDevice(*session.sender, kGeneration, next, session.device.id);
            });
            if (!waitFor([&] {
                    return session.link->keyFrames.load() > before && session.phase() == Phase::running &&
                           session.capturePixelsWide() == expectedWide;
                }))
                return state.SkipWithError("no frame of the resized display");
            runs.push_back(millisecondsSince(started, session.link->firstKeyFrameAt.load()));
        }
    }
    report(state, "Extend resize", runs, loadBefore);
}

BENCHMARK(BM_ResumeToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtendResizeToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
