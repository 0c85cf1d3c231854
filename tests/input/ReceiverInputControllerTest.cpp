// The receiver's input controller against a recorded session: the messages each command becomes and the
// gates they pass, the request and grant round, and what a lost connection or a lost focus sends.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <nlohmann/json.hpp>

#include "input/ReceiverInputController.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

// Answers the controller from plain fields that a test changes in mid-run, and writes down what it
// is told to send. Input and control messages go into the same list, so a test also checks their
// order relative to each other.
class RecordedSession final : public ReceiverInputSession {
public:
    bool connected() const override { return isConnected; }
    int senderProtocolVersion() const override { return version; }
    bool displayRunning() const override { return running; }
    bool localInputSurfaceOpen() const override { return true; }
    // Records whatever the display's state or the version, so a pointer message absent from the
    // list was held back by the controller. The ordered JSON keeps its keys in the order they were
    // added, which lets tests compare whole strings.
    void sendInputMessage(nlohmann::ordered_json message) override { sent.push_back(message.dump()); }
    void sendControlMessage(nlohmann::ordered_json message) override { sent.push_back(message.dump()); }
    // Unlike the JSON messages, releases are gated here, by the display and the version. The text
    // holds the usage and the number of modifiers: "keyUp 4 1" is usage 4 with one modifier.
    void sendKeyRelease(int usage, const std::vector<std::string>& modifiers) override {
        if (running && version >= 4) sent.push_back("keyUp " + std::to_string(usage) + " " + std::to_string(modifiers.size()));
    }
    // Needs a newer sender than a key release does: at version 5 a release is recorded and a
    // modifier is not.
    void sendModifierKey(ControlModifier modifier, bool down) override {
        if (running && version >= 6) sent.push_back(std::string(down ? "modifierDown " : "modifierUp ") + std::string(rawValue(modifier)));
    }
    void sendNativeAppGesture(NativeAppGestureKind, NativeAppGesturePhase, double) override { sent.push_back("gesture"); }

    bool isConnected = true;
    // Separate from the version passed to connectionChanged; a test that wants both to agree has
    // to set both.
    int version = 21;
    bool running = true;
    std::vector<std::string> sent;
};

class ReceiverInputControllerTest : public ::testing::Test {
protected:
    // Connected, attached to a key window and granted control.
    void takeControl() {
        input.connectionChanged(true, session->version);
        input.attach(true);
        // Has to follow connectionChanged, because a grant does not outlive its connection.
        input.applyGrant(SessionInputWireState::allowed);
        session->sent.clear();
    }
    // A 400x200 view showing a 1920x960 picture: the view's point (x, y) with y counted from the top.
    static ViewPointerEvent at(double x, double yFromTop) { return {x, 200 - yFromTop, {400, 200}, {1920, 960}}; }

    std::shared_ptr<RecordedSession> session = std::make_shared<RecordedSession>();
    // Time stands still until a test advances it. Declared before input, which holds its address,
    // so it is also destroyed after it.
    testing::ManualScheduler timers;
    ReceiverInputController input{session, &timers};
};

TEST_F(ReceiverInputControllerTest, AskingForControlThenClickingAndTypingSendsTheSendersMessages) {
    input.connectionChanged(true, 21);
    input.attach(true);
    EXPECT_EQ(input.status(), ReceiverControlStatus::viewOnly);
    // Before the grant, the picture takes no clicks and the keys stay here.
    input.mouseDown(PointerButton::left, 1, at(100, 50));
    // False leaves the key to this computer; true means the controller took it, whether or not
    // anything was sent.
    EXPECT_FALSE(input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false));
    EXPECT_TRUE(session->sent.empty());

    // Only asks. Control starts with the grant applied below, not with the request.
    input.toggleControl();
    EXPECT_EQ(session->sent, std::vector<std::string>{R"({"type":"allowInputRequest","allowed":true})"});
    input.applyGrant(SessionInputWireState::allowed);
    EXPECT_EQ(input.status(), ReceiverControlStatus::controlling);
    ASSERT_TRUE(input.hint());
    session->sent.clear();

    // View and picture are both 2:1, so there are no bars to subtract: 100 / 400 and 50 / 200 both
    // give 0.25. The move goes out ahead of the press so that the press lands there.
    input.mouseDown(PointerButton::left, 1, at(100, 50));
    input.mouseUp(PointerButton::left, at(100, 50));
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false));
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::up, KEY_A, false, {}, false));
    EXPECT_EQ(session->sent, (std::vector<std::string>{
                                 R"({"type":"pointer","action":"move","x":0.25,"y":0.25})",
                                 R"({"type":"pointer","action":"down","button":"left","clickCount":1})",
                                 R"({"type":"pointer","action":"up","button":"left","clickCount":1})",
                                 R"({"type":"keyboard","action":"down","usage":4,"modifiers":[]})",
                                 "keyUp 4 0",
                             }));
    // The hint goes by itself.
    timers.advance(ReceiverInputController::kHintDuration);
    EXPECT_FALSE(input.hint());
}

