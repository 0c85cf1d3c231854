// What the sender's state messages do to a live session: the media resets on the receiver's queue, the
// lock tag on input, and what the settings and window are shown.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "ListeningReceiver.h"

namespace velkora::testing {
namespace {

// Records the resets the session asks of its media, in order.
class RecordingMediaSink final : public ReceiverMediaSink {
public:
    // The overrides with empty bodies leave no trace, so connections starting and ending add
    // nothing to the list; only the three resets do.
    void beginConnection(const std::shared_ptr<ReceiverSessionLink>&, int64_t, uint64_t, std::string) override {}
    void acceptMediaStreams(std::vector<QUICReceiverGroup::PendingMedia>, int64_t,
                            std::shared_ptr<QUICReceiverGroup>) override {}
    void endConnection(int64_t) override {}
    void resetVideoPresentation() override { calls.push_back("video"); }
    void applyStreamCodecChange() override { calls.push_back("codec"); }
    void resetAudioPlayback() override { calls.push_back("audio"); }
    // Handing the list over also empties it, so each call returns just the resets recorded since
    // the one before.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    std::vector<std::string> calls;  // receiver queue only
};

// The sink is declared before the receiver because the receiver is given its address. Members are
// destroyed in reverse order, so the receiver goes first and never holds a pointer to a dead sink.
struct Fixture {
    RecordingMediaSink media;
    ListeningReceiver r{0, &media};

    // Hands `messages` to the session as the sender sent them and runs both sides until they are applied.
    std::vector<std::string> send(std::initializer_list<const char*> messages) {
        // The messages are copied into strings that the posted task owns, then handled in order in
        // one task on the receiver's queue, where the sink's list is also written.
        r.h.queue->post([this, list = std::vector<std::string>(messages.begin(), messages.end())] {
            for (const auto& message : list) r.receiver->handleControlMessage(message);
        });
        // The condition is true from the start, so the call is made for the queued work it runs
        // and not for a wait. The resets are collected straight after it.
        r.h.runUntil([] { return true; });
        return media.take();
    }
};

// All the cases run against one live session, so each row starts from the state the rows above it
// left behind.
TEST(SenderStateEffects, EachStateMessageResetsOnlyTheMediaItChanges) {
    Fixture f;
    ASSERT_TRUE(f.r.startAndWaitForQUIC());
    ASSERT_TRUE(f.r.connectSender());
    // Throws away whatever connecting recorded, so the first case starts with an empty list.
    f.media.take();
    struct Case {
        const char* message;
        std::vector<std::string> resets;
    };
    // The order of the rows matters. For example, hevc after h264 gives a codec reset, but the
    // same hevc report again gives none, because the codec is already in use. Video differs:
    // reporting it off twice resets it both times, while reporting it on resets it only if it was
    // off.
    const std::vector<Case> cases = {
        {R"({"type":"videoState","enabled":true})", {}},  // was on and stays on
        {R"({"type":"videoState","enabled":false})", {"video"}},
        {R"({"type":"videoState","enabled":false})", {"video"}},
        {R"({"type":"videoState","enabled":true})", {"video"}},
        {R"({"type":"audioState","enabled":true})", {}},
        {R"({"type":"audioState","enabled":false})", {"audio"}},
        {R"({"type":"streamCodecState","codec":"h264"})", {}},  // the codec a connection starts with
        {R"({"type":"streamCodecState","codec":"hevc","reason":"capable"})", {"codec"}},
        {R"({"type":"streamCodecState","codec":"hevc"})", {}},
        {R"({"type":"displayState","state":"paused"})", {"audio"}},
        {R"({"type":"displayState","state":"running"})", {}},
        {R"({"type":"macDisplaySleep","asleep":true})", {"video"}},
        {R"({"type":"macDisplaySleep","asleep":false})", {}},
        {R"({"type":"macLockState","state":"locked","remoteUnlock":false})", {"video"}},
        // The lock screen is streamed through an active offer: the picture stays.
        {R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"active","lockScreenView":2})", {}},
        {R"({"type":"macLockState","state":"unlocked","remoteUnlock":true})", {}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the message printed tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(f.send({c.message}), c.resets) << c.message;
}

// Follows the lock tag through a whole session: set by a lock notice, carried on later input, then
// cleared when the user disconnects.
TEST(SenderStateEffects, TheLockTagChangesOnceReleasesHeldKeysAndIsClearedWithTheSession) {
    Fixture f;
    ASSERT_TRUE(f.r.startAndWaitForQUIC());
    ASSERT_TRUE(f.r.connectSender());
    f.send({R"({"type":"welcome","pv":21,"user":"ada"})"});
    // The welcome is answered with an audio request. Reading it here leaves the keyboard cancel as
    // the next frame for the check further down.
    EXPECT_EQ(f.r.readFrame(f.r.sender).value_or(nlohmann::json())["type"], "audioRequest");
    // Later checks count steps from this value, not from zero: locking makes it before + 1, and
    // after the disconnect it is before + 3.
    const int64_t before = f.r.receiver->published().senderState.controlResetGeneration;
    int boundaries = 0;
    f.r.receiver->senderObservers.onLockScreenInputBoundary = [&] { ++boundaries; };

    // Both notices are identical and go in one batch; the second must release no keys and count no
    // boundary of its own.
    f.send({R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"available"})",
            R"({"type":"macLockState","state":"locked","remoteUnlock":true,"lockScreen":"available"})"});
    auto cancel = f.r.readFrame(f.r.sender).value_or(nlohmann::json());
    EXPECT_EQ(cancel, nlohmann::json::parse(R"({"type":"keyboard","action":"cancel"})"))
        << "sent under the old tag, so without lockScreen";
    const auto& shown = f.r.receiver->published().senderState;
    ASSERT_TRUE(shown.lock);
    EXPECT_EQ(shown.lock->state, ScreenPrivacy::locked);
    EXPECT_EQ(shown.controlResetGeneration, before + 1) << "the same notice twice changes the tag once";
    EXPECT_EQ(boundaries, 1);
    // The input side keeps its own lock flag beside the published state, so both are checked here
    // and again after the disconnect.
    EXPECT_TRUE(f.r.receiver->input().gates().lockScreen.locked);

