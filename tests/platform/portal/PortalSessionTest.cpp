// Screen-cast sessions through the real desktop portal on a private bus, its owner played by the stand-in
// backend: the requests each call makes, the owner's answers, the grants kept and taken again, the input.
#include <gtest/gtest.h>

#include "platform/linux/portal/PortalEventSink.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "platform/linux/portal/PortalSession.h"
#include "support/MemoryDefaults.h"
#include "support/StandInPortal.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using platform::linux_bus::PortalGrant;
using platform::linux_bus::PortalSession;
using platform::linux_bus::PortalSessionRequest;
using platform::linux_bus::PortalStartError;

class PortalSessions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.up()) << "dbus-daemon did not start"; }

    // The portal with the stand-in answering as `script` says.
    StandInPortal& portal(StandInPortalScript script = {}) {
        standIn = std::make_unique<StandInPortal>(bus, home / "portal", script);
        // A function that returns a value cannot use ASSERT, so this only records the failure;
        // callers ask up() again to end their test.
        EXPECT_TRUE(standIn->up()) << "xdg-desktop-portal did not come up";
        return *standIn;
    }
    std::unique_ptr<PortalSession> session(std::chrono::milliseconds timeout = 10s) {
        auto opened = PortalSession::open(bus.address(), timeout);
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
        return opened ? std::move(opened).value() : nullptr;
    }

    TempHome home;
    PrivateBus bus{home / "bus"};
    std::unique_ptr<StandInPortal> standIn;
};

TEST_F(PortalSessions, AGrantedScreenCastIsKeptAndTakenAgainWithoutAskingTheOwner) {
    StandInPortal& standIn = portal({.nodeID = 57, .width = 1024, .height = 768});
    ASSERT_TRUE(standIn.up());
    auto first = session();
    ASSERT_TRUE(first);
    auto granted = first->start({.input = false});
    ASSERT_TRUE(granted.ok()) << granted.error().message;
    ASSERT_EQ(granted->streams.size(), 1u);
    EXPECT_EQ(granted->streams[0].nodeID, 57u);
    EXPECT_EQ(granted->streams[0].size, std::make_optional(std::pair<int32_t, int32_t>{1024, 768}));
    ASSERT_TRUE(granted->restoreToken.has_value());
    EXPECT_FALSE(granted->askedAgain);
    StandInPortalRecord seen = standIn.record();
    EXPECT_EQ(seen.selectSources, 1);
    EXPECT_EQ(seen.selectSourcesWithPersist, 1);
    EXPECT_EQ(seen.persistMode, 2u);
    EXPECT_EQ(seen.selectedTypes, 1u);
    EXPECT_EQ(seen.cursorMode, 4u);
    EXPECT_EQ(seen.choicesShown, 1);
    first->close();
    EXPECT_TRUE(standIn.waitFor([](const StandInPortalRecord& r) { return r.sessionsClosed == 1; }));

    auto second = session();
    ASSERT_TRUE(second);
    auto again = second->start({.input = false, .restoreToken = granted->restoreToken});
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_FALSE(again->askedAgain);
    EXPECT_TRUE(again->restoreToken.has_value());
    seen = standIn.record();
    // The record goes on over both sessions: still one choice, while the one restored start is the
    // second session's.
    EXPECT_EQ(seen.choicesShown, 1);
    EXPECT_EQ(seen.restoredStarts, 1);
}

// What a start that does not end in a stream gives, and that the owner is asked once only.
TEST_F(PortalSessions, AStartThatGivesNoStreamIsAReadableErrorAndAsksOnce) {
    struct Case {
        PortalChoice choice;
        PortalStartError::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {PortalChoice::cancel, PortalStartError::Kind::refused, "the desktop portal answered 1 (cancelled by the owner) to Start"},
        {PortalChoice::refuse, PortalStartError::Kind::refused, "the desktop portal answered 2 (refused) to Start"},
        {PortalChoice::grantNoStreams, PortalStartError::Kind::failed, "the desktop portal granted no stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        standIn.reset();
        StandInPortal& standIn = portal({.choice = c.choice});
        ASSERT_TRUE(standIn.up());
        auto asking = session();
        ASSERT_TRUE(asking);
        auto started = asking->start({.input = true});
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().kind, c.kind);
        EXPECT_EQ(started.error().message, c.text);
        EXPECT_EQ(standIn.record().choicesShown, 1);
    }
}