// Control the sender gives back by itself on its next connection (a switch of mode or of route) says
// nothing over the picture; control the person asked for does.
TEST_F(ReceiverInputControllerTest, OnlyControlThePersonAskedForShowsItsHint) {
    input.connectionChanged(true, 21);
    input.attach(true);
    input.toggleControl();
    input.applyGrant(SessionInputWireState::allowed);
    EXPECT_TRUE(input.hint()) << "asked for, control is news";
    // Lets the first hint run out, so that a hint seen after the reconnection could come only from
    // the second grant.
    timers.advance(ReceiverInputController::kHintDuration);
    ASSERT_FALSE(input.hint());

    session->isConnected = false;
    input.connectionChanged(false, 1);
    session->isConnected = true;
    input.connectionChanged(true, 21);
    // The same grant as before, but with no toggleControl since the reconnection: control returns
    // and the hint stays away.
    input.applyGrant(SessionInputWireState::allowed);
    EXPECT_EQ(input.status(), ReceiverControlStatus::controlling);
    EXPECT_FALSE(input.hint()) << "control that came back said so over the picture";

    // Control is held here, so this toggle gives it back; the next one asks again.
    input.toggleControl();
    input.applyGrant(SessionInputWireState::off);
    input.toggleControl();
    // The intermediate state must not use up the memory that the person asked, or the grant after
    // it would show no hint.
    input.applyGrant(SessionInputWireState::requesting);
    input.applyGrant(SessionInputWireState::allowed);
    EXPECT_TRUE(input.hint()) << "asked for again, control is news again";
}

TEST_F(ReceiverInputControllerTest, APausedDisplayDropsInputButTheRequestAndTheCancelStillGo) {
    takeControl();
    session->running = false;
    input.mouseDown(PointerButton::left, 1, at(100, 50));
    input.scrollWheel(0, 1, false, at(100, 50));
    input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false);
    input.toggleControl();  // gives control back: releases what is held, then the withdrawal
    // The press, the wheel and the key left nothing. A key release would be stopped by the
    // session's own gate, so this list does not tell whether the controller tried one.
    EXPECT_EQ(session->sent, (std::vector<std::string>{R"({"type":"keyboard","action":"cancel"})",
                                                      R"({"type":"allowInputRequest","allowed":false})"}));
}

TEST_F(ReceiverInputControllerTest, AnOlderSenderGetsPointerAndKeysButNoModifiersOrCancel) {
    session->version = 5;
    input.connectionChanged(true, 5);
    EXPECT_EQ(input.status(), ReceiverControlStatus::unavailable) << "too old to grant control at all";
    // Version 8 is new enough to be granted control, which the rest of the test needs.
    session->version = 8;
    input.connectionChanged(true, 8);
    input.attach(true);
    input.applyGrant(SessionInputWireState::allowed);
    session->version = 5;  // what the gates read from here on
    session->sent.clear();
    // Shift on its own is withheld at version 5, yet the sender still learns of it from the
    // modifiers of the key press that follows.
    input.handleKey(LocalKeyEventKind::modifiersChanged, 0, false, {ControlModifier::shift}, false);
    input.handleKey(LocalKeyEventKind::down, KEY_A, false, {ControlModifier::shift}, false);
    // Losing the focus lets go of A. Its release passes at version 5, while Shift's release and
    // the final cancel do not.
    input.windowKeyChanged(false);
    EXPECT_EQ(session->sent, (std::vector<std::string>{R"({"type":"keyboard","action":"down","usage":4,"modifiers":["shift"]})",
                                                      "keyUp 4 1"}));
}

TEST_F(ReceiverInputControllerTest, LosingFocusReleasesWhatIsHeldAndLosingTheConnectionSendsNothing) {
    takeControl();
    input.mouseDown(PointerButton::left, 1, at(100, 50));
    input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false);
    // Drops the presses, leaving just what the lost focus sends: the button first, then the key,
    // then the cancel.
    session->sent.clear();
    input.windowKeyChanged(false);
    EXPECT_EQ(input.status(), ReceiverControlStatus::inactive);
    EXPECT_EQ(session->sent, (std::vector<std::string>{R"({"type":"pointer","action":"up","button":"left","clickCount":1})",
                                                      "keyUp 4 0", R"({"type":"keyboard","action":"cancel"})"}));
    input.windowKeyChanged(true);
    // Gives the lost connection a held key to find, so the empty list below is not for want of
    // something to release.
    input.handleKey(LocalKeyEventKind::down, KEY_B, false, {}, false);
    session->sent.clear();
    session->isConnected = false;
    input.connectionChanged(false, 1);
    EXPECT_EQ(input.status(), ReceiverControlStatus::unavailable);
    EXPECT_TRUE(session->sent.empty());
    EXPECT_FALSE(input.hint());
    // Back again: the grant is gone with the old connection.
    session->isConnected = true;
    input.connectionChanged(true, 21);
    // No new grant state was applied; the reconnection by itself leads back to viewing.
    EXPECT_EQ(input.status(), ReceiverControlStatus::viewOnly);
}

