// A device's control messages, one per line, reaching the dispatcher of an admitted session that holds
// the device's hello and its input grant: every message is routed, answered, dropped or logged, and the
// input that gets through reaches the injector without faulting. Its "stats" and hellos reach the
// session's adaptive streaming, which is ticked after every message: its plan stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "support/StandaloneSession.h"

using namespace velkora;
using namespace velkora::testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto adaptive = std::make_shared<AdaptiveStreamingCoordinator>(true, StreamingMode::automatic, CaptureMode::mirror);
    adaptive->noteDisplayCaptureStarted(AdaptiveCaptureSizing{1920, 1080, 1.0, std::nullopt, std::nullopt}, 1920, 1080);
    StandaloneSession session(std::make_shared<CountingSink>(), std::make_shared<OneMonitor>(), 1, adaptive);
    const std::string input(reinterpret_cast<const char*>(data), size);
    double now = 10;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        session.deliver(input.substr(start, end - start));
        session.onQueue([&] {
            AdaptiveStreamingCoordinator::Window window;
            window.generation = 1;
            window.captureMode = CaptureMode::mirror;
            window.framesCaptured = 60;
            window.windowStart = now;
            window.now = now += 2;
            adaptive->evaluate(window);
        });
        if (auto plan = adaptive->plan(); plan && (!std::isfinite(plan->rasterScale) || plan->bitrate <= 0)) std::abort();
        start = end + 1;
    }
    return 0;
}
