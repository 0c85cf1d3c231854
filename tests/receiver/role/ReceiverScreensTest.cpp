// The receiver role and this computer's screens: a shown stream keeps the screen lit and the system awake;
// the screens sleeping end the session with one "sleeping" to the sender, waking lets senders in again,
// and a changed screen is announced again.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"
#include "adaptive/ReceiverAdaptiveState.h"
#include "receiver/hello/ReceiverMainScreen.h"
#include "receiver/role/ReceiverScreenObservers.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

using platform::ScreenEvent;

// A main screen whose facts the test sets.
struct SetScreen final : MainScreenReading {
    // Empty stands for no main screen to read.
    std::optional<MainScreenFacts> facts;
    std::optional<MainScreenFacts> mainScreen() override { return facts; }
};

TEST(ReceiverScreens, AStreamHoldsTheScreenAwakeAndSleepingScreensEndTheSessionWithOneSleeping) {
    RoleOnLoopback r;
    std::vector<ReceiverStatusLine> lines;
    r.session->onStatusLine = [&](const ReceiverStatusLine& line) { lines.push_back(line); };
    r.connect();
    r.admit();
    // Connected, but no picture yet: nothing is held.
    r.sendAndSettle(7);
    EXPECT_FALSE(r.video.streaming);
    // `taken` is checked before any picture. The `idle` and `sleep` counts used further down fall
    // again when the holds are released.
    EXPECT_EQ(r.inhibitors.taken, 0);
    EXPECT_EQ(r.power.wakes, 0);

    const auto units = encodeStream(StreamCodec::h264, 320, 240, 2);
    for (const auto& unit : units) r.send(videoPayload(unit.annexB, 1000, 1004));
    // The stream counts as shown once the video output is told so, which is when the wake and the
    // two holds are expected.
    ASSERT_TRUE(r.h.runUntil([&] { return r.video.streaming; }));
    EXPECT_EQ(r.power.wakes, 1);
    EXPECT_EQ(r.inhibitors.idle, 1);
    EXPECT_EQ(r.inhibitors.sleep, 1);
    EXPECT_EQ(r.inhibitors.lastReason, ReceiverStreamPower::kHoldReason);

    // Set up before the event, so the line logged during its delivery is caught.
    LogWatch log;
    deliverReceiverScreenEvent(ScreenEvent::screensSlept, r.session.get());
    auto sleeping = r.readUntil("sleeping");
    ASSERT_TRUE(sleeping.has_value());
    EXPECT_EQ(*sleeping, (nlohmann::json{{"type", "sleeping"}}));
    // Nothing after it: the connection ends.
    EXPECT_FALSE(r.readUntil("sleeping").has_value());
    // The connection and the picture end first, and the status text is waited for separately, as
    // it need not change in the same step.
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver().published().connected && !r.video.streaming; }));
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().published().status == "Asleep — resumes on wake"; }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().title.text, "Asleep — resumes on wake");
    EXPECT_EQ(r.inhibitors.idle, 0);
    EXPECT_EQ(r.inhibitors.sleep, 0);
    EXPECT_TRUE(log.waitFor("screens slept — announcing sleeping to the sender"));
    // Asleep, nothing listens; awake, the media port listens again.
    EXPECT_FALSE(r.receiver().mediaListeners().tlsListening());
    deliverReceiverScreenEvent(ScreenEvent::screensWoke, r.session.get());
    EXPECT_TRUE(r.h.runUntil([&] { return r.receiver().mediaListeners().tlsListening(); }));
}

TEST(ReceiverScreens, WithoutAReceiverTheSleepIsOnlyLogged) {
    LogWatch log;
    // The null session must be accepted: the event is logged and there is no receiver to tell.
    deliverReceiverScreenEvent(ScreenEvent::screensSlept, nullptr);
    EXPECT_TRUE(log.waitFor("screens slept — announcing sleeping to the sender"));
}

TEST(ReceiverScreens, AChangedScreenIsAnnouncedToTheSenderAgain) {
    RoleOnLoopback r;
    // connect() already reads the first hello, so the one read further down can only be a new
    // announcement.
    r.connect();
    auto screen = std::make_shared<SetScreen>();
    screen->facts = MainScreenFacts{.pointsWide = 1280, .pointsHigh = 800, .backingScale = 2, .refreshHz = 60};
    // Replaces the session's announcer after the connection is up, so the next hello takes its
    // size from the facts set here and not from the real screen.
    r.session->screen = std::make_shared<ReceiverScreenAnnouncer>(screen, ReceiverAdaptiveState::shared());
    deliverReceiverScreenEvent(ScreenEvent::parametersChanged, r.session.get());
    auto hello = r.readUntil("hello");
    ASSERT_TRUE(hello.has_value());
    // Points times scale: 1280 x 2 = 2560 wide, and 800 x 2 = 1600 high below.
    EXPECT_EQ((*hello)["pixelsWide"], 2560);
    EXPECT_EQ((*hello)["pixelsHigh"], 1600);
}

TEST(ReceiverScreens, AStoppedRoleHearsNoMoreOfTheScreens) {
    RoleOnLoopback r;
    // Waits until the port listens first. Otherwise the check at the end could pass because
    // listening had never begun.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver().mediaListeners().tlsListening(); }));
    bool stopped = false;
    r.session->stop([&] { stopped = true; });
    ASSERT_TRUE(r.h.runUntil([&] { return stopped; }));
    deliverReceiverScreenEvent(ScreenEvent::screensWoke, r.session.get());
    // Runs whatever the event may have queued before looking at the port. Without it, a listener
    // about to start again would go unnoticed.
    r.h.queue->drain();
    EXPECT_FALSE(r.receiver().mediaListeners().tlsListening());
}

TEST(ReceiverScreens, ASenderThatCannotMirrorIsReportedOncePerChange) {
    RoleOnLoopback r;
    std::vector<bool> changes;
    // Records every call, so a repeated report would show up as an extra entry.
    r.session->onMirrorUnavailableChange = [&](bool unavailable) { changes.push_back(unavailable); };
    r.connect();
    r.send(nlohmann::json{{"type", "mirrorUnavailable"}, {"reason", "noUsablePhysicalDisplay"}});
    r.send(nlohmann::json{{"type", "mirrorUnavailable"}, {"reason", "noUsablePhysicalDisplay"}});
    // Both reports have been handled once this returns, so a single `true` means that the second
    // was recognised as no change.
    r.sendAndSettle(3);
    EXPECT_EQ(changes, std::vector<bool>{true});
    // A confirmed mirror mode ends the unavailable state, which is the second change. The settle
    // after it uses 4 because 3 is already the known capture rate.
    r.send(nlohmann::json{{"type", "displayModeState"}, {"mode", "mirror"}});
    r.sendAndSettle(4);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace velkora::testing