    // Input from now on is marked for the lock screen.
    f.r.receiver->input().sendKeyboardCancel();
    EXPECT_EQ(f.r.readFrame(f.r.sender).value_or(nlohmann::json())["lockScreen"], true);

    f.r.receiver->userDisconnect();
    ASSERT_TRUE(f.r.h.runUntil([&] { return !f.r.receiver->published().connected; }));
    const auto& after = f.r.receiver->published().senderState;
    EXPECT_FALSE(after.lock);
    EXPECT_FALSE(f.r.receiver->input().gates().lockScreen.locked);
    // One boundary for the lock and one for its clearing when the session ended.
    EXPECT_EQ(boundaries, 2);
    // Unlocking the tag and the session leaving its connected phase each count.
    EXPECT_EQ(after.controlResetGeneration, before + 3);
}

// Sends one batch of mixed reports and checks where each ends up: the published state, an observer
// callback or the stored defaults.
TEST(SenderStateEffects, ReportsReachThePublishedStateCallbacksAndTheRememberedUserName) {
    Fixture f;
    ASSERT_TRUE(f.r.startAndWaitForQUIC());
    ASSERT_TRUE(f.r.connectSender());
    std::vector<bool> displayStates;
    // These start empty, so finding a value later proves that the callback ran.
    std::optional<ReceiverUIPreferenceUpdate> preferences;
    std::optional<SmartTouchProbeResult> probe;
    f.r.receiver->senderObservers.onDisplayStateChange = [&](bool paused) { displayStates.push_back(paused); };
    f.r.receiver->senderObservers.onReceiverUIPreferences = [&](const ReceiverUIPreferenceUpdate& update) { preferences = update; };
    f.r.receiver->senderObservers.onSmartTouchProbeResult = [&](const SmartTouchProbeResult& result) { probe = result; };
    // The batch is handled in order, so where two messages report on the same thing the checks
    // below see the result of both.
    f.send({R"({"type":"welcome","pv":21,"user":"  Ada Lovelace ","features":["trackpadLayout"]})",
            R"({"type":"streamingProfileState","profile":"custom","mode":"custom","customFrameRate":"fps30"})",
            R"({"type":"streamingProfileState","profile":"performance"})",
            R"({"type":"videoState","enabled":true,"width":2560,"height":1600})",
            R"({"type":"lockScreenInputRefused","count":2,"clicks":1,"reason":"needsControl"})",
            R"({"type":"lockScreenInputRefused","count":2,"clicks":1,"reason":"needsControl"})",
            R"({"type":"macDisplaySleep","asleep":true})", R"({"type":"displayState","state":"paused"})",
            R"({"type":"displayState","state":"running"})", R"({"type":"receiverUI","hapticsEnabled":false})",
            R"({"type":"smartTouchProbeResult","id":9,"windowDrag":true})",
            R"({"type":"textCaret","s":5,"v":1,"x":0.5,"y":0.25,"w":0.001,"h":0.02})",
            R"({"type":"textCaret","s":5,"v":0})"});
    const auto& state = f.r.receiver->published().senderState;
    // The second profile report names performance and gives neither a mode nor a frame rate. The
    // mode is therefore cleared, while fps30 from the first report is kept.
    EXPECT_EQ(state.streamingProfile, "performance");
    EXPECT_EQ(state.customFrameRate, "fps30");
    EXPECT_FALSE(state.streamingMode);
    EXPECT_EQ(state.videoSize, (VideoPixelSize{2560, 1600}));
    ASSERT_TRUE(state.lockScreenInputRefusal);
    EXPECT_EQ(state.lockScreenInputRefusal->sequence, 2);
    // The display pausing and running again came after the sleep notice, and neither clears it.
    EXPECT_TRUE(state.displayAsleep);
    ASSERT_TRUE(state.textCaret) << "a caret report with a sequence already seen is stale";
    // The report with v 0 repeats sequence 5, so the rectangle from the first one still stands.
    EXPECT_EQ(*state.textCaret, (TextCaretRect{0.5, 0.25, 0.001, 0.02}));
    // The callback is told whether the display is paused: true for the paused report, then false
    // for running.
    EXPECT_EQ(displayStates, (std::vector<bool>{true, false}));
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->hapticsEnabled, false);
    ASSERT_TRUE(probe);
    EXPECT_EQ(*probe, (SmartTouchProbeResult{9, SmartTouchTarget::windowDrag}));
    // The name is kept in the defaults under the sender's peer ID, with the spaces around it
    // trimmed.
    auto names = f.r.h.defaults.value("pairedMacUserNames");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->value("sender-1", ""), "Ada Lovelace") << names->dump();

    // A sender too old for a video switch has its video on.
    f.send({R"({"type":"videoState","enabled":false})", R"({"type":"welcome","pv":8})"});
    EXPECT_TRUE(f.r.receiver->published().senderState.videoEnabled);
}

