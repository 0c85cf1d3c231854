// The privacy shield's decisions over recorded windows: which sessions are covered and where, the held
// state when a covered device leaves, the reveal at this computer and the relock, and the owner check's
// effect on the captures and the sessions' input.
#include <gtest/gtest.h>

#include "ShieldFixture.h"
#include "support/LogWatch.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using PrivacyShieldPolicy::CoverLook;

TEST_F(Shield, TheSettingsOfEachKindDecideWhetherASessionIsCovered) {
    struct Case {
        const char* name;
        // An empty optional leaves the key out of the store, which is how the defaults are tested:
        // remote sessions are covered, local ones are not.
        std::optional<bool> remoteSetting, localSetting;
        bool remoteSession;
        bool covered;
    };
    for (const Case& c : std::vector<Case>{
             {"local session, local unset", std::nullopt, std::nullopt, false, false},
             {"remote session, remote unset", std::nullopt, std::nullopt, true, true},
             {"local session, local on", std::nullopt, true, false, true},
             {"remote session, remote off", false, true, true, false},
         }) {
        SCOPED_TRACE(c.name);
        defaults.remove("privacyShield.remote");
        defaults.remove("privacyShield.local");
        if (c.remoteSetting) defaults.setBool("privacyShield.remote", *c.remoteSetting);
        if (c.localSetting) defaults.setBool("privacyShield.local", *c.localSetting);
        // The next call to shield() builds a new one, so neither covers nor latches carry over
        // between cases. The host is assigned in place because the shield is attached to its
        // address.
        shield_.reset();
        host = FakeShieldHost{};
        shield().handleDeviceConnected("tablet", c.remoteSession);
        EXPECT_EQ(shield().showing(), c.covered);
        EXPECT_EQ(host.shown.size(), c.covered ? 2u : 0u);
        ASSERT_TRUE(host.notice);
        // The notice appears in both outcomes and says which one it was, so an uncovered session
        // is announced too.
        EXPECT_EQ(host.notice->on, c.covered);
        main.advance(3s);
        EXPECT_FALSE(host.notice) << "the notice goes after 3 s";
    }
}

TEST_F(Shield, EveryMonitorButTheProgramsOwnVirtualDisplaysGetsACoverOfItsSize) {
    // Three monitors are now listed, so five covers are made at start, but the third is one of the
    // program's own displays and two are shown. The exclusions then hold seven windows: the five
    // covers and the host's two fixed ones.
    monitors->listed.push_back(monitorAt(0x99, {4480, 0, 1280, 800}));
    ours = {0x99};
    shield().handleDeviceConnected("tablet", true);
    EXPECT_EQ(host.covers, 5u) << "the first covers were made at start: the monitors and two more";
    EXPECT_EQ(coveredRects(), (std::vector<PixelRect>{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}}));
    EXPECT_EQ(exclusions->read().windowIDs.size(), 7u) << "every window the shield made is left out of captures";
    // The reveal button sits under the message of the primary monitor, and the notice at its top.
    EXPECT_EQ(host.reveal, (PixelRect{0, 0, 1920, 1080}));
    ASSERT_TRUE(host.notice);
    EXPECT_EQ(host.notice->screen, (PixelRect{0, 0, 1920, 1080}));

    // A monitor goes: its cover goes with it.
    monitors->listed.erase(monitors->listed.begin());
    // Changing the list tells the shield nothing; it reads the monitors again on this call.
    shield().screensChanged();
    EXPECT_EQ(coveredRects(), (std::vector<PixelRect>{{1920, 0, 2560, 1440}}));
}

