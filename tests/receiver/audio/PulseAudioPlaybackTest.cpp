// The PCM engine and the PulseAudio player on a real PulseAudio server of the test's own: a tone played
// through the engine is heard on the null sink's monitor, whole and at its pitch; a buffer given a time
// is heard then, and one whose time has passed keeps its place.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "foundation/Executor.h"
#include "platform/linux/pulse/PulseAudioOutput.h"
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

// A 10 ms burst at the start of 1024 frames of stereo silence.
std::vector<float> clickBuffer() {
    std::vector<float> click(2 * 1024, 0.f);
    for (int i = 0; i < 480; ++i) click[2 * i] = click[2 * i + 1] = float(0.8 * std::sin(2 * kPi * 1000 * i / 48'000.0));
    return click;
}

// A player on a server of the test's own, with its sink's monitor recorded and clocked.
struct RecordedPlayer {
    testing::TempHome home;
    testing::PrivatePulseServer server{home / "pulse"};
    std::optional<testing::MonitorClock> monitor;
    PulseAudioOutput output{"velkora-test"};
    std::unique_ptr<AudioPlayer> player;

    ::testing::AssertionResult start() {
        if (!server.ready()) return ::testing::AssertionFailure() << "pulseaudio did not start";
        if (!server.record()) return ::testing::AssertionFailure() << "parec recorded nothing";
        monitor.emplace(server.monitorFile());
        auto started = output.start(48'000, 2);
        if (!started) return ::testing::AssertionFailure() << started.error().message;
        player = std::move(*started);
        return ::testing::AssertionSuccess();
    }
    // Ends the recording: when each click in it was played.
    std::vector<double> clicksHeard() {
        monitor->stopWatching();
        const auto heard = server.stopRecording();
        player->stop();
        std::vector<double> times;
        for (size_t frame : testing::clickStarts(heard)) times.push_back(monitor->playedAt(frame));
        return times;
    }
};

// Every stop and new start of a player places its first buffer afresh, from how far ahead of the sink the
// stream is written. Each click here is asked for 0.1 s after a stop; their heard times keep the asked
// spacing (the monitor's own offset from the sink's clock is the same for all of them).
TEST(PulseAudioPlayback, EachStartAfterAStopIsHeardWhenAsked) {
    RecordedPlayer rig;
    ASSERT_TRUE(rig.start());
    // The click finder needs quiet before the first click.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<double> asked;
    for (int start = 0; start < 8; ++start) {
        rig.player->stop();
        asked.push_back(rig.output.hostTimeNow() + 0.1);
        rig.player->schedule(clickBuffer(), asked.back(), {});
        rig.player->play();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const auto heard = rig.clicksHeard();

    ASSERT_EQ(heard.size(), asked.size());
    const double firstOffMs = (heard[0] - asked[0]) * 1000;
    std::string all;
    for (size_t i = 0; i < heard.size(); ++i) {
        const double offMs = (heard[i] - asked[i]) * 1000;
        EXPECT_NEAR(offMs, firstOffMs, 5) << "click " << i;
        all += std::to_string(int(std::lround(offMs))) + " ";
    }
    std::printf("heard minus asked (ms): %s\n", all.c_str());
}

// A start asked for a time already gone (a device that took long to open): the sound keeps its place on
// its timeline rather than every later sample playing that much behind its picture. Here the first of
// twelve buffers is due 80 ms ago and the eleventh holds a click, due 80 ms from now.
TEST(PulseAudioPlayback, AStartWhoseTimeHasPassedKeepsTheSoundInItsPlace) {
    RecordedPlayer rig;
    ASSERT_TRUE(rig.start());
    rig.player->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double firstDue = rig.output.hostTimeNow() - 0.080;
    rig.player->schedule(std::vector<float>(2 * 1024, 0.f), firstDue, {});
    for (int block = 1; block < 12; ++block)
        rig.player->schedule(block == 10 ? clickBuffer() : std::vector<float>(2 * 1024, 0.f), std::nullopt, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto heard = rig.clicksHeard();

    ASSERT_EQ(heard.size(), 1u);
    // The monitor hears a frame when the sink renders it, some 10 ms before the sink's clock says.
    const double offMs = (heard[0] - (firstDue + 10 * 1024 / 48'000.0)) * 1000;
    std::printf("late start: click off by %.1f ms\n", offMs);
    EXPECT_GT(offMs, -30) << "the click came early";
    EXPECT_LT(offMs, 5) << "the click came late";
}

}  // namespace
}  // namespace velkora
