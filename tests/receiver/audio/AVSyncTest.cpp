// Picture and sound of one stream kept together, measured end to end: a test sender streams H.264 and
// AAC from the sender's own encoders over pinned TLS on loopback, in real time, to a receiver session
// built as the program builds it and playing through a PulseAudio server of the test's own. Once a
// second a white picture and a click share a capture time; the white picture's arrival at the window
// and the click's place in the recording of the sink's monitor are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <thread>

#include "wire/AudioMediaFrame.h"
#include "platform/linux/pulse/PulseAudioOutput.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/media/EncodedStream.h"
#include "receiver/session/ReceiverHarness.h"
#include "receiver/session/SenderSide.h"
#include "sender/media/AudioCaptureEncoder.h"
#include "support/PrivatePulseServer.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 320, kHeight = 240, kFps = 30, kSeconds = 7;
constexpr double kRate = 48'000;
constexpr double kPi = 3.14159265358979323846;

double secondsOf(SteadyClock::time_point t) { return MonitorClock::secondsOf(t); }

// The window: the time each picture arrives and whether it is white.
class TimedPictures final : public VideoPictureSink {
public:
    void showPicture(DecodedPictureRef picture) override {
        const double at = secondsOf(SteadyClock::now());
        const bool white = picture->lumaAt(picture->width / 2, picture->height / 2) > 180;
        std::lock_guard guard(mutex_);
        shown_.push_back({at, white});
    }
    void removePicture() override {}
    // The arrival of every white picture that follows a dark one.
    std::vector<double> flashes() const {
        std::lock_guard guard(mutex_);
        std::vector<double> times;
        for (size_t i = 0; i < shown_.size(); ++i)
            if (shown_[i].second && (i == 0 || !shown_[i - 1].second)) times.push_back(shown_[i].first);
        return times;
    }
    size_t count() const {
        std::lock_guard guard(mutex_);
        return shown_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<double, bool>> shown_;
};

class TimedWindow final : public ReceiverVideoOutput {
public:
    std::shared_ptr<VideoPictureSink> pictureSink() override { return pictures; }
    void setStreamActivity(bool) override {}
    void setVideoSize(int, int) override {}
    void setCursor(double, double, bool) override {}
    void setCursorImage(const ReceiverCursorImage&) override {}
    void closeVideoWindow() override {}
    const std::shared_ptr<TimedPictures> pictures = std::make_shared<TimedPictures>();
};

// A white picture on each whole second of capture, black otherwise.
std::vector<EncodedAccessUnit> flashingVideo() {
    return encodeStream(StreamCodec::h264, kWidth, kHeight, kFps * kSeconds, [](int i) {
        const uint8_t level = (i > 0 && i % kFps == 0) ? 255 : 0;
        return paintedPicture(kWidth, kHeight, [level](int, int) { return std::array{level, level, level}; });
    });
}

// 1024 frames of stereo float audio starting at frame `first`: a 1 kHz burst of 10 ms on each whole second.
AudioSampleBuffer audioBlock(uint64_t first) {
    AudioSampleBuffer buffer;
    buffer.format = {kRate, 2, AudioSampleFormat::float32Interleaved};
    buffer.frameCount = 1024;
    buffer.presentationSeconds = double(first) / kRate;
    buffer.data.assign(1024 * 2 * 4, 0);
    auto* samples = reinterpret_cast<float*>(buffer.data.data());
    for (uint64_t i = 0; i < 1024; ++i) {
        const uint64_t n = first + i, intoSecond = n % uint64_t(kRate);
        if (n < uint64_t(kRate) || intoSecond >= uint64_t(0.01 * kRate)) continue;
        samples[2 * i] = samples[2 * i + 1] = float(0.8 * std::sin(2 * kPi * 1000 * double(intoSecond) / kRate));
    }
    return buffer;
}

struct AVSyncRig {
    ReceiverHarness h;
    PrivatePulseServer pulse{h.home / "pulse"};
    SenderSide sender;
    TimedWindow window;
    std::optional<PulseAudioOutput> audio;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("receiver.video");
    std::shared_ptr<ReceiverRoleSession> session;

