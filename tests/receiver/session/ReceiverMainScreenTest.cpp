/*
 * Pins what the receiver tells a sender about its main screen and what its adaptive state keeps. A
 * table drives the pure functions that turn screen facts into a pixel geometry and two refresh
 * rates. An announcer is then run over a fake display configuration that changes between calls:
 * geometry goes to a callback, the effective rate into the shared adaptive state. One test reads a
 * virtual X server through RandR. The last loads stored data-saving choices and applies them to
 * the same adaptive state, where the screen's rate must survive.
 */
#include <gtest/gtest.h>

#include "adaptive/ReceiverAdaptiveState.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "receiver/hello/ReceiverMainScreen.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/MemoryDefaults.h"
#include "support/TestXServer.h"

namespace velkora::testing {
namespace {

TEST(ReceiverMainScreenTest, WhatTheHelloAndTheAdaptiveStateAreToldOfAScreen) {
    struct Case {
        const char* name;
        std::optional<MainScreenFacts> screen;
        bool lowPower;
        std::optional<AnnouncedScreenGeometry> geometry;
        std::optional<int> maxFPS;
        std::optional<int> effectiveHz;
        bool loggedAt2x;
    };
    // Facts read as points wide, points high, scale, top inset, refresh rate. Announced pixels are
    // points times the scale, with a scale of 1 raised to 2, so 1920x1080 at 1x gives 3840x2160.
    // The inset comes off the height before scaling: (600 - 20) * 3 = 1740. Rates are rounded,
    // 59.94 to 60, and 0 means unknown, which leaves both rate results empty. The maximum stays
    // the screen's own 360, while the effective rate stops at 240, or at 60 when saving power.
    const Case cases[] = {
        {"1x panel announced at 2x", MainScreenFacts{1920, 1080, 1, 0, 59.94}, false, AnnouncedScreenGeometry{3840, 2160, 2},
         60, 60, true},
        {"2x panel as it is", MainScreenFacts{1440, 900, 2, 0, 120}, false, AnnouncedScreenGeometry{2880, 1800, 2}, 120, 120,
         false},
        {"3x panel keeps its scale, top inset left out", MainScreenFacts{800, 600, 3, 20, 60}, false,
         AnnouncedScreenGeometry{2400, 1740, 3}, 60, 60, false},
        {"fast screen capped at 240", MainScreenFacts{1920, 1080, 2, 0, 360}, false, AnnouncedScreenGeometry{3840, 2160, 2},
         360, 240, false},
        {"saving power caps at 60", MainScreenFacts{1920, 1080, 2, 0, 144}, true, AnnouncedScreenGeometry{3840, 2160, 2}, 144,
         60, false},
        {"unknown rate", MainScreenFacts{1920, 1080, 2, 0, 0}, false, AnnouncedScreenGeometry{3840, 2160, 2}, std::nullopt,
         std::nullopt, false},
        {"no screen", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(announcedScreenGeometry(c.screen), c.geometry);
        // Fetching the output also ends the capture, so a line printed in one case cannot count
        // for the next.
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Comparing with the flag checks both ways: the line must appear for the 1x panel and must
        // be absent for the other cases, including the one with no screen.
        EXPECT_EQ(out.find("non-HiDPI panel (1.0x) — announcing points at 2x") != std::string::npos, c.loggedAt2x) << out;
        EXPECT_EQ(maximumFramesPerSecond(c.screen), c.maxFPS);
        EXPECT_EQ(effectiveRefreshHz(c.screen, c.lowPower), c.effectiveHz);
    }
}

TEST(ReceiverMainScreenTest, FollowsTheMainDisplayOfTheConfigurationAsItChanges) {
    auto displays = std::make_shared<FakeDisplayConfiguration>();
    displays->add(7, {0, 0, 1280, 800});
    // The last argument makes display 9 the main one. Its 143.9 Hz must come out as 144, so the
    // rate is rounded and not cut to 143.
    displays->add(9, {1280, 0, 2560, 1440}, true).facts.mode->refreshRate = 143.9;
    double backingScale = 2;
    // The scale is asked for through a callback that refers to the local variable, so a later
    // assignment to it takes effect without building the screen anew.
    auto screen = std::make_shared<DisplayConfigurationMainScreen>(displays, [&] { return backingScale; });
    ReceiverAdaptiveState adaptive;
    ReceiverScreenAnnouncer announcer(screen, adaptive);
    std::vector<AnnouncedScreenGeometry> announced;
    auto announce = [&] {
        announcer.announceGeometry([&](const AnnouncedScreenGeometry& g) { announced.push_back(g); });
        announcer.publishEffectiveRefreshHz();
    };

    announce();
    EXPECT_EQ(announcer.maximumFramesPerSecond(), 144);
    EXPECT_EQ(adaptive.snapshot().effectiveRefreshHz, 144);

    // The main display changes its mode, then another display becomes the main one.
    displays->at(9).facts.bounds = {1280, 0, 3840, 2160};
    displays->at(9).facts.mode = DisplayMode{1, 3840, 2160, 60};
    announce();
    // The main flag moves in two steps with no announcement between them, so the announcer does
    // not see a moment without a main display.
    displays->at(9).facts.isMain = false;
    displays->at(7).facts.isMain = true;
    backingScale = 1;
    ::testing::internal::CaptureStdout();
    announce();
    ::testing::internal::GetCapturedStdout();
    // At a backing scale of 2 the bounds of display 9 are announced with their own size. Display 7
    // is read at a backing scale of 1, so its 1280x800 is doubled to 2560x1600 under the 2x rule.
    EXPECT_EQ(announced, (std::vector<AnnouncedScreenGeometry>{{2560, 1440, 2}, {3840, 2160, 2}, {2560, 1600, 2}}));
    // Display 7 is the main one by now, so this 60 comes from the mode the fake gave it when it
    // was added and not from display 9's new mode.
    EXPECT_EQ(adaptive.snapshot().effectiveRefreshHz, 60);

    // No screen left: nothing announced, the rate is forgotten.
    displays->remove(7);
    displays->remove(9);
    announce();
    EXPECT_EQ(announced.size(), 3u);
    EXPECT_EQ(adaptive.snapshot().effectiveRefreshHz, std::nullopt);
    EXPECT_EQ(announcer.maximumFramesPerSecond(), std::nullopt);
}

TEST(ReceiverMainScreenTest, ReadsTheScreenOfARealXServerThroughRandR) {
    auto server = TestXServer::xvfb(1440, 900);
    ASSERT_FALSE(server.display().empty());
    DisplayConfigurationMainScreen screen(std::make_shared<RandrDisplayConfiguration>(server.display()));
    auto facts = screen.mainScreen();
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->pointsWide, 1440);
    EXPECT_EQ(facts->pointsHigh, 900);
    // No scale callback is passed here, and the scale is then 1, which is why the points above
    // equal the server's pixels.
    EXPECT_EQ(facts->backingScale, 1);
    // A virtual server need not report a usable rate, and 0 stands for unknown, so only a negative
    // value is ruled out.
    EXPECT_GE(facts->refreshHz, 0);

    // A display that cannot be reached has no screen.
    DisplayConfigurationMainScreen nowhere(std::make_shared<RandrDisplayConfiguration>(":987"));
    EXPECT_FALSE(nowhere.mainScreen().has_value());
}

TEST(ReceiverAdaptiveStateTest, EachStartTakesTheStoredUseLessDataChoice) {
    struct Case {
        const char* name;
        nlohmann::json preference, answer, dismissals;
        UseLessDataSettings expected;
    };
    // Each field falls back on its own default when its value is unknown or has the wrong type.
    // The dismissal count is held between 0 and 2: a stored 9 loads as 2 and -3 as 0. A null
    // column means the key is not written at all.
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, nullptr, {DataPreference::automatic, DataSuggestionAnswer::unanswered, 0}},
        {"on, saving data", "on", "saveData", 1, {DataPreference::on, DataSuggestionAnswer::saveData, 1}},
        {"off, keeping quality, too many dismissals", "off", "keepQuality", 9,
         {DataPreference::off, DataSuggestionAnswer::keepQuality, 2}},
        {"unknown values", "sometimes", "maybe", -3, {DataPreference::automatic, DataSuggestionAnswer::unanswered, 0}},
        {"wrong types", 1, true, "two", {DataPreference::automatic, DataSuggestionAnswer::unanswered, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaults defaults;
        if (!c.preference.is_null()) defaults.set("useLessData", c.preference);
        if (!c.answer.is_null()) defaults.set("useLessDataAnswer", c.answer);
        if (!c.dismissals.is_null()) defaults.set("useLessDataDismissals", c.dismissals);
        EXPECT_EQ(UseLessDataSettings::load(defaults), c.expected);
    }

    ReceiverAdaptiveState state;
    state.with([](ReceiverAdaptiveFields& fields) {
        fields.suggestionsEnabled = true;
        fields.trackerDismissals = 1;
        fields.effectiveRefreshHz = 120;
    });
    // The stored count of 0 is lower than the 1 already in the state. The larger of the two is
    // kept, so it stays 1 here, and the 2 applied further down raises it.
    state.applyUseLessDataSettings({DataPreference::on, DataSuggestionAnswer::saveData, 0});
    auto fields = state.snapshot();
    EXPECT_FALSE(fields.suggestionsEnabled);
    EXPECT_EQ(fields.trackerAnswer, DataSuggestionAnswer::saveData);
    EXPECT_EQ(fields.trackerDismissals, 1) << "dismissals already seen are never lowered";
    EXPECT_EQ(fields.reporting, UseLessDataReporting::preferenceOnly);
    EXPECT_EQ(fields.settings.preference, DataPreference::on);
    EXPECT_EQ(fields.effectiveRefreshHz, 120) << "the screen's rate is not the choice's";
    state.applyUseLessDataSettings({DataPreference::off, DataSuggestionAnswer::unanswered, 2});
    EXPECT_EQ(state.snapshot().trackerDismissals, 2);
}

}  // namespace
}  // namespace velkora::testing
