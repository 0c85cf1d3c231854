// The device's arrangement commands through the session's control dispatcher: the session's service,
// the owner's question on the main actor, the peer checks, the state messages on the control channel,
// the end of the session, and one request at a time across sessions.
#include <nlohmann/json.hpp>

#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "displays/arrangement/DisplayArrangementExclusivity.h"
#include "displays/arrangement/DisplayArrangementService.h"
#include "displays/virtual/DisplayPlacementMemory.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/session/LoginSessionConsole.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/control/SessionHarness.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeVirtualMonitors.h"
#include "support/TabletDisplayParameters.h"
#include "support/StandaloneSession.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

// Both constants are compared as whole payloads, so field order counts too, and they fit only
// tests that send request 7.
constexpr const char* kAwaiting = R"({"type":"displayArrangeState","req":7,"state":"awaitingMacConfirm"})";
constexpr const char* kApplied = R"({"type":"displayArrangeState","req":7,"state":"applied","revertIn":15})";

// Displays A (1, main) | B (2); sessions that may arrange them, admitted with input on connection 1.
struct ArrangementWiring : SessionHarness {
    // B touches A's right edge at 1920 and ends at 1920 + 1280 = 3200.
    ArrangementWiring() {
        displays->add(1, {0, 0, 1920, 1080}, true);
        displays->add(2, {1920, 0, 1280, 800});
        console = &onConsole;
        displayConfiguration = displays;
        // Every session of the fixture gets the same exclusivity object, which is how one
        // session's arrangement makes another session busy.
        arrangement = {&exclusivity, registry};
    }

    // An admitted session of device "device-1" whose owner answers through `questions` (none: no owner
    // callback is installed).
    std::shared_ptr<SenderSession> admitted(bool withOwner = true) {
        auto sender = makeSender();
        if (withOwner)
            sender->displayArrangement().onConfirm = [this](const DisplayArrangementConfirmationRequest& request,
                                                            DisplayArrangementConfirming::Completion done) {
                // The two lists grow together, but answer() removes only the completion, so
                // `questions` keeps the history of what was asked.
                questions.push_back(request);
                answers.push_back(std::move(done));
            };
        sender->displayArrangement().onDismiss = [this](uint64_t token) { dismissed.push_back(token); };
        onQueue(*sender, [](SenderSession& s) { admitWithInput(s); });
        // Admission sends messages of its own. Clearing them leaves only what follows, but it also
        // drops what earlier sessions sent on the same link.
        link->sent.clear();
        return sender;
    }

    // "displayArrangeRequest" number `req` that moves `display` to `to`, based on the displays as they are.
    std::string request(int req, DisplayID display = 2, DisplayPoint to = {-1280, 0}) {
        // The snapshot is taken at the call: a request built before a move carries the old
        // positions. `base` lists all active displays, while `origins` names just the one to move.
        // With the defaults B goes to x = -1280 and, being 1280 wide, ends at A's left edge, 0.
        json base = json::array();
        for (DisplayID id : displays->activeDisplays()) {
            const DisplayRect b = displays->facts(id).bounds;
            base.push_back(json{{"id", id}, {"x", b.x}, {"y", b.y}, {"w", b.width}, {"h", b.height}});
        }
        return json{{"type", "displayArrangeRequest"},
                    {"req", req},
                    {"origins", json::array({json{{"id", display}, {"x", to.x}, {"y", to.y}}})},
                    {"base", base}}
            .dump();
    }
    std::string leftRequest(int req) { return request(req); }

    // The command is handled on the session's queue, the owner's question runs on the main actor,
    // and the queue is drained again for what the main actor handed back. Without the last step a
    // reply made there, such as a denial when there is no owner, could still be waiting.
    void deliver(SenderSession& sender, const std::string& payload) {
        onQueue(sender, [payload](SenderSession& s) { s.handleControlMessage(payload); });
        mainActor.drain();
        queue->drain();
    }
    // Answers the newest open question. There must be one, since back() on an empty vector is
    // undefined. The completion is taken out of the list before it runs, so it is called once.
    void answer(DisplayArrangementDecision decision) {
        auto done = std::move(answers.back());
        answers.pop_back();
        done(decision);
        queue->drain();
    }
    // The arrangement messages sent, in order.
    std::vector<std::string> stateMessages() const {
        // Matches the quoted type name in the raw text, which keeps other traffic on the link out
        // of the result and leaves the payloads unchanged for exact comparison.
        std::vector<std::string> out;
        for (const auto& payload : sentPayloads())
            if (payload.find("\"displayArrangeState\"") != std::string::npos) out.push_back(payload);
        return out;
    }
    DisplayPoint originOfB() { return displays->facts(2).bounds.origin(); }

