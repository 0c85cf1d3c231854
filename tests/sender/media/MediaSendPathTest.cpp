/*
 * Checks what a session lets out to the receiver and how it counts sends in flight. A payload
 * passes through sendMedia, which weighs connection readiness, admission, screen privacy and the
 * lock-screen tag before it reaches the transport. Sends that go out are counted per kind until
 * their completion comes back, and an epoch separates the counts of one connection from those of
 * the next. The last test ties lock-screen liveness to the videoState message.
 */
#include <gtest/gtest.h>

#include "MediaFixture.h"

namespace velkora::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// An unlocked screen lets untagged media through. A locked one passes only video that is tagged
// for the lock screen, and only while the view is live; audio stays back even when tagged.
// Switched out or unknown blocks tagged video too.
TEST_F(MediaFixture, PrivacyDecidesWhatLeaves) {
    struct Case {
        const char* name;
        ScreenPrivacy privacy;
        bool viewLive;
        bool tagged;
        TransportChannel channel;
        bool sent;
    };
    const Case cases[] = {
        {"unlocked video", ScreenPrivacy::unlocked, false, false, TransportChannel::video, true},
        {"unlocked audio", ScreenPrivacy::unlocked, false, false, TransportChannel::audio, true},
        {"locked, live view, untagged video", ScreenPrivacy::locked, true, false, TransportChannel::video, false},
        {"locked, live view, tagged video", ScreenPrivacy::locked, true, true, TransportChannel::video, true},
        {"locked, live view, audio", ScreenPrivacy::locked, true, true, TransportChannel::audio, false},
        {"locked, no view, tagged video", ScreenPrivacy::locked, false, true, TransportChannel::video, false},
        {"switched out, tagged video", ScreenPrivacy::switchedOut, true, true, TransportChannel::video, false},
        {"unknown, tagged video", ScreenPrivacy::unknown, true, true, TransportChannel::video, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = makeStreamingSender();
        // Every case sets the same current view below, so this grant alone decides whether the
        // view is live.
        if (c.viewLive) onQueue(*sender, [](SenderSession& s) { grantDeviceInput(s); });
        // Drops whatever the grant sent, so the count below is about the media payload.
        transport->sent.clear();
        gate.set(c.privacy);
        onQueue(*sender, [&](SenderSession& s) {
            s.setLockScreenView({true, kGeneration, 1});
            s.sendMedia(Bytes{1, 2, 3}, c.channel, c.tagged);
        });
        ASSERT_EQ(transport->sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(transport->sent[0].channel, c.channel);
            EXPECT_EQ(transport->sent[0].payload, std::string("\x01\x02\x03", 3));
        }
    }
}

TEST_F(MediaFixture, NothingLeavesWithoutAReadyAdmittedConnection) {
    auto sender = makeStreamingSender();
    transport->ready = false;
    onQueue(*sender, [](SenderSession& s) { s.sendMedia(Bytes{1}, TransportChannel::video, false); });
    // The transport is ready again before the second attempt, so that send can be held back only
    // by the invitation's new answer.
    transport->ready = true;
    onQueue(*sender, [](SenderSession& s) {
        answerDeviceInvitation(s, "cancelled");
        s.sendMedia(Bytes{1}, TransportChannel::video, false);
    });
    EXPECT_TRUE(transport->sent.empty());
    // Blocked sends must leave no reservation behind; a leftover count would never be released, as
    // no completion will come for them.
    EXPECT_EQ(sender->pipelineState().pendingSends, 0);
}

// A controller that is ready but takes nothing.
class RefusingTransport final : public SenderTransportLink {
public:
    // Drops the completion without calling it, so the session cannot wait for one to release its
    // count. Being ready lets the send get this far.
    bool send(TransportChannel, std::string, SendCompletion) override { return false; }
    bool connectionReady() const override { return true; }
};

// Video and audio have separate counters. The fixture emptied the completion list, so indexes 0
// and 1 are the two video sends and 2 is the audio send.
TEST_F(MediaFixture, SendAccountingFollowsTheEpoch) {
    auto sender = makeStreamingSender();
    onQueue(*sender, [](SenderSession& s) {
        s.sendMedia(Bytes{1}, TransportChannel::video, false);
        s.sendMedia(Bytes{2}, TransportChannel::video, false);
        s.sendMedia(Bytes{3}, TransportChannel::audio, false);
    });
    auto& pipeline = sender->pipelineState();
    EXPECT_EQ(pipeline.pendingSends, 2);
    EXPECT_EQ(pipeline.pendingAudioSends, 1);
    transport->completions[0](std::nullopt);
    queue->drain();
    EXPECT_EQ(pipeline.pendingSends, 1);

    // A redial clears the counts and starts a new epoch; the old connection's completions count nothing.
    {
        // Imitates a redial by hand. Counts and epoch change together under the pipeline's lock,
        // so no reader sees cleared counts with the old epoch.
        std::lock_guard guard(pipeline.lock);
        pipeline.pendingSends = 0;
        pipeline.pendingAudioSends = 0;
        ++pipeline.sendEpoch;
    }
    onQueue(*sender, [](SenderSession& s) { s.sendMedia(Bytes{4}, TransportChannel::video, false); });
    // Both belong to the earlier epoch, one a success and one an error. If they counted, video
    // would fall from 1 to 0 and audio from 0 to -1.
    transport->completions[1](std::nullopt);
    transport->completions[2](Error{"connection reset", 104});
    queue->drain();
    EXPECT_EQ(pipeline.pendingSends, 1);
    EXPECT_EQ(pipeline.pendingAudioSends, 0);

    // A second session shares the fixture's queue, gate and defaults but has a transport that
    // refuses.
    auto refusing = std::make_shared<RefusingTransport>();
    SenderSessionEnvironment environment;
    environment.queue = queue;
    environment.transport = refusing;
    environment.privacyGate = &gate;
    environment.defaults = &defaults;
    SenderSettings otherSettings;
    // Has to come before create(), which takes both the settings and the environment by move.
    device.dialledBy(otherSettings, environment);
    auto other = SenderSession::create(std::move(otherSettings), std::move(environment));
    onQueue(*other, [this](SenderSession& s) {
        admitDevice(s, 1, deviceHello(23), device.id);
        s.sendMedia(Bytes{1}, TransportChannel::video, false);
    });
    EXPECT_EQ(other->pipelineState().pendingSends, 0) << "a refused send is reserved and released at once";
}

// The lock-screen session is live when three things hold together: the screen is locked, the view
// belongs to the current connection generation, and the device has its input grant. Each of the
// other cases breaks one of them.
TEST_F(MediaFixture, LockScreenLivenessAndVideoState) {
    struct Case {
        const char* name;
        ScreenPrivacy privacy;
        std::optional<uint64_t> viewGeneration;
        bool granted;
        bool live;
    };
    const Case cases[] = {
        {"locked, current view, granted", ScreenPrivacy::locked, kGeneration, true, true},
        {"a view of an older connection", ScreenPrivacy::locked, kGeneration - 1, true, false},
        {"no input grant", ScreenPrivacy::locked, kGeneration, false, false},
        {"switched out", ScreenPrivacy::switchedOut, kGeneration, true, false},
        {"unlocked", ScreenPrivacy::unlocked, kGeneration, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = makeStreamingSender();
        if (c.granted) onQueue(*sender, [](SenderSession& s) { grantDeviceInput(s); });
        transport->sent.clear();
        gate.set(c.privacy);
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(std::make_shared<FakeCaptureStream>(), {}, 1920, 1080);
            s.setLockScreenView({true, c.viewGeneration, 2});
            EXPECT_EQ(s.isLockScreenSessionLive(), c.live);
            s.sendVideoState();
        });
        // An unlocked screen has no live lock-screen session, yet its video is enabled. The state
        // message goes out in every case, even with video disabled, so the receiver learns that
        // nothing will come.
        bool enabled = c.privacy == ScreenPrivacy::unlocked || c.live;
        ASSERT_EQ(sentOn(TransportChannel::video).size(), 1u);
        EXPECT_EQ(sentOn(TransportChannel::video)[0], std::string(R"({"type":"videoState","enabled":)") +
                                                           (enabled ? "true" : "false") +
                                                           R"(,"width":1920,"height":1080})");
    }
    // Resets the gate so that privacy cannot be the cause of the silence below, whatever the
    // table's last case was.
    gate.set(ScreenPrivacy::unlocked);
    for (int64_t pv : {8, 1}) {
        auto sender = makeStreamingSender({}, pv);
        transport->sent.clear();
        onQueue(*sender, [](SenderSession& s) { s.sendVideoState(); });
        EXPECT_TRUE(transport->sent.empty()) << "pv " << pv;
    }
}

}  // namespace
}  // namespace velkora::testing
