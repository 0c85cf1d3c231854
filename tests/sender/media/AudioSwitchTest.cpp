/*
 * Drives the sender's audio switch against a fake capture stream whose answers the test gives by
 * hand. A request travels from the session's queue to the stream as a settings update, stays
 * pending until complete() answers it, and takes effect once the queue has been drained. Success
 * moves the session to a new audio generation and announces the new state; failure announces the
 * old one. Further tests cover audio as the sole reason to capture, receivers on an older
 * protocol, the ordering of overlapping updates and the resending of the audio configuration.
 */
#include <gtest/gtest.h>

#include "MediaFixture.h"

namespace velkora::testing {
namespace {

const std::string kAudioOn = R"({"type":"audioState","enabled":true})";
const std::string kAudioOff = R"({"type":"audioState","enabled":false})";

struct AudioSwitch : MediaFixture {
    std::shared_ptr<FakeCaptureStream> stream = std::make_shared<FakeCaptureStream>();

    // Puts a running capture in place without going through a real start: stream, video switch and
    // lifecycle phase are set in one queue task. The sent list is emptied last, so expectations
    // count just what the test itself provokes.
    std::shared_ptr<SenderSession> liveSender(bool audioOn, bool videoOn = true) {
        auto sender = makeStreamingSender();
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{60, audioOn}, 1920, 1080);
            s.setVideoEnabledState(videoOn);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        transport->sent.clear();
        return sender;
    }
    // The generation is pipeline state shared under a lock, so it is read with that lock held.
    uint64_t audioGeneration(SenderSession& s) {
        std::lock_guard guard(s.pipelineState().lock);
        return s.pipelineState().audioGeneration;
    }
};

TEST_F(AudioSwitch, AnAnsweredReconfigurationSwitchesAndAnnounces) {
    auto sender = liveSender(false);
    auto before = audioGeneration(*sender);
    // The request produces a stream update and nothing else: the old state stays in force and
    // unannounced while the answer is outstanding.
    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(true); });
    ASSERT_EQ(stream->updates.size(), 1u);
    EXPECT_TRUE(stream->updates[0].capturesAudio);
    EXPECT_FALSE(sender->audioEnabled()) << "the switch holds until the stream took it";
    EXPECT_TRUE(transport->sent.empty());

    stream->complete();
    // The session handles the answer on its queue, so the state is read after a drain.
    queue->drain();
    EXPECT_TRUE(sender->audioEnabled());
    // A switch that took effect begins a fresh run: the generation rises by one, packet numbering
    // is back at 0 and the configuration counts as unsent.
    EXPECT_EQ(audioGeneration(*sender), before + 1);
    EXPECT_EQ(sender->audioPacketSeq(), 0u);
    EXPECT_FALSE(sender->audioConfigSent());
    EXPECT_EQ(transport->payloads(), std::vector<std::string>{kAudioOn});

    // Asking for the state in force only announces it again.
    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(true); });
    EXPECT_EQ(stream->updates.size(), 1u);
    EXPECT_EQ(transport->payloads(), (std::vector<std::string>{kAudioOn, kAudioOn}));
}

TEST_F(AudioSwitch, AFailedReconfigurationKeepsAndAnnouncesThePreviousState) {
    auto sender = liveSender(false);
    auto before = audioGeneration(*sender);
    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(true); });
    ::testing::internal::CaptureStdout();
    // The refused update leaves the generation alone, so the current audio run goes on. The
    // receiver is still told audioState false, which answers the request that did not hold.
    stream->complete(Error{"stream refused the configuration", 0});
    queue->drain();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("audio reconfigure failed: stream refused the configuration"), std::string::npos) << out;
    EXPECT_FALSE(sender->audioEnabled());
    EXPECT_EQ(audioGeneration(*sender), before);
    EXPECT_EQ(transport->payloads(), std::vector<std::string>{kAudioOff});
}