    // The harness holds this object and `exclusivity` by address, so both must outlive the
    // sessions that use them. Test bodies keep their sessions in locals, which are destroyed
    // before the fixture.
    LoginSessionConsole onConsole{true};
    std::shared_ptr<FakeDisplayConfiguration> displays = std::make_shared<FakeDisplayConfiguration>();
    std::shared_ptr<VirtualDisplayRegistry> registry = std::make_shared<VirtualDisplayRegistry>();
    DisplayArrangementExclusivity exclusivity;
    std::vector<DisplayArrangementConfirmationRequest> questions;
    std::vector<DisplayArrangementConfirming::Completion> answers;
    std::vector<uint64_t> dismissed;
};

// The applied state carries a revertIn, so the new layout is on trial until the device sends its
// keep command. Keeping it changes the reported state but not B's position.
TEST_F(ArrangementWiring, RequestAskedAllowedAppliedAndKept) {
    auto sender = admitted();
    deliver(*sender, leftRequest(7));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].deviceName, "Tablet");
    ASSERT_EQ(questions[0].changes.size(), 1u);
    EXPECT_EQ(questions[0].changes[0].after, (DisplayPoint{-1280, 0}));
    EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0})) << "nothing moves before the owner answers";

    answer(DisplayArrangementDecision::allow);
    EXPECT_EQ(originOfB(), (DisplayPoint{-1280, 0}));
    deliver(*sender, R"({"type":"displayArrangeKeep","req":7})");
    EXPECT_EQ(stateMessages(), (std::vector<std::string>{kAwaiting, kApplied,
                                                         R"({"type":"displayArrangeState","req":7,"state":"kept"})"}));
    EXPECT_EQ(originOfB(), (DisplayPoint{-1280, 0}));
}

// The awaiting message comes first in each case, even when there is no owner to ask; the denial
// with its reason follows it.
TEST_F(ArrangementWiring, OwnerAnswersOtherThanAllow) {
    struct Case {
        const char* name;
        bool withOwner;
        std::optional<DisplayArrangementDecision> decision;
        const char* reason;
    };
    const Case cases[] = {
        {"no owner to ask", false, std::nullopt, "unavailable"},
        {"owner declines", true, DisplayArrangementDecision::deny, "declined"},
        {"another question on screen", true, DisplayArrangementDecision::busy, "busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link->sent.clear();
        auto sender = admitted(c.withOwner);
        deliver(*sender, leftRequest(7));
        // Without an owner no completion was stored, so there is nothing to answer.
        if (c.decision) answer(*c.decision);
        const std::string denied =
            std::string(R"({"type":"displayArrangeState","req":7,"state":"denied","reason":")") + c.reason + "\"}";
        EXPECT_EQ(stateMessages(), (std::vector<std::string>{kAwaiting, denied}));
        EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0}));
        // The cases share one right to arrange, so each ends its session before the next begins.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

TEST_F(ArrangementWiring, AQuestionOfASessionGoneMeanwhileIsAnsweredUnavailableAtOnce) {
    auto sender = admitted();
    // Uses onQueue rather than deliver(), which would drain the main actor and put the question
    // before the session is gone.
    onQueue(*sender, [this](SenderSession& s) { s.handleControlMessage(leftRequest(7)); });
    // This reference lets the test look at the service after the session has been released.
    auto service = sender->displayArrangement().service();
    ASSERT_TRUE(service);
    ASSERT_EQ(service->phase(), DisplayArrangementService::Phase::confirming);
    // Released between the two steps: the service is already confirming, but the question still
    // waits on the main actor.
    sender.reset();
    mainActor.drain();
    queue->drain();
    EXPECT_TRUE(questions.empty()) << "nobody is asked for a session that is gone";
    EXPECT_EQ(service->phase(), DisplayArrangementService::Phase::idle);
    // Any address will do as the taker's identity here; the list's own is used because no session
    // can have it.
    EXPECT_TRUE(exclusivity.take(&questions)) << "the right to arrange is free again";
    EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0}));
}

