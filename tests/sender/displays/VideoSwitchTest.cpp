// The video switch and the Extend-to-Mirror transition against a recording session host.
#include <gtest/gtest.h>

#include <algorithm>

#include "sender/media/VideoSwitch.h"

namespace velkora {
namespace {

// Runs VideoSwitch against a host that writes down each command it is given, so that a test can
// compare the order of the effects and not just the end state. The const queries answer from plain
// fields that a test sets beforehand. Turning video on or off, marking the lifecycle running and
// stopping the stream also change those fields, so the switch sees its own effects in later
// queries. The mirror choice calls its completion before it returns, which lets every test run
// straight through without a queue.
struct RecordingSwitchHost final : VideoSwitchHost {
    std::optional<int64_t> helloProtocolVersion() const override { return pv; }
    bool videoEnabled() const override { return enabled; }
    void setVideoEnabledState(bool value) override {
        enabled = value;
        calls.push_back(value ? "video on" : "video off");
    }
    void sendVideoState() override { calls.push_back("videoState"); }
    bool isStopped() const override { return stopped; }
    bool isAdmittedOnCurrentConnection() const override { return admitted; }
    CaptureLifecyclePhase lifecyclePhase() const override { return phase; }
    void markLifecycleRunning() override {
        phase = CaptureLifecyclePhase::running;
        calls.push_back("running");
    }
    // The flag becomes part of the recorded text, so a bump that fails to clear would not match
    // the "bump+clear" expected for video off.
    void bumpCaptureGeneration(bool clear) override { calls.push_back(clear ? "bump+clear" : "bump"); }
    void invalidateEncoder() override { calls.push_back("invalidate"); }
    void requestKeyframe() override { calls.push_back("keyframe"); }
    bool desiredAudioEnabled() const override { return audio; }
    bool captureActive() const override { return stream; }
    // Answers from the same field as captureActive(), so in this fake a live capture has a size
    // too.
    bool hasSizedLiveCapture() const override { return stream; }
    bool stopCaptureStream() override {
        calls.push_back("stop stream");
        // Tells whether there was a stream to stop and leaves none behind. The call is recorded
        // either way, which is why "off while recovering" lists a stop although it starts without
        // a stream.
        return std::exchange(stream, false);
    }
    void publishStatus(std::string text) override { calls.push_back("status: " + text); }
    Status rebuildEncoder() override {
        calls.push_back("encoder");
        // The attempt is recorded before it fails, so "encoder" stands ahead of the log line and
        // the recovery.
        if (encoderFails) return Unexpected<Error>{Error{"no encoder", 4}};
        return {};
    }
    void enterCaptureRecovery() override { calls.push_back("recovery"); }
    void restartVideoCapture() override { calls.push_back("restart capture"); }
    void releaseHeldInput() override { calls.push_back("release input"); }
    void leaveExtendForMirror() override { calls.push_back("mirror, display gone"); }
    void chooseMirrorDisplay(std::function<void(Status)> done) override {
        calls.push_back("choose mirror");
        if (mirrorFails) done(Unexpected<Error>{Error{"No display available to mirror — connect a display, or use Extend instead.", 1}});
        else done({});
    }
    void log(const std::string& line) override { calls.push_back("log: " + line); }