TEST(SenderStateEffects, AKeyReleaseAsksForExactModifiersOnlyWhileTheSendersWelcomeListsThem) {
    Fixture f;
    ASSERT_TRUE(f.r.startAndWaitForQUIC());
    ASSERT_TRUE(f.r.connectSender());
    // Other frames, such as an audio request, may come before the one wanted. At most five are
    // read, and a null JSON is returned if none of them is a keyboard frame or the connection
    // ends.
    auto nextKeyboard = [&]() -> nlohmann::json {
        for (int i = 0; i < 5; ++i) {
            auto frame = f.r.readFrame(f.r.sender);
            if (!frame) break;
            if (frame->value("type", "") == "keyboard") return *frame;
        }
        return {};
    };
    f.send({R"({"type":"welcome","pv":23,"features":["exactKeyModifiers","window"]})"});
    EXPECT_EQ(f.r.receiver->published().senderFeatures, (SenderWelcomeFeatures{true, false, true, false}));
    // This test sends no displayState message, so the gate is opened by hand before the key is
    // sent.
    f.r.receiver->input().gates().displayRunning = true;
    f.r.receiver->input().sendKeyboard(4, {"shift"}, true);
    auto exact = nextKeyboard();
    EXPECT_EQ(exact.value("exactModifiers", false), true) << exact.dump();

    // A later welcome replaces the feature list and does not add to it. Leaving out
    // exactKeyModifiers withdraws it: the third flag goes from true to false, and the same key is
    // sent without the field.
    f.send({R"({"type":"welcome","pv":23,"features":["window"]})"});
    f.r.receiver->input().sendKeyboard(4, {"shift"}, true);
    auto plain = nextKeyboard();
    EXPECT_EQ(plain.value("type", ""), "keyboard");
    EXPECT_FALSE(plain.contains("exactModifiers")) << plain.dump();
    EXPECT_EQ(f.r.receiver->published().senderFeatures, (SenderWelcomeFeatures{true, false, false, false}));
}

