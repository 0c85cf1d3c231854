/*
 * Checks which content may leave the computer in each screen state, and how that state is found.
 * LogindScreenPrivacy reads the state from logind over a bus, PrivacyGate holds a state and counts
 * episodes, and two plain functions decide from a state whether a message type or the content may
 * go. The logind tests use a fake service that can start, change its answers and stop while the
 * same reader keeps asking.
 */
#include <gtest/gtest.h>

#include "platform/lock/PrivacyGate.h"
#include "platform/linux/logind/LogindScreenPrivacy.h"
#include "support/FakeLogind.h"

namespace velkora::testing {
namespace {

TEST(ScreenPrivacy, ContentTypesWithheldWhileNotUnlocked) {
    const char* withheld[] = {"windowCatalog", "windowThumbnail", "appIcon", "workspaceState", "workspaceView",
                              "workspaceBackdrop", "appCatalog", "displayThumbnail", "files", "menu", "menuResult",
                              "appLaunchResult", "windowCloseResult", "clip", "textCaret", "trackpadLayoutState"};
    // "WindowCatalog" shows that types are compared with their case: only the exact
    // "windowCatalog" is withheld.
    const char* allowed[] = {"displayState", "displayModeState", "cursor", "macLockState", "WindowCatalog", ""};
    for (auto privacy : {ScreenPrivacy::unlocked, ScreenPrivacy::locked, ScreenPrivacy::switchedOut,
                         ScreenPrivacy::unknown}) {
        SCOPED_TRACE(std::string(rawValue(privacy)));
        bool unlocked = privacy == ScreenPrivacy::unlocked;
        for (auto type : withheld) EXPECT_EQ(controlTypeAllowed(std::string_view(type), privacy), unlocked) << type;
        for (auto type : allowed) EXPECT_TRUE(controlTypeAllowed(std::string_view(type), privacy)) << type;
        EXPECT_TRUE(controlTypeAllowed(std::nullopt, privacy));
    }
}

TEST(ScreenPrivacy, ContentAllowedWhenUnlockedOrOnALiveLockScreen) {
    // The second argument says whether a live lock screen is there. It makes a difference for
    // locked only; switchedOut and unknown stay refused even with it.
    EXPECT_TRUE(allowsContent(ScreenPrivacy::unlocked, false));
    EXPECT_TRUE(allowsContent(ScreenPrivacy::locked, true));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::locked, false));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::switchedOut, true));
    EXPECT_FALSE(allowsContent(ScreenPrivacy::unknown, true));
}

TEST(PrivacyGateTest, EveryChangeAwayFromUnlockedIsANewEpisode) {
    PrivacyGate gate(ScreenPrivacy::locked);
    EXPECT_EQ(gate.episode(), 0u);
    // Setting the value it already has returns false and starts no episode.
    EXPECT_FALSE(gate.set(ScreenPrivacy::locked));
    // Going from locked to switchedOut also counts, although the screen was not unlocked in
    // between. Unlocking leaves the count at 1, and the next lock makes it 2.
    EXPECT_TRUE(gate.set(ScreenPrivacy::switchedOut));
    EXPECT_EQ(gate.episode(), 1u);
    EXPECT_TRUE(gate.set(ScreenPrivacy::unlocked));
    EXPECT_TRUE(gate.isUnlocked());
    EXPECT_EQ(gate.episode(), 1u);
    EXPECT_TRUE(gate.set(ScreenPrivacy::locked));
    EXPECT_EQ(gate.value(), ScreenPrivacy::locked);
    EXPECT_EQ(gate.episode(), 2u);
}

TEST(LogindScreenPrivacyTest, ReadsActiveAndLockedHintOfTheSession) {
    FakeLogind logind;
    // Made before the service answers and kept throughout, so the reader has to notice logind
    // coming and going by itself.
    LogindScreenPrivacy reader(logind.address());
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);  // nobody answers for logind yet

    logind.serve();
    struct Case {
        bool active;
        int lockedHint;
        ScreenPrivacy expected;
    };
    // An inactive session is switchedOut whatever its hint says, so active is decided first. A
    // hint of -1 on an active session reads as unlocked.
    for (auto c : {Case{true, 0, ScreenPrivacy::unlocked}, Case{true, 1, ScreenPrivacy::locked},
                   Case{false, 0, ScreenPrivacy::switchedOut}, Case{false, 1, ScreenPrivacy::switchedOut},
                   Case{true, -1, ScreenPrivacy::unlocked}}) {
        logind.active = c.active;
        logind.lockedHint = c.lockedHint;
        EXPECT_EQ(reader.current(), c.expected) << "active " << c.active << ", LockedHint " << c.lockedHint;
    }

    // The last good answer must not be kept: once nobody answers, the state is unknown again.
    logind.stopServing();
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);
}

TEST(LogindScreenPrivacyTest, NoBusMeansUnknown) {
    // No socket exists at this path, so the connection itself fails. That gives the gap systemBus,
    // whereas a bus without logind gives loginSession.
    LogindScreenPrivacy reader("unix:path=/nonexistent/velkora-test-bus");
    EXPECT_EQ(reader.current(), ScreenPrivacy::unknown);
    EXPECT_EQ(reader.read().gap, LockStateGap::systemBus);
}

TEST(LogindScreenPrivacyTest, AnUnknownStateNamesWhatIsMissing) {
    FakeLogind logind;
    LogindScreenPrivacy reader(logind.address());
    auto reading = reader.read();  // a bus, but nobody answers for logind on it
    EXPECT_EQ(reading.state, ScreenPrivacy::unknown);
    EXPECT_EQ(reading.gap, LockStateGap::loginSession);
    logind.serve();
    reading = reader.read();
    EXPECT_EQ(reading.state, ScreenPrivacy::unlocked);
    // The gap is empty once the state is known.
    EXPECT_EQ(reading.gap, std::nullopt);
}

}  // namespace
}  // namespace velkora::testing
