// Window mode's composed frames on their way into the session: a 1920x1080 canvas handed back by the
// workspace engine on its own queue, 60 times a second for 10 s, carried to the sender queue and through
// the session's checks to the point where frame admission takes it. Each frame is timed from the engine's
// call to a mark the engine queues on the sender queue right behind it; with the transport not ready the
// frame stops just before admission, so the encoder's work is not part of the figure. Reports p50 and p99
// per frame and whether any frame was copied on the way (the session's last frame must be the engine's
// own pixels). Target: p50 under 0.1 ms, no copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"
#include "workspace/engine/session/WindowModeStart.h"
#include "support/FakeScreenCaptureService.h"
#include "support/FakeSenderPlatform.h"
#include "support/FakeShareableContentSource.h"
#include "support/StandaloneSession.h"

namespace velkora {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 600;
constexpr auto kFrameInterval = std::chrono::microseconds(16'667);

class SwitchableLink final : public SenderTransportLink {
public:
    bool send(TransportChannel, std::string, SendCompletion) override { return ready; }
    bool connectionReady() const override { return ready; }
    std::atomic<bool> ready{true};
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void BM_ComposedFrameToAdmission(benchmark::State& state) {
    testing::DroppingExecutor mainActor;
    MainActor::install(&mainActor);
    testing::NoDefaults defaults;
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionConsole console{true};
    auto queue = std::make_shared<SerialQueue>("sender.video");
    auto engineQueue = std::make_shared<SerialQueue>(WindowWorkspaceEngine::kQueueLabel);
    auto link = std::make_shared<SwitchableLink>();
    auto capture = std::make_shared<testing::FakeScreenCaptureService>();
    auto source = std::make_shared<testing::FakeShareableContentSource>();
    auto listingQueue = std::make_shared<SerialQueue>("sender.listing");
    auto content = std::make_shared<ShareableContent>(source, *listingQueue, [](std::string_view) {});

    SenderSessionEnvironment environment;
    environment.queue = queue;
    environment.transport = link;
    environment.privacyGate = &gate;
    environment.defaults = &defaults;
    environment.console = &console;
    auto platform = std::make_shared<testing::FakeSenderPlatform>();
    platform->services.screenCapture = capture;
    environment.platform = platform;
    environment.log = [](std::string_view) {};
    environment.workspace.makeQueue = [engineQueue] { return engineQueue; };
    SenderSettings settings;
    settings.mode = CaptureMode::window;
    testing::PairedDevice device;
    device.dialledBy(settings, environment);
    auto sender = SenderSession::create(settings, std::move(environment));

    // An admitted connection whose device asked for a 1920x1080 workspace.
    const uint64_t generation = 1;
    const nlohmann::json hello = testing::deviceHello(23, {{"pixelsWide", kWidth}, {"pixelsHigh", kHeight}, {"ws", 2}});
    queue->sync([&] { testing::admitDevice(*sender, generation, hello); });
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Status> started;
    WindowModeStart::start(SenderSession::windowStartReach(sender->selfBox()), queue, {content, &defaults, nullptr, {}},
                           testing::decodedHello(hello), generation, [&](Status status) {
        std::lock_guard guard(lock);
        started = status;
        changed.notify_all();
    });
    while (true) {
        if (!source->pending.empty()) source->answer(ShareableContentSnapshot{{{1, "main", true, {0, 0, kWidth, kHeight}, {}}}, {}});
        std::unique_lock guard(lock);
        if (changed.wait_for(guard, std::chrono::milliseconds(5), [&] { return started.has_value(); })) break;
    }
    if (!started->ok()) {
        state.SkipWithError(started->error().message.c_str());
        MainActor::install(nullptr);
        return;
    }
    link->ready = false;  // frames stop right before admission
    std::shared_ptr<WindowWorkspaceEngine> engine;
    queue->sync([&] { engine = sender->workspace().engine(); });

    std::vector<double> costs;
    costs.reserve(kFrames);
    std::atomic<int> copies{0};
    for (auto _ : state) {
        costs.clear();
        const auto frame = PixelBuffer::allocate(kWidth, kHeight, nullptr);
        std::atomic<int> done{0};
        for (int i = 0; i < kFrames; ++i) {
            engineQueue->post([&, frame] {
                const Instant sent = ContinuousClock::now();
                engine->deliverFrame(frame);
                queue->post([&, sent, base = frame.base] {
                    costs.push_back(std::chrono::duration<double, std::milli>(ContinuousClock::now() - sent).count());
                    auto kept = sender->lastFrame().pixelBuffer;
                    if (!kept || kept->base != base) ++copies;
                    ++done;
                });
            });
            std::this_thread::sleep_for(kFrameInterval);
        }
        while (done.load() < kFrames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double p50 = percentile(costs, 0.5), p99 = percentile(costs, 0.99);
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["copied_frames"] = copies.load();
    std::printf("composed %dx%d at 60 fps, %d frames: engine -> admission p50 %.4f ms, p99 %.4f ms, copied frames %d "
                "(target p50 < 0.1 ms, no copy)\n",
                kWidth, kHeight, kFrames, p50, p99, copies.load());
    queue->sync([&] { sender->stop(); });
    MainActor::install(nullptr);
}
BENCHMARK(BM_ComposedFrameToAdmission)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
