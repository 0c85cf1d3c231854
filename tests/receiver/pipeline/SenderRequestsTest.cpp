/*
 * Checks when the receiver's wishes become JSON messages to the sender and when they are held
 * back. A request passes the sender's protocol version first, then facts such as connection, video
 * and granted control. Display mode, frame rate and extend shape requests then stay pending,
 * blocking another of their kind, until the sender confirms or 15 s pass on the manual scheduler.
 * A timeout gives up the pending value and keeps the last confirmed one.
 */
#include <gtest/gtest.h>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/ReceiverSenderRequests.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Requests of a connected receiver whose sender speaks protocol 23; what is sent is kept as JSON text.
struct Requests {
    ManualScheduler main;
    // The requests object reads this one rather than a copy: tests lower the version after
    // construction and the next request obeys it. It is declared before requests because that
    // member's initializer uses it.
    ReceiverInputGates gates;
    std::vector<std::string> sent;
    std::vector<bool> audioWishes;
    ReceiverSenderRequests requests{gates, [this] {
                                        ReceiverSenderRequests::Effects effects;
                                        // ordered_json writes keys in the order they were
                                        // inserted, so the tests compare whole strings, key order
                                        // included.
                                        effects.send = [this](const nlohmann::ordered_json& m) { sent.push_back(m.dump()); };
                                        // Kept in the same list as the messages, so a test can see
                                        // that the keys are cancelled before the message goes out.
                                        effects.sendKeyboardCancel = [this] { sent.push_back("cancel keys"); };
                                        effects.after = [this](Duration delay, std::function<void()> work) {
                                            // Timeouts land on the manual scheduler and run when a
                                            // test advances main.
                                            main.schedule(delay, std::move(work));
                                        };
                                        effects.storeAudioPreference = [this](bool on) { audioWishes.push_back(on); };
                                        return effects;
                                    }()};

    Requests() {
        gates.senderProtocolVersion = 23;
        requests.facts().connected = true;
        requests.facts().phase = ReceiverSessionPhase::connected;
    }
    // Empties the list as it returns it, so each call shows what was sent since the one before.
    std::vector<std::string> take() { return std::exchange(sent, {}); }
};

// The versions lie on either side of each limit: a frame rate ceiling, for example, is refused at
// 13 and accepted at 15.
TEST(SenderRequests, EachRequestWaitsForTheProtocolVersionThatKnowsIt) {
    struct Case {
        int version;
        bool displayMode, mirrorDisplay, maxFPS, video;
    };
    for (const auto& c : {Case{6, false, false, false, false}, Case{9, true, false, false, true},
                          Case{13, true, true, false, true}, Case{15, true, true, true, true}}) {
        Requests r;
        r.gates.senderProtocolVersion = c.version;
        EXPECT_EQ(r.requests.requestDisplayMode(ReceiverDisplayMode::mirror), c.displayMode) << c.version;
        // Window mode needs the same version as a display mode. It is accepted although the Mirror
        // request just above is still pending.
        EXPECT_EQ(r.requests.requestWindowMode(), c.displayMode) << c.version;
        r.take();
        // No display is named, so the message goes out without a selectedUUID.
        r.requests.requestMirrorDisplay(std::nullopt);
        EXPECT_EQ(r.take(), c.mirrorDisplay ? std::vector<std::string>{R"({"type":"mirrorDisplayRequest"})"}
                                            : std::vector<std::string>{})
            << c.version;
        EXPECT_EQ(r.requests.requestMaxFPS(true, 30), c.maxFPS) << c.version;
        r.take();
        r.requests.sendVideoRequest(false, false, false);
        EXPECT_EQ(r.take().size(), c.video ? 1u : 0u) << c.version;
    }

    Requests offline;
    // Just the connection is taken away; the version stays at 23, so the silence below is not due
    // to the version check.
    offline.requests.facts().connected = false;
    offline.requests.setAudioPreferred(false);
    offline.requests.sendStreamingPriority("preferFPS");
    offline.requests.sendPromoteInteractiveWake();
    EXPECT_FALSE(offline.requests.requestDisplayMode(ReceiverDisplayMode::mirror));
    EXPECT_TRUE(offline.take().empty());
    EXPECT_EQ(offline.audioWishes, std::vector<bool>{false}) << "the wish is kept for the next session";
}