TEST_F(PortalSessions, AnAnswerThatNeverComesEndsTheStartAfterTheTimeOut) {
    StandInPortal& standIn = portal({.choice = PortalChoice::neverAnswer});
    ASSERT_TRUE(standIn.up());
    auto waiting = session(1500ms);
    ASSERT_TRUE(waiting);
    // Taken after the session is open, so the lower bound below measures the start alone: it must
    // use up the full 1500 ms.
    const auto began = std::chrono::steady_clock::now();
    auto started = waiting->start({.input = false});
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().timedOut);
    EXPECT_EQ(started.error().message, "the desktop portal did not answer Start within 1.5 s");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms);
    EXPECT_EQ(standIn.record().choicesShown, 1);
}

// A restore token the portal does not take: the owner is asked once more, and only once.
TEST_F(PortalSessions, ARestoreTokenThePortalNoLongerTakesAsksTheOwnerOnceMore) {
    struct Case {
        const char* name;
        std::string token;  // empty: the token of a first grant
        bool keepsGrants;
        PortalChoice choiceAfter;
        int choicesShown;
        bool granted;
    };
    // The counts cover the whole case. An empty token costs one choice for the first grant, so 3
    // after a refusal means two more questions, and 2 after a cancel or a grant means one more.
    // The made-up token has no first grant, so its single choice belongs to the later start.
    const Case cases[] = {
        {"not a token of the portal", "not-a-token", true, PortalChoice::grant, 1, true},
        {"the grant was revoked, then refused", "", false, PortalChoice::refuse, 3, false},
        {"the grant was revoked, then cancelled", "", false, PortalChoice::cancel, 2, false},
        {"the grant was revoked, then granted", "", false, PortalChoice::grant, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.reset();
        StandInPortal& standIn = portal();
        ASSERT_TRUE(standIn.up());
        std::string token = c.token;
        if (token.empty()) {
            auto first = session();
            auto granted = first->start({.input = false});
            ASSERT_TRUE(granted.ok() && granted->restoreToken) << (granted.ok() ? "no token" : granted.error().message);
            token = *granted->restoreToken;
        }
        standIn.script([&](StandInPortalScript& s) {
            s.keepsGrants = c.keepsGrants;
            s.choice = c.choiceAfter;
        });
        auto later = session();
        auto started = later->start({.input = false, .restoreToken = token});
        EXPECT_EQ(started.ok(), c.granted) << (started.ok() ? "" : started.error().message);
        // Only the made-up token is expected to set askedAgain. When a revoked grant is granted
        // anew the owner does see a second choice, yet the flag stays false, so it does not count
        // choices.
        if (started.ok()) EXPECT_EQ(started->askedAgain, c.keepsGrants);
        EXPECT_EQ(standIn.record().choicesShown, c.choicesShown);
    }
}

TEST_F(PortalSessions, ExtendAsksForAVirtualSourceOnlyWhereThePortalOffersOne) {
    StandInPortal& standIn = portal();
    ASSERT_TRUE(standIn.up());
    auto without = session();
    auto refused = without->start({.virtualSource = true});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, PortalStartError::Kind::virtualUnavailable);
    // No source selection reached the backend, so the missing virtual source was noticed before
    // anything was asked of the owner.
    EXPECT_EQ(standIn.record().selectSources, 0);

    // The portal reads what its backend offers when it starts.
    this->standIn.reset();
    StandInPortal& offering = portal({.sourceTypes = 1 | 4});
    ASSERT_TRUE(offering.up());
    auto with = session();
    auto granted = with->start({.virtualSource = true});
    ASSERT_TRUE(granted.ok()) << granted.error().message;
    EXPECT_EQ(offering.record().selectedTypes, 4u);
}

