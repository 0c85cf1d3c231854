// Sound of single programs on a private PulseAudio server: two players of known process ID play tones of
// different loudness into the null sink; the lister names both, and the capture filtered to one of them
// hears only that one, everything again when the filter is lifted, and silence for an empty choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/pulse/PulseAudioApplications.h"
#include "platform/linux/pulse/PulseMonitorAudioCapture.h"
#include "support/ChildProcess.h"
#include "support/TestPulseServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

// Twenty seconds of a tone at `amplitude`, 48 kHz stereo float, for a player to read.
std::filesystem::path writeTone(const std::filesystem::path& folder, const std::string& name, float amplitude, double hz) {
    const auto path = folder / name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 48000 * 20; ++i) {
        const float sample = amplitude * float(std::sin(2 * M_PI * hz * double(i) / 48000));
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
        out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    return path;
}

std::unique_ptr<testing::ChildProcess> play(const std::filesystem::path& tone, const std::string& server) {
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/pacat", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                                 "--latency-msec=20", tone.string()},
        std::map<std::string, std::string>{{"PULSE_SERVER", server}}, false);
}

// The loudest sample of what the capture delivers from now on, over `span` after `settle`.
class LoudnessProbe {
public:
    void add(const CapturedAudio& block) {
        std::lock_guard guard(lock_);
        ++blocks_;
        if (!measuring_) return;
        const auto* samples = reinterpret_cast<const float*>(block.data.data());
        for (size_t i = 0; i < block.frameCount * size_t(block.channelCount); ++i)
            loudest_ = std::max(loudest_, std::fabs(samples[i]));
    }
    // The loudest sample over the next `span`; -1 when no block arrived meanwhile.
    float measure(std::chrono::milliseconds span = 300ms) {
        int before;
        {
            std::lock_guard guard(lock_);
            loudest_ = 0;
            measuring_ = true;
            before = blocks_;
        }
        std::this_thread::sleep_for(span);
        std::lock_guard guard(lock_);
        measuring_ = false;
        return blocks_ > before ? loudest_ : -1;
    }
    // Measures until a span's loudness is within [low, high] (a change takes a moment to be heard), at
    // most for 10 s; the last loudness measured.
    float settlesWithin(float low, float high) {
        float loudest = -1;
        for (int round = 0; round < 33; ++round) {
            loudest = measure();
            if (loudest >= low && loudest <= high) break;
        }
        return loudest;
    }

private:
    std::mutex lock_;
    float loudest_ = 0;
    bool measuring_ = false;
    int blocks_ = 0;
};

TEST(ProgramAudio, TheCaptureHearsOnlyTheChosenPrograms) {
    testing::TestPulseServer pulse;
    ASSERT_FALSE(pulse.server().empty());
    char pattern[] = "/tmp/velkora-tones-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::filesystem::path folder = pattern;
    auto quiet = play(writeTone(folder, "quiet.raw", 0.2f, 1000), pulse.server());
    auto loud = play(writeTone(folder, "loud.raw", 0.6f, 1500), pulse.server());
    ASSERT_GT(quiet->pid(), 0);
    ASSERT_GT(loud->pid(), 0);

    // The lister names both players once they play.
    PulseAudioApplications applications;
    std::vector<int32_t> listed;
    for (int round = 0; round < 100; ++round) {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<Result<std::vector<int32_t>>> answer;
        applications.listProcesses([&](Result<std::vector<int32_t>> processes) {
            std::lock_guard guard(lock);
            answer = std::move(processes);
            answered.notify_one();
        });
        std::unique_lock guard(lock);
        ASSERT_TRUE(answered.wait_for(guard, 10s, [&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->ok()) << answer->error().message;
        listed = **answer;
        if (std::count(listed.begin(), listed.end(), quiet->pid()) && std::count(listed.begin(), listed.end(), loud->pid()))
            break;
        guard.unlock();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(std::count(listed.begin(), listed.end(), quiet->pid()), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), loud->pid()), 1);

    // Filtered before it starts: only the quiet player.
    PulseMonitorAudioCapture capture;
    // Shared with the capture: `stop` does not wait, and a block already on its way may still reach it.
    auto probe = std::make_shared<LoudnessProbe>();
    auto setFilter = [&](AudioSourceFilter filter) {
        std::mutex lock;
        std::condition_variable applied;
        std::optional<std::optional<Error>> outcome;
        capture.setFilter(filter, [&](std::optional<Error> error) {
            std::lock_guard guard(lock);
            outcome = error;
            applied.notify_one();
        });
        std::unique_lock guard(lock);
        EXPECT_TRUE(applied.wait_for(guard, 5s, [&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome && *outcome) << (*outcome)->message;
    };
    setFilter(AudioSourceFilter::only({int32_t(quiet->pid())}));
    auto failure = std::make_shared<std::optional<std::string>>();
    auto failureLock = std::make_shared<std::mutex>();
    capture.start(48000, 2, [probe](CapturedAudio block) { probe->add(block); },
                  [failure, failureLock](Error error) {
                      std::lock_guard guard(*failureLock);
                      *failure = error.message;
                  });
    const auto failedWith = [&] {
        std::lock_guard guard(*failureLock);
        return failure->value_or("");
    };
    const float quietOnly = probe->settlesWithin(0.15f, 0.25f);
    EXPECT_GE(quietOnly, 0.15f);
    EXPECT_LE(quietOnly, 0.25f) << failedWith();

    setFilter(AudioSourceFilter::only({int32_t(loud->pid())}));
    const float loudOnly = probe->settlesWithin(0.55f, 0.65f);
    EXPECT_GE(loudOnly, 0.55f);
    EXPECT_LE(loudOnly, 0.65f);

    setFilter(AudioSourceFilter::everything());
    EXPECT_GT(probe->settlesWithin(0.7f, 0.85f), 0.7f) << "both players at once";

    setFilter(AudioSourceFilter::only({}));
    const float silence = probe->settlesWithin(0.0f, 0.0001f);
    EXPECT_GE(silence, 0.0f) << "blocks keep coming";
    EXPECT_LE(silence, 0.0001f);
    EXPECT_EQ(failedWith(), "") << "the capture ended";

    capture.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace velkora
