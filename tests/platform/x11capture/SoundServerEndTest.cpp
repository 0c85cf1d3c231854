// The capture of the default output follows its sound server: blocks arrive while the server runs, and
// when the server goes away under it the capture ends once, with the reason, and can be stopped and
// dropped afterwards without touching what the client library already let go.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <cstdlib>

#include "platform/linux/pulse/PulseMonitorAudioCapture.h"
#include "support/TestPulseServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

struct Outcomes {
    std::mutex lock;
    std::condition_variable changed;
    int blocks = 0;
    int failures = 0;
    std::optional<std::string> reason;

    template <class Ready>
    bool waitFor(Ready ready, std::chrono::seconds limit = 10s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, ready);
    }
};

TEST(SoundServerEnd, TheCaptureEndsOnceWithTheReasonWhenTheServerGoes) {
    testing::TestPulseServer pulse;
    ASSERT_FALSE(pulse.server().empty());
    auto seen = std::make_shared<Outcomes>();  // shared: `stop` does not wait for a block on its way
    auto capture = std::make_unique<PulseMonitorAudioCapture>();
    capture->start(48000, 2,
                   [seen](CapturedAudio) {
                       std::lock_guard guard(seen->lock);
                       ++seen->blocks;
                       seen->changed.notify_all();
                   },
                   [seen](Error error) {
                       std::lock_guard guard(seen->lock);
                       ++seen->failures;
                       seen->reason = error.message;
                       seen->changed.notify_all();
                   });
    // The null sink's monitor delivers silence in blocks while it is recorded.
    ASSERT_TRUE(seen->waitFor([&] { return seen->blocks >= 5; })) << "no sound blocks arrived";

    ASSERT_TRUE(pulse.end());
    ASSERT_TRUE(seen->waitFor([&] { return seen->failures > 0; })) << "the capture did not notice its server went";
    std::this_thread::sleep_for(200ms);  // a second report would come at once
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->failures, 1);
    EXPECT_EQ(seen->reason, "the sound server connection ended");
    capture->stop();
    capture.reset();
}

TEST(SoundServerEnd, ACaptureWithNoServerFailsWithTheReason) {
    // A server address where nothing listens.
    const char* previous = getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/velkora-no-server", 1);
    auto seen = std::make_shared<Outcomes>();
    {
        PulseMonitorAudioCapture capture;
        capture.start(48000, 2, [](CapturedAudio) {},
                      [seen](Error error) {
                          std::lock_guard guard(seen->lock);
                          ++seen->failures;
                          seen->reason = error.message;
                          seen->changed.notify_all();
                      });
        EXPECT_TRUE(seen->waitFor([&] { return seen->failures > 0; }));
        capture.stop();
    }
    if (saved.empty()) unsetenv("PULSE_SERVER");
    else setenv("PULSE_SERVER", saved.c_str(), 1);
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->failures, 1);
    EXPECT_EQ(seen->reason, "cannot reach the sound server");
}

}  // namespace
}  // namespace velkora