TEST_F(Shield, NewCoversAppearOnlyOnceTheCapturesLeaveThemOutOrAfterThreeSeconds) {
    // One monitor at start gives three covers. The four added below make five monitors, so two
    // covers are new and must wait for the captures. The second round has six monitors and makes a
    // sixth cover.
    monitors->listed.resize(1);
    shield();
    EXPECT_EQ(host.covers, 3u);
    for (uint32_t i = 0; i < 4; ++i) monitors->listed.push_back(monitorAt(0x50 + i, {int(1920 + 1000 * i), 0, 1000, 800}));
    // From here the fixture keeps each capture's confirmation in `heldCaptureUpdates` instead of
    // giving it, and the test decides whether it comes.
    holdCaptures = true;
    for (bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "not confirmed");
        LogWatch log;
        heldCaptureUpdates.clear();
        shield().handleDeviceConnected("tablet", true);
        EXPECT_EQ(host.covers, confirmed ? 5u : 6u);
        EXPECT_TRUE(host.shown.empty()) << "nothing shown before the captures answer";
        ASSERT_EQ(heldCaptureUpdates.size(), 1u);
        if (confirmed) heldCaptureUpdates.front()();
        // Advancing by zero runs what the confirmation made due, without reaching the three-second
        // limit that the other round relies on.
        main.advance(confirmed ? 0s : 3s);
        EXPECT_EQ(host.shown.size(), monitors->listed.size());
        EXPECT_EQ(log.since().find("a capture didn't confirm in 3 s; covering anyway") != std::string::npos, !confirmed);
        // Next round: one more monitor, so one more cover is made.
        shield().handleDeviceGone({});
        // The departure left the shield held, so the owner has to unlock it before the next
        // connection can cover afresh.
        shield().revealClicked(InputOrigin::thisComputer);
        authenticator->answer(OwnerAuthenticationResult::granted);
        main.drain();
        monitors->listed.push_back(monitorAt(0x60, {9000, 0, 800, 600}));
        host.shown.clear();
    }
}

TEST_F(Shield, AClickThatIsNotThisComputersOwnNeverStartsTheOwnerCheck) {
    shield().handleDeviceConnected("tablet", true);
    for (InputOrigin origin : {InputOrigin::injected, InputOrigin::unknown}) {
        LogWatch log;
        shield().revealClicked(origin);
        main.advance(1s);
        EXPECT_EQ(log.count("privacy shield: ignored a reveal click that didn't come from this computer's own input"), 1u);
        // Counting newlines counts log lines, so this catches any other message as well.
        EXPECT_EQ(log.count("\n"), 1u) << "nothing else is logged: " << log.since();
        EXPECT_TRUE(authenticator->reasons.empty());
        EXPECT_EQ(inputReleases, 0);
        EXPECT_FALSE(exclusions->read().ownerCheckActive);
        EXPECT_EQ(host.shown.size(), 2u);
    }
}

TEST_F(Shield, TheOwnerCheckReleasesInputAndKeepsTheDialogOutOfCapturesWhileItRuns) {
    shield().handleDeviceConnected("tablet", true);
    // Connecting the device may already have refreshed the captures, so the count is taken from
    // here.
    const int before = captureRefreshes;
    shield().revealClicked(InputOrigin::thisComputer);
    EXPECT_EQ(inputReleases, 1);
    EXPECT_TRUE(exclusions->read().ownerCheckActive);
    EXPECT_TRUE(host.authenticationAbove);
    EXPECT_FALSE(host.reveal) << "the button goes while the check runs";
    main.advance(3s);
    EXPECT_EQ(captureRefreshes - before, 4) << "at once, then as the dialog may appear";
    // Together with the 3 s above this reaches 60 s with the check still unanswered: the covers
    // return to the top, but the check itself goes on.
    main.advance(57s);
    EXPECT_FALSE(host.authenticationAbove) << "the covers are back on top after 60 s";
    EXPECT_EQ(host.shown.size(), 2u);

    LogWatch log;
    authenticator->answer(OwnerAuthenticationResult::cancelled);
    main.drain();
    EXPECT_FALSE(exclusions->read().ownerCheckActive);
    EXPECT_EQ(host.shown.size(), 2u) << "not confirmed: covered still";
    EXPECT_TRUE(host.reveal);
    EXPECT_NE(log.since().find("privacy shield: owner check by login password: not confirmed"), std::string::npos);
}

// The settings' check and the reveal's may overlap: devices' input stays refused until both have ended.
TEST_F(Shield, TheOwnerCheckRecordHoldsUntilTheLastCheckEnds) {
    // Stores each completion instead of answering, so two checks can be open together and be ended
    // in either order. Cancelling does nothing, which keeps both pending.
    struct KeepingAuthenticator final : OwnerAuthenticating {
        void authenticate(std::string, Completion done) override { pending.push_back(std::move(done)); }
        void cancel() override {}
        std::vector<Completion> pending;
    };
    auto keeping = std::make_shared<KeepingAuthenticator>();
    // Built by hand to attach the keeping authenticator; shield() then returns this one.
    shield_ = std::make_unique<PrivacyShield>(main, [] { return nullptr; });
    shield_->setCaptureExclusions(exclusions);
    shield_->attach({&host, &defaults, monitors, [] { return std::set<uint32_t>{}; }, keeping});
    shield().handleDeviceConnected("tablet", true);
    shield().confirmOwner([](bool) {});
    shield().revealClicked(InputOrigin::thisComputer);
    ASSERT_EQ(keeping->pending.size(), 2u);
    // The later check ends first. A plain flag cleared by whichever check finishes would drop the
    // record here, while the other dialog may still be up.
    keeping->pending[1](OwnerAuthenticationResult::failed);
    main.drain();
    EXPECT_TRUE(exclusions->read().ownerCheckActive) << "the first check still runs";
    EXPECT_TRUE(host.authenticationAbove);
    keeping->pending[0](OwnerAuthenticationResult::failed);
    main.drain();
    EXPECT_FALSE(exclusions->read().ownerCheckActive);
    EXPECT_FALSE(host.authenticationAbove);
}