TEST(SenderRequests, ADisplayModeRequestStaysPendingUntilConfirmedOrFifteenSecondsPass) {
    Requests r;
    ASSERT_TRUE(r.requests.requestDisplayMode(ReceiverDisplayMode::extend));
    EXPECT_EQ(r.take(), (std::vector<std::string>{"cancel keys", R"({"type":"displayModeRequest","mode":"extend"})"}));
    EXPECT_FALSE(r.requests.requestDisplayMode(ReceiverDisplayMode::mirror)) << "one request at a time";
    EXPECT_TRUE(r.take().empty());

    LogCapture capture;
    // Nothing was ever confirmed in this session, which is why the log says that it keeps unknown.
    r.main.advance(15s);
    EXPECT_FALSE(r.requests.displayMode().pendingMode.has_value());
    EXPECT_NE(capture.take().find("display mode request timed out — keeping unknown"), std::string::npos);

    // Confirmed 14 s after the request: the timeout later finds nothing to do.
    ASSERT_TRUE(r.requests.requestDisplayMode(ReceiverDisplayMode::extend));
    r.main.advance(14s);
    r.requests.displayModeConfirmed(ReceiverDisplayMode::extend);
    EXPECT_EQ(r.requests.displayModeConfirmations(), 1);
    LogCapture quiet;
    // Reaches 15 s after the second request, when its timeout would fall due. The mode was
    // confirmed at 14 s, so nothing may be logged.
    r.main.advance(1s);
    EXPECT_EQ(quiet.take().find("timed out"), std::string::npos);
    r.requests.displayModeConfirmed(ReceiverDisplayMode::extend);
    EXPECT_EQ(r.requests.displayModeConfirmations(), 1) << "only a pending mode is confirmed";

    r.take();
    EXPECT_FALSE(r.requests.requestDisplayMode(ReceiverDisplayMode::extend)) << "already the sender's mode";
    // The confirmed mode is still Extend. In Window mode the same request is no repetition, as it
    // is the way back out.
    r.requests.facts().windowModeActive = true;
    EXPECT_TRUE(r.requests.requestDisplayMode(ReceiverDisplayMode::extend)) << "leaving Window mode";

    Requests videoOff;
    // Extend is refused while video is off, but Mirror can still be asked for.
    videoOff.requests.facts().videoEnabled = false;
    EXPECT_FALSE(videoOff.requests.requestDisplayMode(ReceiverDisplayMode::extend));
    EXPECT_TRUE(videoOff.requests.requestDisplayMode(ReceiverDisplayMode::mirror));
}

TEST(SenderRequests, AFrameRateCeilingIsAskedForOnlyWhenItDiffersAndIsForgottenAfterFifteenSeconds) {
    Requests r;
    MaxFPSStateUpdate state;
    state.preference = {true, 60};
    r.requests.maxFPSConfirmed(state);
    EXPECT_FALSE(r.requests.requestMaxFPS(true, 60));
    // Either part of the preference counts as a difference: here the rate stays 60 and just the
    // switch changes.
    ASSERT_TRUE(r.requests.requestMaxFPS(false, 60));
    EXPECT_EQ(r.take(), std::vector<std::string>{R"({"enabled":false,"maxFPS":60,"type":"maxFPSRequest"})"});
    EXPECT_FALSE(r.requests.requestMaxFPS(true, 30)) << "one request at a time";
    LogCapture capture;
    r.main.advance(15s);
    EXPECT_NE(capture.take().find("max FPS request timed out — keeping ReceiverMaxFPSPreference(enabled: true, maxFPS: 60)"),
              std::string::npos);
    // The timeout dropped the pending value without touching the confirmed one, and it freed the
    // way for the next request.
    EXPECT_EQ(r.requests.maxFPS().confirmed, (ReceiverMaxFPSPreference{true, 60}));
    EXPECT_TRUE(r.requests.requestMaxFPS(true, 30));
}