    // With 23 a request is carried out, with 8 it is only remembered.
    std::optional<int64_t> pv = 23;
    bool enabled = true;
    bool stopped = false;
    bool admitted = true;
    CaptureLifecyclePhase phase = CaptureLifecyclePhase::running;
    bool audio = false;
    bool stream = true;
    bool encoderFails = false;
    bool mirrorFails = false;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(VideoSwitchTest, AnOlderDeviceOnlyRecordsTheWish) {
    RecordingSwitchHost host;
    host.pv = 8;
    VideoSwitch videoSwitch(host, true);
    videoSwitch.request(false);
    EXPECT_FALSE(videoSwitch.desiredVideoEnabled());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.enabled);
}

TEST(VideoSwitchTest, OffAndOnByCaptureState) {
    const std::string off = "status: Video off — controls remain connected";
    struct Case {
        const char* name;
        bool enable;
        CaptureLifecyclePhase phase;
        // The rows give these by position: false, true, true, true in "on, encoder fails" means no
        // sound, a stream, a failing encoder and an admitted device.
        bool audio, stream, encoderFails, admitted;
        Calls calls;
    };
    // Off moves a recovering lifecycle to running but leaves a paused one paused, and it stops the
    // stream unless sound still needs it. On does no more than announce itself while paused.
    // Otherwise it rebuilds the encoder over a live capture, or restarts the capture if there is
    // none and the device is admitted.
    const Case cases[] = {
        {"off, sound keeps the capture", false, CaptureLifecyclePhase::running, true, true, false, true,
         {"video off", "videoState", "running", "bump+clear", "invalidate", "keyframe", off}},
        {"off, no sound", false, CaptureLifecyclePhase::running, false, true, false, true,
         {"video off", "videoState", "running", "bump+clear", "invalidate", "keyframe", "stop stream", off}},
        {"off while recovering", false, CaptureLifecyclePhase::recovering, false, false, false, true,
         {"video off", "videoState", "running", "bump+clear", "invalidate", "keyframe", "stop stream", off}},
        {"off while paused", false, CaptureLifecyclePhase::paused, false, false, false, true,
         {"video off", "videoState", "bump+clear", "invalidate", "keyframe", "stop stream", off}},
        {"on while paused", true, CaptureLifecyclePhase::paused, false, true, false, true,
         {"video on", "videoState", "keyframe"}},
        {"on with a live capture", true, CaptureLifecyclePhase::running, false, true, false, true,
         {"video on", "videoState", "keyframe", "encoder"}},
        {"on, encoder fails", true, CaptureLifecyclePhase::running, false, true, true, true,
         {"video on", "videoState", "keyframe", "encoder",
          "log: video resume encoder setup failed: no encoder — entering capture recovery", "recovery"}},
        {"on without a capture", true, CaptureLifecyclePhase::running, false, false, false, true,
         {"video on", "videoState", "keyframe", "restart capture"}},
        {"on without a capture, not admitted", true, CaptureLifecyclePhase::running, false, false, false, false,
         {"video on", "videoState", "keyframe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSwitchHost host;
        // Starts from the opposite state, so that the call is a real change. Setting the state it
        // already has would only repeat the message.
        host.enabled = !c.enable;
        host.phase = c.phase;
        host.audio = c.audio;
        host.stream = c.stream;
        host.encoderFails = c.encoderFails;
        host.admitted = c.admitted;
        VideoSwitch videoSwitch(host, true);
        videoSwitch.set(c.enable);
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(VideoSwitchTest, TurningOffTwiceOnlyRepeatsTheState) {
    RecordingSwitchHost host;
    VideoSwitch videoSwitch(host, true);
    videoSwitch.request(false);
    // Forgets the first switch, so that what remains comes from the repeat alone.
    host.calls.clear();
    videoSwitch.request(false);
    EXPECT_EQ(host.calls, Calls{"videoState"});
}

TEST(VideoSwitchTest, ExtendLeavesItsDisplayBeforeVideoGoesOff) {
    // The order and the end state must be the same whether or not a display to mirror is found.
    for (bool mirrorFails : {false, true}) {
        SCOPED_TRACE(mirrorFails ? "no display to mirror" : "mirror found");
        RecordingSwitchHost host;
        host.mirrorFails = mirrorFails;
        VideoSwitch videoSwitch(host, true);
        int completions = 0;
        videoSwitch.switchToMirrorForVideoOff([&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(videoSwitch.desiredVideoEnabled());
        EXPECT_FALSE(host.enabled);
        const auto at = [&](const std::string& call) {
            // The position of the first such call. One that was never made gives the size of the
            // list, so it cannot come before a call that was.
            return std::find(host.calls.begin(), host.calls.end(), call) - host.calls.begin();
        };
        // Held keys and buttons are let go while the Extend capture is still there.
        EXPECT_LT(at("release input"), at("stop stream"));
        // The Extend display is gone before a display to mirror is chosen, so the choice cannot
        // fall on it.
        EXPECT_LT(at("mirror, display gone"), at("choose mirror"));
        EXPECT_LT(at("choose mirror"), at("video off"));
        const std::string failure =
            "log: Extend to Mirror transition failed before Video Off: No display available to mirror — connect a "
            "display, or use Extend instead.";
        // Counted rather than searched for: the failure is logged exactly once, and not at all
        // when a display was found.
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), failure), mirrorFails ? 1 : 0);
    }
    // A session stopped meanwhile is not switched, but the completion still runs.
    RecordingSwitchHost host;
    host.stopped = true;
    VideoSwitch videoSwitch(host, true);
    int completions = 0;
    videoSwitch.switchToMirrorForVideoOff([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    // Only the completion runs, so a caller waiting for it is released while the stopped session
    // keeps its video state.
    EXPECT_TRUE(host.enabled);
}

}  // namespace
}  // namespace velkora