TEST_F(Shield, ARevealEndsAfterTheRelockTimeWithoutThisComputersInput) {
    struct Case {
        std::optional<int64_t> storedMinutes;
        Duration interval;
    };
    // A stored 7 is not among the accepted times and falls back to the same 300 s as no setting at
    // all; 1 and 15 are used as stored.
    for (const Case& c : {Case{std::nullopt, 300s}, Case{7, 300s}, Case{1, 60s}, Case{15, 900s}}) {
        SCOPED_TRACE(c.storedMinutes.value_or(-1));
        if (c.storedMinutes) defaults.setInteger("privacyShield.relockMinutes", *c.storedMinutes);
        else defaults.remove("privacyShield.relockMinutes");
        shield_.reset();
        host = FakeShieldHost{};
        revealWithOwner();
        // Stops one 5 s step short, for example at 295 s of 300, to show that the covers don't
        // return early.
        main.advance(c.interval - 5s);
        EXPECT_TRUE(host.shown.empty());
        main.advance(5s);
        EXPECT_EQ(host.shown.size(), 2u) << "the tick at the relock time covers again";
    }
}

TEST_F(Shield, InputAtThisComputerKeepsARevealGoing) {
    defaults.setInteger("privacyShield.relockMinutes", 1);
    revealWithOwner();
    // Six rounds of 30 s make 180 s, three times the relock time, but no gap between inputs
    // reaches 60 s. The full minute after the last input then ends the reveal.
    for (int i = 0; i < 6; ++i) {
        main.advance(30s);
        shield().physicalInput();
    }
    EXPECT_TRUE(host.shown.empty());
    main.advance(60s);
    EXPECT_EQ(host.shown.size(), 2u);
}

TEST_F(Shield, TimeTheComputerSleepsDoesNotEndAReveal) {
    // Two clocks are in play: `main` runs the ticks and `uptime` measures how long nobody has used
    // the computer.
    ManualScheduler uptime;  // stands still while the computer sleeps
    shield_ = std::make_unique<PrivacyShield>(main, [] { return nullptr; });
    shield_->attach({&host, &defaults, monitors, [] { return std::set<uint32_t>{}; }, authenticator, &uptime});
    revealWithOwner();
    main.advance(1h);  // asleep: the ticks run late, the uptime did not move
    EXPECT_TRUE(host.shown.empty());
    main.advance(4min);
    uptime.advance(4min);
    EXPECT_TRUE(host.shown.empty());
    // The uptime now stands at five minutes, but the covers return when a tick next looks at it,
    // so `main` has to move as well.
    uptime.advance(1min);
    main.advance(5s);
    EXPECT_EQ(host.shown.size(), 2u) << "five minutes awake without input";
}

TEST_F(Shield, AfterTheLastDeviceLeftARevealTheNextDeviceIsCoveredAtOnce) {
    revealWithOwner();
    // With no device left the reveal itself ends, so the phone's connection below counts as a
    // first cover and not as covering again.
    shield().handleDeviceGone({});
    EXPECT_TRUE(host.shown.empty());
    EXPECT_FALSE(shield().held()) << "the covers were down when it left";
    LogWatch log;
    shield().handleDeviceConnected("phone", true);
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(log.count("covering again"), 0u) << "nothing was revealed any more";
}

TEST_F(Shield, ADeviceConnectingWhileRevealedCoversAgain) {
    revealWithOwner();
    LogWatch log;
    // The phone is a local session, which isn't covered by default. What covers the screens again
    // is the connection itself, on behalf of the remote device.
    shield().handleDeviceConnected("phone", false);
    EXPECT_EQ(host.shown.size(), 2u) << "the remote device is still connected";
    EXPECT_NE(log.since().find("privacy shield: a new device connected; covering again"), std::string::npos);
}