TEST_F(PortalSessions, InputJoinedToTheSessionArrivesOnItsStream) {
    StandInPortal& standIn = portal({.nodeID = 91});
    ASSERT_TRUE(standIn.up());
    auto joined = session();
    ASSERT_TRUE(joined);
    auto granted = joined->start({.input = true});
    ASSERT_TRUE(granted.ok()) << granted.error().message;
    EXPECT_EQ(granted->devices, 3u);
    StandInPortalRecord seen = standIn.record();
    EXPECT_EQ(seen.selectDevices, 1);
    EXPECT_EQ(seen.selectedDevices, 3u);
    EXPECT_EQ(seen.selectSources, 1);
    EXPECT_EQ(seen.cursorMode, 4u);

    EXPECT_TRUE(joined->pointerMotionAbsolute(granted->streams[0].nodeID, 10.5, 700).ok());
    EXPECT_TRUE(joined->pointerButton(0x110, true).ok());
    EXPECT_TRUE(joined->pointerButton(0x110, false).ok());
    EXPECT_TRUE(joined->pointerAxisDiscrete(0, -2).ok());
    EXPECT_TRUE(joined->pointerAxis(0, 12.5).ok());
    EXPECT_TRUE(joined->keyboardKeycode(30, true).ok());
    EXPECT_TRUE(joined->keyboardKeycode(30, false).ok());
    // The record writes codes in decimal, so button 0x110 appears as 272, and the order of the
    // calls is part of the check.
    const std::vector<std::string> expected{"motion 91 10.5 700", "button 272 1", "button 272 0", "discrete 0 -2",
                                            "axis 0 12.5",        "key 30 1",     "key 30 0"};
    // The calls can return before the backend has recorded them. Waiting for at least the expected
    // number lets the full comparison below report surplus entries too.
    EXPECT_TRUE(standIn.waitFor([&](const StandInPortalRecord& r) { return r.input.size() >= expected.size(); }));
    EXPECT_EQ(standIn.record().input, expected);
}

// A device's input through the sink: positions on the stream that shows part of the root, codes as they
// are, scroll directions turned to the portal's, and what the sink pressed let go of.
TEST_F(PortalSessions, TheEventSinkPostsADevicesInputOnItsStream) {
    StandInPortal& standIn = portal({.nodeID = 33, .x = 100, .y = 50});
    ASSERT_TRUE(standIn.up());
    MemoryDefaults memoryDefaults;
    auto grants = std::make_shared<PortalGrants>(PortalGrants::Options{.busAddress = bus.address(),
                                                                       .defaults = &memoryDefaults});
    PortalEventSink sink(grants);
    sink.movePointer({110.5, 60});  // no session yet: dropped
    auto granted = grants->start(false);
    ASSERT_TRUE(granted.ok()) << granted.error().message;
    EXPECT_EQ(granted->bounds, (ScreenRect{100, 50, 1280, 720}));
    // Root positions become stream positions by taking off the stream's corner: 110.5 - 100 = 10.5
    // and 60 - 50 = 10.
    sink.movePointer({110.5, 60});
    // Points outside the stream are held to its edge: 5000 - 100 = 4900 becomes 1279, the last
    // column of 1280, and -3 - 50 = -53 becomes 0.
    sink.movePointer({5000, -3});
    sink.button(MouseButton::right, true);
    sink.key(30, true);
    sink.typeCharacter(U'\u00e9');
    // A Latin-1 character is its own keysym, so the one above gives 233; others add 0x1000000, so
    // U+20AC, 8364, gives 16785580. Each is pressed and released at once.
    sink.typeCharacter(U'\u20ac');
    sink.scroll(0, 40);
    // Both directions change sign and the second argument goes to axis 0: -2 arrives there as 2,
    // then 1 arrives on axis 1 as -1. A zero amount, as in the scroll above, sends nothing.
    sink.wheel(1, -2);
    // The pen's touch is a move followed by a press of button 272, at 200 - 100 = 100 and 150 - 50
    // = 100.
    sink.pen(PenAction::down, {200, 150}, {});
    // The pen's button, the right button and key 30 are still down and get released in that order;
    // the typed characters were already let go.
    sink.releaseAll();
    // The pointer is kept in root coordinates, so it is the pen's own point and not the stream's
    // 100, 100.
    EXPECT_EQ(grants->pointer(), (ScreenPoint{200, 150}));
    grants->end(granted->session);
    sink.movePointer({300, 300});  // the session ended: dropped
    const std::vector<std::string> expected{
        "motion 33 10.5 10", "motion 33 1279 0", "button 273 1",          "key 30 1",
        "keysym 233 1",      "keysym 233 0",     "keysym 16785580 1",     "keysym 16785580 0",
        "axis 0 -40",        "discrete 0 2",     "discrete 1 -1",         "motion 33 100 100",
        "button 272 1",      "button 272 0",     "button 273 0",          "key 30 0"};
    EXPECT_TRUE(standIn.waitFor([&](const StandInPortalRecord& r) { return r.input.size() >= expected.size(); }));
    EXPECT_EQ(standIn.record().input, expected);
}

TEST_F(PortalSessions, NoPortalOnTheBusIsAnErrorNotACrash) {
    // Opened directly, since session() would record the expected error as a failure of the test.
    auto opened = PortalSession::open(bus.address(), 2s);
    ASSERT_FALSE(opened.ok());
}

}  // namespace
}  // namespace velkora::testing