TEST(SenderRequests, AnExtendShapeIsAskedForFromProtocol14UntilConfirmedOrFifteenSecondsPass) {
    const ExtendDisplayShapePreference wide{ExtendDisplayShape::r16x9, false, ExtendDesktopSize::larger};
    Requests old;
    // One below the first version that knows the request.
    old.gates.senderProtocolVersion = 13;
    EXPECT_FALSE(old.requests.requestExtendShape(wide));
    EXPECT_TRUE(old.take().empty());

    Requests r;
    ASSERT_TRUE(r.requests.requestExtendShape(wide));
    EXPECT_EQ(r.take(), std::vector<std::string>{
                            R"({"shape":"16:9","useFullDisplay":false,"desktopSize":"larger","type":"extendShapeRequest"})"});
    EXPECT_FALSE(r.requests.requestExtendShape({})) << "one request at a time";
    // The sender settles it with another shape: the pending one is gone all the same.
    r.requests.extendShapeConfirmed({ExtendDisplayShape::r4x3, true, ExtendDesktopSize::standard}, true);
    EXPECT_FALSE(r.requests.extendShape().pending);
    // Follows the second argument of the confirmation above, which says whether the sender
    // reported a desktop size.
    EXPECT_TRUE(r.requests.senderReportsDesktopSize());
    LogCapture quiet;
    r.main.advance(15s);
    EXPECT_EQ(quiet.take().find("timed out"), std::string::npos);

    EXPECT_FALSE(r.requests.requestExtendShape({ExtendDisplayShape::r4x3, true, ExtendDesktopSize::standard}))
        << "already the sender's shape";
    ASSERT_TRUE(r.requests.requestExtendShape(wide));
    LogCapture capture;
    r.main.advance(15s);
    // The wide shape was never confirmed, so the 4:3 the sender settled on earlier remains.
    EXPECT_NE(capture.take().find("extend shape request timed out — keeping 4:3"), std::string::npos);
    EXPECT_FALSE(r.requests.extendShape().pending);
    EXPECT_EQ(r.requests.extendShape().confirmed->shape, ExtendDisplayShape::r4x3);

    // A reset forgets the confirmed shape and the desktop size report together, so the next
    // timeout has no shape left to name.
    r.requests.resetExtendShape();
    EXPECT_FALSE(r.requests.extendShape().confirmed);
    EXPECT_FALSE(r.requests.senderReportsDesktopSize());
    ASSERT_TRUE(r.requests.requestExtendShape(wide));
    LogCapture unknown;
    r.main.advance(15s);
    EXPECT_NE(unknown.take().find("extend shape request timed out — keeping unknown"), std::string::npos);
}

TEST(SenderRequests, OptionalFieldsGoOutOnlyWhenTheyMeanSomething) {
    Requests r;
    r.requests.requestMirrorDisplay(std::string("D-1"));
    EXPECT_TRUE(r.take().empty()) << "a display the sender did not list";
    // Once the sender has listed D-1, the request that was swallowed above goes out.
    r.requests.facts().mirrorDisplays = MirrorDisplayStateUpdate{std::nullopt, {MirrorDisplayEntry{"D-1", "Main"}}};
    r.requests.requestMirrorDisplay(std::string("D-1"));
    // The wish to preserve the capture mode is left out of this message, because the sender has
    // not yet shown that it supports it. The same call two lines on carries the field.
    r.requests.sendVideoRequest(false, true, false);
    r.requests.facts().senderPreservesCaptureMode = true;
    r.requests.sendVideoRequest(false, true, false);
    r.requests.sendVideoRequest(true, false, true);
    EXPECT_EQ(r.take(), (std::vector<std::string>{R"({"type":"mirrorDisplayRequest","selectedUUID":"D-1"})",
                                                  R"({"type":"videoRequest","enabled":false})",
                                                  R"({"type":"videoRequest","enabled":false,"preserveCaptureMode":true})",
                                                  R"({"type":"videoRequest","enabled":true,"resumeWindow":true})"}));
}

// The two messages need opposite things. The stage peek wants trackpad layout control, video off
// and an unlocked sender; the extended display wants input control and video on.
TEST(SenderRequests, WorkspaceMessagesThatNeedControlOrAPictureAreHeldBack) {
    Requests r;
    r.requests.facts().trackpadLayoutControlGranted = true;
    const nlohmann::ordered_json peek{{"type", "workspaceFocus"}, {"trackpadStagePeek", true}};
    const nlohmann::ordered_json extended{{"type", "workspaceExtendedDisplayRequest"}};
    EXPECT_FALSE(r.requests.sendWorkspaceMessage(peek)) << "video on";
    // This device's display needs control of the sender, not a trackpad layout this receiver has none of.
    EXPECT_FALSE(r.requests.sendWorkspaceMessage(extended)) << "no control";
    r.requests.facts().trackpadLayoutControlGranted = false;
    r.requests.facts().inputControlGranted = true;
    EXPECT_TRUE(r.requests.sendWorkspaceMessage(extended));
    r.requests.facts().trackpadLayoutControlGranted = true;
    r.requests.facts().videoEnabled = false;
    EXPECT_TRUE(r.requests.sendWorkspaceMessage(peek));
    EXPECT_FALSE(r.requests.sendWorkspaceMessage(extended)) << "video off";
    r.requests.facts().senderLocked = true;
    EXPECT_FALSE(r.requests.sendWorkspaceMessage(peek));
    // A focus message without the peek field is not bound by those conditions and goes out even to
    // a locked sender.
    EXPECT_TRUE(r.requests.sendWorkspaceMessage({{"type", "workspaceFocus"}}));
    // Exactly the three accepted messages were sent: the extended display, the peek and the plain
    // focus.
    EXPECT_EQ(r.take().size(), 3u);
}

}  // namespace
}  // namespace velkora::testing