TEST_F(Shield, ACoveredDeviceLeavingHoldsTheCoversUntilTheOwnerUnlocks) {
    LogWatch log;
    shield().handleDeviceConnected("tablet", true);
    shield().handleDeviceConnected("laptop", true);
    // Two covered devices leave one after the other, yet the log line is expected once in total.
    shield().handleDeviceGone({"laptop"});
    shield().handleDeviceGone({});
    main.advance(30s);
    EXPECT_EQ(host.shown.size(), 2u) << "covered with no device at all";
    EXPECT_TRUE(host.watching);
    EXPECT_EQ(log.count("privacy shield: a covered device disconnected; staying covered until unlocked at this computer"), 1u);
    shield().revealClicked(InputOrigin::thisComputer);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    EXPECT_TRUE(host.shown.empty());
    EXPECT_FALSE(shield().held());
    EXPECT_FALSE(host.watching) << "nothing left to watch for";
    // Longer than the five-minute default, to show that an unlock from the held state starts no
    // relock when no device is connected.
    main.advance(10min);
    EXPECT_TRUE(host.shown.empty());
}

// The covers leave a record while they are up; a start that finds one (the run before was killed under
// them) covers at once, with no device, held until the owner unlocks here, and unlocking clears it.
TEST_F(Shield, ARunKilledUnderTheCoversLeavesARecordThatCoversTheNextStart) {
    TempHome folder;
    // Has to be set before the first shield() call, which builds the shield.
    coverRecord = folder / "runtime" / "privacy-shield-covering";
    shield().handleDeviceConnected("tablet", true);
    ASSERT_TRUE(shield().showing());
    EXPECT_TRUE(std::filesystem::exists(coverRecord)) << "no record while covering";
    shield_.reset();  // killed: nothing comes down, the record stays
    ASSERT_TRUE(std::filesystem::exists(coverRecord));

    // The host outlives the shield and still records the first run's covers; without this the
    // check below would pass on those.
    host.shown.clear();
    LogWatch log;
    // This call builds the second shield. No device is connected to it, so the covers can come
    // from the record alone.
    EXPECT_TRUE(shield().showing()) << "a start after the kill left the screens shown";
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_TRUE(shield().held());
    EXPECT_EQ(log.count("privacy shield: the last run ended while covering this computer's screens; covering them again"), 1u);
    shield().revealClicked(InputOrigin::thisComputer);
    authenticator->answer(OwnerAuthenticationResult::granted);
    main.drain();
    EXPECT_TRUE(host.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(coverRecord)) << "the owner unlocked, and the next start would cover again";
}

TEST_F(Shield, TheMessageMovesEveryMinuteAndFadesWithoutAnyoneAtThisComputer) {
    shield().handleDeviceConnected("tablet", true);
    // Copies the first cover at each call, so every check sees the current state and not an
    // earlier one.
    const auto cover = [&] { return host.shown.begin()->second; };
    EXPECT_EQ(cover().look, CoverLook::bright);
    main.advance(60s);
    EXPECT_EQ(cover().step, 1);
    EXPECT_EQ(cover().look, CoverLook::dim);
    EXPECT_DOUBLE_EQ(host.revealAlpha, 0.4);
    // Five minutes without input in all: the look has gone from bright through dim at one minute
    // to dark.
    main.advance(240s);
    EXPECT_EQ(cover().look, CoverLook::dark);
    EXPECT_FALSE(host.reveal) << "no button over a dark cover";
    shield().physicalInput();
    EXPECT_EQ(cover().look, CoverLook::bright);
    EXPECT_TRUE(host.reveal);
    main.advance(60s);
    // Input resets the look but not the step: 360 s after covering the step is 6, while the look
    // is dim because the last input was 60 s ago.
    EXPECT_EQ(cover().step, 6) << "moves while someone is here too";
    EXPECT_EQ(cover().look, CoverLook::dim);
}

TEST_F(Shield, WithoutAWatchOfInputItSaysSoAndTheRevealEndsByTheClock) {
    // Set before the shield is built and first tries to watch, so that no attempt succeeds.
    host.canWatch = false;
    LogWatch log;
    revealWithOwner();
    EXPECT_NE(log.since().find("privacy shield: can't watch for physical input; a reveal ends after the relock time"),
              std::string::npos);
    // With no input to extend it, the reveal lasts the default five minutes from its start.
    main.advance(300s);
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(log.count("privacy shield: can't watch for physical input"), 1u) << "tried at every tick, said once";
}

}  // namespace
}  // namespace velkora::testing