TEST_F(ArrangementWiring, AlwaysAllowedForTheKeyPinnedNow) {
    // The owner always allows this device for the key it is pinned by: no question, applied at once.
    setArrangementAlwaysAllowed(std::string("pinned-key"), "device-1", defaults);
    auto sender = admitted();
    deliver(*sender, leftRequest(7));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(stateMessages(), (std::vector<std::string>{kApplied}));
    // Ending the session puts B back and frees the right to arrange; otherwise the next session's
    // request would be refused as busy.
    onQueue(*sender, [](SenderSession& s) { s.stop(); });

    // An entry for another key (an earlier pairing) does not count: the owner is asked.
    setArrangementAlwaysAllowed(std::string("old-key"), "device-1", defaults);
    link->sent.clear();
    auto again = admitted();
    deliver(*again, leftRequest(7));
    // The first half asked nothing, so this one question belongs to the second session.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(stateMessages(), (std::vector<std::string>{kAwaiting}));
}

// An arrangement applied through the standing permission loses its ground when that permission
// goes. One the owner allowed by hand does not depend on it and stays applied.
TEST_F(ArrangementWiring, TurningAlwaysAllowOffRevertsOnlyWhatItLetThrough) {
    struct Case {
        const char* name;
        bool alwaysAllowed;  // applied at once; otherwise the owner was asked and allowed it
        const char* last;
    };
    const Case cases[] = {
        {"applied without asking", true, R"({"type":"displayArrangeState","req":7,"state":"reverted","reason":"control"})"},
        {"allowed by the owner", false, kApplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is removed again further down, so the second case starts without it and the
        // owner is asked.
        if (c.alwaysAllowed) setArrangementAlwaysAllowed(std::string("pinned-key"), "device-1", defaults);
        auto sender = admitted();
        deliver(*sender, leftRequest(7));
        if (!c.alwaysAllowed) answer(DisplayArrangementDecision::allow);
        ASSERT_EQ(originOfB(), (DisplayPoint{-1280, 0}));

        // The owner turns the switch off: the device's sessions check their arrangements again.
        setArrangementAlwaysAllowed(std::nullopt, "device-1", defaults);
        // The re-check is requested explicitly, on the session's queue, after the stored entry is
        // gone.
        onQueue(*sender, [](SenderSession& s) { s.displayArrangement().recheckControl(); });
        // In the second case no further message may follow, so the last one is still the applied
        // state.
        EXPECT_EQ(stateMessages().back(), c.last);
        EXPECT_EQ(originOfB(), c.alwaysAllowed ? (DisplayPoint{1920, 0}) : (DisplayPoint{-1280, 0}));
        // Stopping reverts the arrangement that is still on trial, which gives the next case B at
        // 1920 again.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
        link->sent.clear();
    }
}

// The pin is compared when the owner answers, not just when the request arrives. An allow for a
// peer whose key changed in between therefore ends as a denial, and B never moves.
TEST_F(ArrangementWiring, PeerWhosePinChangedIsRefusedAtTheAnswer) {
    auto sender = admitted();
    deliver(*sender, leftRequest(7));
    pins["device-1"] = "another-key";  // the device was paired again meanwhile
    answer(DisplayArrangementDecision::allow);
    EXPECT_EQ(stateMessages().back(), R"({"type":"displayArrangeState","req":7,"state":"denied","reason":"control"})");
    EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0}));
}

// The arrangement was already applied, so losing control is reported as reverted, not denied, and
// B returns from -1280 to 1920.
TEST_F(ArrangementWiring, InputWithdrawnRevertsAnAppliedArrangement) {
    auto sender = admitted();
    deliver(*sender, leftRequest(7));
    answer(DisplayArrangementDecision::allow);
    // Telling the device its input state re-checks the arrangement's standing.
    onQueue(*sender, [](SenderSession& s) { s.revokeInputGrant(std::nullopt); });
    EXPECT_EQ(stateMessages().back(), R"({"type":"displayArrangeState","req":7,"state":"reverted","reason":"control"})");
    EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0}));
}

