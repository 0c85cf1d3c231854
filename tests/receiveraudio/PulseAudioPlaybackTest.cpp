// The PCM engine on a real PulseAudio server of the test's own: a tone played through it is heard on the
// null sink's monitor, whole and at its pitch.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Executor.h"
#include "platform/linux/PulseAudioOutput.h"
#include "receiver/media/PCMPlaybackEngine.h"
#include "support/PrivatePulseServer.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

constexpr double kPi = 3.14159265358979323846;

PCMBuffer toneBlock(uint64_t firstFrame, double hz) {
    PCMBuffer buffer;
    buffer.sampleRate = 48'000;
    buffer.channelCount = 2;
    buffer.frameCount = 1024;
    buffer.channels.assign(2, std::vector<float>(1024));
    for (uint32_t i = 0; i < 1024; ++i) {
        float v = float(0.5 * std::sin(2 * kPi * hz * double(firstFrame + i) / 48'000));
        buffer.channels[0][i] = buffer.channels[1][i] = v;
    }
    return buffer;
}

TEST(PulseAudioPlayback, ATonePlayedThroughTheEngineIsHeardOnTheMonitor) {
    testing::TempHome home;
    testing::PrivatePulseServer server(home / "pulse");
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    ASSERT_TRUE(server.record()) << "parec recorded nothing";

    PulseAudioOutput output("velkora-test");
    SerialQueue queue("pcm-playback-engine");
    auto engine = PCMPlaybackEngine::create(queue, output);
    // 0.64 s of a 1 kHz tone, handed over in real time as its capture times say.
    // Each block is due on a fixed schedule, so late wake-ups on a busy machine do not add up.
    const int blocks = 30;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b) {
        engine->enqueue(toneBlock(uint64_t(b) * 1024, 1000), 0, 1000.0 + b * 1024.0 / 48.0);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1024'000'000 / 48'000) * (b + 1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    engine->stop();
    queue.sync([] {});
    auto heard = server.stopRecording();
    engine.reset();
    queue.sync([] {});

    // The loud part of the recording is the tone: about 1,000 zero crossings up per second.
    size_t first = heard.size(), last = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::fabs(heard[i]) > 0.25) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last) << "nothing was heard in " << heard.size() << " samples";
    double seconds = double(last - first) / 48'000;
    EXPECT_GT(seconds, 0.5);
    size_t crossings = 0;
    for (size_t i = first + 1; i <= last; ++i)
        if (heard[i - 1] < 0 && heard[i] >= 0) ++crossings;
    EXPECT_NEAR(double(crossings) / seconds, 1000.0, 30.0);
}

}  // namespace
}  // namespace velkora