    void start() {
        ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start";
        audio.emplace("velkora-test");
        ASSERT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
        auto services = h.services();
        services.queue = queue;
        ReceiverRoleSession::Media media;
        media.video = &window;
        media.audio = &*audio;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        media.audioQueue = std::make_shared<SerialQueue>("pcm-playback-engine");
        session = ReceiverRoleSession::start(h.settings(), services, media);
        ASSERT_TRUE(pump([&] { return session->receiver()->mediaListeners().tlsListening(); }));
        ASSERT_EQ(sender.dial(session->receiver()->mediaListeners().tlsPort(), keyOf(h.trust.identity())),
                  TlsConnection::State::ready);
        ASSERT_TRUE(pump([&] { return session->receiver()->published().connected; }));
        ASSERT_TRUE(admitAsTheOwnerAllows(
            *session->receiver(),
            [this](const nlohmann::json& message) {
                const std::string text = message.dump();
                ASSERT_TRUE(sender.sendFrame(std::vector<uint8_t>(text.begin(), text.end())));
            },
            [this](const std::function<bool()>& done) { return pump(done); }));
    }
    ~AVSyncRig() {
        if (sender.connection) sender.connection->cancel();
        if (!session) return;
        bool stopped = false;
        session->stop([&] { stopped = true; });
        pump([&] { return stopped; });
        queue->sync([] {});
    }
    // Runs the main actor (the presenter's commands) until `done` holds or 20 s went by.
    template <class Done>
    bool pump(Done done) {
        for (auto deadline = SteadyClock::now() + 20s; SteadyClock::now() < deadline;) {
            h.main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void send(const std::vector<uint8_t>& payload) {
        auto frame = makeLengthPrefixedFrame(payload);
        sender.connection->send(std::string(frame->begin(), frame->end()), {});
    }
    void send(const nlohmann::json& message) {
        const std::string text = message.dump();
        send(std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// Streams the flashing video and the clicking audio in real time; `halfway` runs once, 3.5 s in.
void streamInRealTime(AVSyncRig& rig, const std::vector<EncodedAccessUnit>& video, const std::function<void()>& halfway) {
    const double wall0 =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    AudioCaptureEncoder encoder(128'000, [wall0] { return wall0; });
    bool configured = false, switched = false;
    uint32_t sequence = 0;
    size_t nextVideo = 0;
    uint64_t nextAudioFrame = 0;
    const auto start = SteadyClock::now();
    while (nextVideo < video.size()) {
        const double elapsedMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        // Video goes out at its capture time, audio once a block of it is complete.
        while (nextVideo < video.size() && nextVideo * 1000.0 / kFps <= elapsedMs) {
            const auto cap = int64_t(std::llround(wall0 + nextVideo * 1000.0 / kFps));
            rig.send(videoPayload(video[nextVideo].annexB, cap, cap + 1));
            ++nextVideo;
        }
        while ((nextAudioFrame + 1024) * 1000.0 / kRate <= elapsedMs) {
            for (auto& packet : encoder.encode(audioBlock(nextAudioFrame))) {
                if (!configured) {
                    auto config = encoder.formatConfig();
                    rig.send(*encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie));
                    configured = true;
                }
                rig.send(*encodeAudioPacketFrame({++sequence, packet.capturedAtMs, packet.durationMs, packet.payload}));
            }
            nextAudioFrame += 1024;
        }
        if (!switched && elapsedMs >= 3500) {
            halfway();
            switched = true;
        }
        rig.h.main.drain();
        std::this_thread::sleep_for(1ms);
    }
}

TEST(AVSync, AClickIsHeardWithItsFlashAndAnAdjustmentOfPlus150MovesIt150msLater) {
    // Encoded before the session starts: a session silent for 5 s is dropped.
    const auto video = flashingVideo();
    ASSERT_EQ(video.size(), size_t(kFps * kSeconds));
    AVSyncRig rig;
    rig.start();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(rig.pulse.record()) << "parec recorded nothing";
    MonitorClock recording(rig.pulse.monitorFile());
    // The sender's clock is ours: a pong gives the receiver the offset that AAC waits for.
    const double now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    rig.send(nlohmann::json{{"type", "pong"}, {"t", now - 1}, {"mt", now}});

    streamInRealTime(rig, video, [&] { rig.h.defaults.setInteger("avSyncOffsetMs", 150); });
    rig.pump([&] { return rig.window.pictures->count() >= video.size(); });
    // The last click's sound is still on its way through the server.
    rig.pump([start = SteadyClock::now()] { return SteadyClock::now() - start > 500ms; });
    recording.stopWatching();
    const auto heard = rig.pulse.stopRecording();

    const auto flashes = rig.window.pictures->flashes();
    const auto clickFrames = clickStarts(heard);
    ASSERT_EQ(flashes.size(), size_t(kSeconds - 1)) << rig.window.pictures->count() << " pictures shown";
    ASSERT_EQ(clickFrames.size(), size_t(kSeconds - 1)) << heard.size() << " frames recorded";
    std::vector<double> lagMs;
    for (size_t i = 0; i < flashes.size(); ++i) lagMs.push_back((recording.playedAt(clickFrames[i]) - flashes[i]) * 1000);
    // Flashes 1 to 3 s play at adjustment 0; 4 to 6 s after the change at 3.5 s.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LE(lagMs[i], 125) << "click " << i + 1 << " lags its flash too much";
        EXPECT_GE(lagMs[i], -45) << "click " << i + 1 << " leads its flash too much";
    }
    const double before = (lagMs[0] + lagMs[1] + lagMs[2]) / 3, after = (lagMs[3] + lagMs[4] + lagMs[5]) / 3;
    EXPECT_NEAR(after - before, 150, 20);
    std::string all;
    for (double lag : lagMs) all += std::to_string(int(std::lround(lag))) + " ";
    RecordProperty("clickLagMs", all);
    std::printf("click minus flash (ms): %s\n", all.c_str());
}

}  // namespace
}  // namespace velkora::testing