TEST_F(AudioSwitch, WithVideoOffAudioAloneStartsAndStopsTheCapture) {
    // No stream yet: turning audio on plans a capture for it; turning it off before it runs undoes that.
    auto sender = makeStreamingSender();
    onQueue(*sender, [](SenderSession& s) {
        s.setVideoEnabledState(false);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        s.setAudioEnabled(true);
    });
    // With video off and no stream, audio is the one reason to capture, so the request moves the
    // phase from running to recovering and schedules a recovery.
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::recovering);
    EXPECT_TRUE(sender->captureRecoveryScheduled());
    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(false); });
    EXPECT_EQ(sender->readCaptureLifecycle().phase, CaptureLifecyclePhase::running);

    // A live stream that captures audio only stops once audio is switched off.
    auto live = liveSender(true, false);
    onQueue(*live, [](SenderSession& s) { s.setAudioEnabled(false); });
    // The stop waits for the stream's answer: stops is still 0 after the request and becomes 1
    // once the update has completed. The session then lets go of the stream and ends in the
    // stopped phase.
    EXPECT_EQ(stream->stops, 0);
    stream->complete();
    queue->drain();
    EXPECT_EQ(stream->stops, 1);
    EXPECT_FALSE(live->captureStream());
    EXPECT_EQ(live->readCaptureLifecycle().phase, CaptureLifecyclePhase::stopped);
}

TEST_F(AudioSwitch, OlderReceiversHearNothing) {
    // Protocol 11 replaces the fixture's default of 23. Neither the switch nor a direct
    // sendAudioState() may reach such a receiver.
    auto sender = makeStreamingSender({}, 11);
    onQueue(*sender, [](SenderSession& s) {
        s.setAudioEnabled(false);
        s.sendAudioState();
    });
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(AudioSwitch, CaptureUpdatesRunOneAfterTheOther) {
    auto sender = liveSender(false);
    onQueue(*sender, [&](SenderSession& s) {
        // Both requests are made in one queue task, so the second arrives while the first is
        // unanswered.
        s.setAudioEnabled(true);
        s.updateLiveCapture(stream, 30, [](std::optional<Error>) {});
    });
    EXPECT_EQ(stream->updates.size(), 1u) << "the second update waits for the first";
    stream->complete(Error{"busy", 0});
    queue->drain();
    ASSERT_EQ(stream->updates.size(), 2u);
    // A failed first update does not cancel the waiting one. It goes out at its own 30 fps with
    // audio true, although the capture began without audio and the first update was refused.
    EXPECT_EQ(stream->updates[1], (DisplayCaptureSettings{30, true}));

    ::testing::internal::CaptureStdout();
    // A stream other than the installed one is turned down: the call returns false and logs that
    // it skipped the update.
    onQueue(*sender, [](SenderSession& s) { EXPECT_FALSE(s.updateLiveCapture(std::make_shared<FakeCaptureStream>(), 30, {})); });
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("capture: no settings for the live stream, update skipped"),
              std::string::npos);
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

TEST_F(AudioSwitch, TheConfigurationGoesOutOncePerAudioRun) {
    auto sender = liveSender(false);
    AudioSampleBuffer silence;
    silence.format = {48'000, 2, AudioSampleFormat::float32Interleaved};
    silence.frameCount = 1024;
    // Frames times channels times bytes per float sample: 1024 * 2 * 4 = 8192 zero bytes. The
    // buffer is encoded before the configuration is first asked for.
    silence.data.assign(1024 * 2 * 4, 0);
    sender->audioCaptureEncoder().encode(silence);
    // The length is given explicitly because the bytes contain zeros; built from the pointer
    // alone, the string would end at the first one.
    const std::string config("\x01\x01\x00\x00\xBB\x80\x02\x00\x02\x11\x90", 11);

    onQueue(*sender, [](SenderSession& s) {
        s.sendAudioConfigIfNeeded();
        s.sendAudioConfigIfNeeded();
    });
    // Two requests in a row yield one message, since the first marks the configuration as sent.
    EXPECT_EQ(sentOn(TransportChannel::audio), std::vector<std::string>{config});

    onQueue(*sender, [](SenderSession& s) { s.setAudioEnabled(true); });
    stream->complete();
    queue->drain();
    onQueue(*sender, [](SenderSession& s) { s.sendAudioConfigIfNeeded(); });
    // The sent list was not cleared, so it holds the message of both runs. The format did not
    // change, hence equal bytes. The switch's own audioState message does not show up on this
    // channel.
    EXPECT_EQ(sentOn(TransportChannel::audio), (std::vector<std::string>{config, config}))
        << "a completed switch starts a new audio run";
}

}  // namespace
}  // namespace velkora::testing