// The same pause has two outcomes: an open question is denied and dismissed from the screen, while
// an applied trial is reverted and has no question left to dismiss.
TEST_F(ArrangementWiring, ACaptureThatPausesEndsTheQuestionAndRevertsTheTrial) {
    struct Case {
        const char* name;
        bool allowed;  // the owner allowed it before the pause; otherwise the question is still open
        const char* last;
    };
    const Case cases[] = {
        {"waiting for the owner", false, R"({"type":"displayArrangeState","req":7,"state":"denied","reason":"control"})"},
        {"applied on trial", true, R"({"type":"displayArrangeState","req":7,"state":"reverted","reason":"control"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its completion uncalled in `answers`. Emptying the lists discards
        // it and makes the counts apply to one case.
        questions.clear();
        answers.clear();
        dismissed.clear();
        auto sender = admitted();
        deliver(*sender, leftRequest(7));
        if (c.allowed) answer(DisplayArrangementDecision::allow);
        onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); });
        // Dismissals are counted only after the main actor has run.
        mainActor.drain();
        EXPECT_EQ(stateMessages().back(), c.last);
        EXPECT_EQ(dismissed.size(), c.allowed ? 0u : 1u);
        EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0}));
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
        link->sent.clear();
    }
}

// These commands are dropped silently: no state message, no question, and not even a service
// created for the session.
TEST_F(ArrangementWiring, CommandsThatDoNotReachTheService) {
    struct Case {
        const char* name;
        std::function<void(SenderSession&)> setUp;
        std::string payload;
    };
    // Built once for all cases, which works because none of them moves a display.
    const std::string left = leftRequest(7);
    const Case cases[] = {
        {"keep before any request", [](SenderSession&) {}, R"({"type":"displayArrangeKeep","req":7})"},
        {"request of a session that is not admitted", [](SenderSession& s) { answerDeviceInvitation(s, "cancelled"); },
         left},
        {"request of a device without workspaces",
         [](SenderSession& s) { admitDevice(s, 1, deviceHello(23, {{"ws", 0}})); },  // it says hello again
         left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = admitted();
        // Runs after admission, so it changes the standing of a session that could have arranged
        // displays a moment before. The messages it causes are cleared before the command is
        // delivered.
        onQueue(*sender, c.setUp);
        link->sent.clear();
        deliver(*sender, c.payload);
        EXPECT_TRUE(stateMessages().empty());
        EXPECT_TRUE(questions.empty());
        EXPECT_FALSE(sender->displayArrangement().exists());
    }
}

// Two sessions are alive at once and share the link, the displays and the right to arrange. The
// request numbers 7, 8 and 9 tell their messages apart.
TEST_F(ArrangementWiring, SessionEndRestoresAndFreesTheRightToArrange) {
    auto phone = admitted();
    deliver(*phone, leftRequest(7));
    answer(DisplayArrangementDecision::allow);
    ASSERT_EQ(originOfB(), (DisplayPoint{-1280, 0}));

    // A second device meanwhile is busy.
    auto tablet = admitted();
    deliver(*tablet, leftRequest(8));
    // The denial comes without any owner's answer, because the first session still holds the right
    // with its arrangement on trial.
    EXPECT_EQ(stateMessages().back(), R"({"type":"displayArrangeState","req":8,"state":"denied","reason":"busy"})");

    // Cleared so that the check for silence covers only what stopping the first session might
    // send.
    link->sent.clear();
    onQueue(*phone, [](SenderSession& s) { s.stop(); });
    EXPECT_EQ(originOfB(), (DisplayPoint{1920, 0})) << "displays go back when the session ends";
    EXPECT_TRUE(stateMessages().empty()) << "nothing is sent for an ended session";

    // The request is built anew, so its base shows B back at 1920. That it now reaches the
    // awaiting state shows that the right has passed on.
    deliver(*tablet, leftRequest(9));
    EXPECT_EQ(stateMessages().back(), R"({"type":"displayArrangeState","req":9,"state":"awaitingMacConfirm"})");
}

// The check passes only if the pinned key equals the session's key, input is live and, where
// required, an always-allow entry exists for that key.
TEST_F(ArrangementWiring, PeerCheck) {
    struct Case {
        const char* name;
        std::optional<std::string> trustPin;  // what the trust store pins for the device now
        std::optional<std::string> sessionKey;
        bool needsAlwaysAllow;
        bool alwaysAllowEntry;
        bool inputLive;
        bool expected;
    };
    // Two absent keys count as equal, but a missing pin against "pinned-key" does not. In the
    // sixth case the keys match and input is live, yet the result is false because the required
    // entry is missing.
    const Case cases[] = {
        {"same key", "pinned-key", "pinned-key", false, false, true, true},
        {"paired again with another key", "other-key", "pinned-key", false, false, true, false},
        {"no longer paired", std::nullopt, "pinned-key", false, false, true, false},
        {"no key on either side", std::nullopt, std::nullopt, false, false, true, true},
        {"always allow required and held", "pinned-key", "pinned-key", true, true, true, true},
        {"always allow required, owner now asks every time", "pinned-key", "pinned-key", true, false, true, false},
        {"window control lost", "pinned-key", "pinned-key", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored entries outlast a case, so an entry from the one before would otherwise
        // satisfy this one.
        defaults.remove("displayArrangementAlwaysAllow.v1");
        if (c.alwaysAllowEntry) setArrangementAlwaysAllowed(c.sessionKey, "device-1", defaults);
        auto sender = admitted();
        // The pin is changed only after admission, so each case begins with an admitted session
        // and tests the later check alone.
        pins.erase("device-1");
        if (c.trustPin) pins["device-1"] = *c.trustPin;
        if (!c.inputLive) onQueue(*sender, [](SenderSession& s) { s.revokeInputGrant(std::nullopt); });
        // The first argument is the connection generation on which the session was admitted.
        EXPECT_EQ(sender->displayArrangement().verifyPeer(1, "device-1", c.sessionKey, c.needsAlwaysAllow), c.expected);
    }
}

TEST_F(ArrangementWiring, RevertRemembersWhereTheExtendDisplayStands) {
    // Declared before the session and the display, so it is destroyed after both; the display is
    // created with its address.
    FakeVirtualMonitors monitors{displays.get()};
    monitors.nextX = 3200;  // right of B
    auto sender = admitted();
    auto display = VirtualDisplay::create(tabletDisplayParameters(1024, 768, 1024), sender.get(),
                                          {&monitors, displays.get(), registry.get(), nullptr, {}});
    ASSERT_TRUE(display);
    const DisplayID own = display->displayID();
    // Taken before the move; both the restored position and the remembered one are compared with
    // it.
    const DisplayRect placed = displays->facts(own).bounds;
    onQueue(*sender, [&](SenderSession& s) { s.setVirtualDisplay(display); });

    // Using the display's actual width puts its right edge at x = 0, against A, whatever size it
    // was given.
    deliver(*sender, request(7, own, {-placed.width, 0}));
    answer(DisplayArrangementDecision::allow);
    ASSERT_EQ(displays->facts(own).bounds.origin(), (DisplayPoint{-placed.width, 0}));
    // A revert the device asks for is reported with the reason "requested", unlike the "control"
    // of a lost permission.
    deliver(*sender, R"({"type":"displayArrangeRevert","req":7})");
    EXPECT_EQ(stateMessages().back(), R"({"type":"displayArrangeState","req":7,"state":"reverted","reason":"requested"})");
    EXPECT_EQ(displays->facts(own).bounds, placed);
    // The device's next Extend display goes where this one now stands.
    const DeviceHello said = decodedHello(deviceHello(23, {{"ws", 1}, {"id", "device-1"}}));  // as admitted
    // The placement is looked up by a key derived from the hello, so this hello has to match the
    // one used at admission.
    auto remembered = loadDisplayPlacement(defaults, extendDisplayKey(said, 0));
    ASSERT_TRUE(remembered);
    // What is stored must be the restored frame, not the trial position to the left of A.
    EXPECT_EQ(remembered->frame, placed);
    // The display is detached before the session stops, while the local reference still keeps it
    // alive.
    onQueue(*sender, [](SenderSession& s) {
        s.setVirtualDisplay(nullptr);
        s.stop();
    });
}

}  // namespace
}  // namespace velkora::testing