TEST_F(ReceiverInputControllerTest, AnInputResetForgetsHeldKeysWithoutAWord) {
    takeControl();
    input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false);
    input.forgetHeldInput();
    session->sent.clear();
    // The release is still taken, so it does not reach this computer as a stray key, but with its
    // press forgotten there is nothing to send.
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::up, KEY_A, false, {}, false));
    EXPECT_TRUE(session->sent.empty());
}

TEST_F(ReceiverInputControllerTest, ControlAltWOpensThePickerAndALocalOverlayKeepsTheKeys) {
    takeControl();
    int opened = 0;
    bool overlay = false;
    const std::set<ControlModifier> controlAlt{ControlModifier::control, ControlModifier::option};
    // Without a picker to open, the shortcut is an ordinary key for the sender.
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::down, KEY_W, false, controlAlt, false));
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::up, KEY_W, false, controlAlt, false));
    // With this set, the same keys that were just forwarded open the picker instead.
    input.onOpenWindowOverview = [&] { ++opened; };
    input.localOverlayActive = [&] { return overlay; };
    session->sent.clear();

    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::down, KEY_W, false, controlAlt, false));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(session->sent.empty()) << "the shortcut goes nowhere else";
    std::set<ControlModifier> more = controlAlt;
    more.insert(ControlModifier::shift);
    // The modifiers have to match exactly: Control and Alt with Shift added is not the shortcut.
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::down, KEY_W, false, more, false));
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::up, KEY_W, false, more, false));
    EXPECT_EQ(opened, 1) << "other modifiers make it an ordinary key";

    // The controller asks for this through the callback, so changing the variable is enough and no
    // call has to announce the overlay.
    overlay = true;
    session->sent.clear();
    EXPECT_FALSE(input.handleKey(LocalKeyEventKind::down, KEY_A, false, {}, false));
    EXPECT_FALSE(input.handleKey(LocalKeyEventKind::modifiersChanged, 0, false, {ControlModifier::shift}, false));
    EXPECT_TRUE(session->sent.empty()) << "the overlay keeps the keys on this computer";
    // The shortcut has to be tested before the overlay is, or this press would be handed back like
    // the A above.
    EXPECT_TRUE(input.handleKey(LocalKeyEventKind::down, KEY_W, false, controlAlt, false));
    EXPECT_EQ(opened, 2) << "the shortcut still works over the overlay";
}

// After Not Now the sender leaves requests unanswered for 30 s: one asked in that time is not sent, and the
// hint tells when the sender listens again; after it the request goes.
TEST_F(ReceiverInputControllerTest, ARequestSoonAfterADeclineSaysWhenToAskAgain) {
    input.connectionChanged(true, 21);
    input.attach(true);
    input.toggleControl();
    input.applyGrant(SessionInputWireState::requesting);
    // The 30 seconds count from here.
    input.applyGrant(SessionInputWireState::notAllowed);
    EXPECT_EQ(input.status(), ReceiverControlStatus::declined);
    EXPECT_EQ(input.hint(), std::optional<std::string>("The other computer didn't allow control."));
    session->sent.clear();

    struct Step {
        Duration after;  // since the previous step
        std::optional<std::string> hint;  // none: the request goes
    };
    // Time since the decline runs 0, 20.5, 29.5 and 30 s. The wait is rounded up, so 9.5 s left
    // reads as 10 and 0.5 s as "1 second"; rounding down would invite a request that is still too
    // early.
    const Step steps[] = {
        {std::chrono::seconds(0), "The other computer didn't allow control. You can ask again in 30 seconds."},
        {std::chrono::milliseconds(20500), "The other computer didn't allow control. You can ask again in 10 seconds."},
        {std::chrono::seconds(9), "The other computer didn't allow control. You can ask again in 1 second."},
        {std::chrono::milliseconds(500), std::nullopt},
    };
    for (const auto& step : steps) {
        timers.advance(step.after);
        // An early attempt does not restart the wait, or the last step, at 30 s, would be refused
        // too.
        input.toggleControl();
        if (step.hint) {
            EXPECT_EQ(input.hint(), step.hint);
            EXPECT_TRUE(session->sent.empty()) << *step.hint;
        } else {
            // Exactly one request: the three early attempts are not queued up and sent late.
            EXPECT_EQ(session->sent, std::vector<std::string>{R"({"type":"allowInputRequest","allowed":true})"});
        }
    }
}

}  // namespace
}  // namespace velkora