TEST(SenderStateEffects, WindowModeAndTheStatusLineFollowTheSenderAndEndWithTheSession) {
    Fixture f;
    ASSERT_TRUE(f.r.startAndWaitForQUIC());
    ASSERT_TRUE(f.r.connectSender());
    // The reference is kept for the whole test, so each check through it sees the state as it is
    // at that moment.
    const auto& published = f.r.receiver->published();
    ASSERT_TRUE(f.r.h.runUntil([&] { return published.session.phase == ReceiverSessionPhase::connected; }));
    EXPECT_EQ(f.r.receiver->sessionStatusTitle(), "Connected");

    f.send({R"({"type":"displayModeState","mode":"window"})"});
    EXPECT_TRUE(published.senderState.windowModeActive);
    f.send({R"({"type":"displayModeState","mode":"extend"})"});
    EXPECT_FALSE(published.senderState.windowModeActive) << "every report says whether Window mode runs";

    // The user waits for the sender's mirror display: the line says so until a mode is confirmed.
    f.send({R"({"type":"mirrorUnavailable"})"});
    f.r.receiver->waitForMirrorDisplay();
    // The wait was requested directly and not through send, so the queues are run here before the
    // title is read.
    f.r.h.runUntil([] { return true; });
    EXPECT_EQ(f.r.receiver->sessionStatusTitle(), "Waiting for the computer's display…");
    f.send({R"({"type":"displayModeState","mode":"window"})"});
    EXPECT_EQ(f.r.receiver->sessionStatusTitle(), "Waiting for the computer's display…")
        << "Window mode confirms no display mode";
    // Mirror is a display mode, so this report ends the wait that the window report left standing.
    f.send({R"({"type":"displayModeState","mode":"mirror"})"});
    EXPECT_EQ(f.r.receiver->sessionStatusTitle(), "Connected");

    // Window mode and the wait are both set again, so that the closing message has both to clear.
    f.send({R"({"type":"displayModeState","mode":"window"})"});
    f.r.receiver->waitForMirrorDisplay();
    f.send({R"({"type":"closing"})"});
    ASSERT_TRUE(f.r.h.runUntil([&] { return !published.connected; }));
    EXPECT_FALSE(published.senderState.windowModeActive);
    // The requests keep their own copy of the Window mode flag, so clearing the published one
    // would not be enough.
    EXPECT_FALSE(f.r.receiver->requests().facts().windowModeActive) << "the next session's requests start outside Window mode";
    EXPECT_NE(f.r.receiver->sessionStatusTitle(), "Waiting for the computer's display…");
}

}  // namespace
}  // namespace velkora::testing
