/*
 * Checks the rules that decide which custom frame rate is in force, how a remote request to change
 * a setting is answered, and which texts are shown for the choices. The functions under test take
 * the mode and the current setting as plain arguments and return a comparable value, so the tests
 * need no session and share no state.
 */
#include <gtest/gtest.h>

#include "devices/settings/StreamingSettingsChoices.h"

namespace velkora {
namespace {

TEST(StreamingSettingsChoices, CustomFrameRateOnlyWhenModeAndProfileAreCustom) {
    struct Case {
        StreamingMode mode;
        StreamingProfile profile;
        CustomFrameRateSelection selection;
        std::optional<int> fps;
    };
    // Row two is the one that yields 60; rows one, four and five each change one of its inputs
    // (profile, mode, selection) and get no rate.
    const Case cases[] = {
        {StreamingMode::custom, StreamingProfile::efficiency, CustomFrameRateSelection::fps60, std::nullopt},
        {StreamingMode::custom, StreamingProfile::custom, CustomFrameRateSelection::fps60, 60},
        {StreamingMode::custom, StreamingProfile::custom, CustomFrameRateSelection::fps120, 120},
        {StreamingMode::automatic, StreamingProfile::custom, CustomFrameRateSelection::fps60, std::nullopt},
        {StreamingMode::custom, StreamingProfile::custom, CustomFrameRateSelection::automatic, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(customFrameRateInForce(c.mode, c.profile, c.selection), c.fps) << rawValue(c.selection);
}

TEST(StreamingSettingsChoices, RequestsAreRefusedInAutomaticModeAndOtherwiseAppliedWhenTheyChangeSomething) {
    using Priority = RemoteStreamingSettingOutcome<StreamingPriority>;
    // The requested priority equals the current one, yet the answer is a rejection: the mode is
    // judged before the values are compared.
    EXPECT_EQ(priorityRequestOutcome(StreamingMode::automatic, StreamingPriority::balanced, StreamingPriority::balanced),
              Priority{Priority::RejectedAutomatic{}});
    EXPECT_EQ(priorityRequestOutcome(StreamingMode::custom, StreamingPriority::balanced, StreamingPriority::balanced),
              Priority{Priority::Unchanged{}});
    EXPECT_EQ(priorityRequestOutcome(StreamingMode::custom, StreamingPriority::balanced, StreamingPriority::preferFPS),
              Priority{Priority::Apply{StreamingPriority::preferFPS}});

    using Profile = RemoteStreamingSettingOutcome<StreamingProfileSetting>;
    const StreamingProfileSetting current{StreamingProfile::custom, CustomFrameRateSelection::fps60};
    EXPECT_EQ(profileRequestOutcome(StreamingMode::custom, current, StreamingProfile::custom, CustomFrameRateSelection::fps90),
              (Profile{Profile::Apply{{StreamingProfile::custom, CustomFrameRateSelection::fps90}}}));
    // A request without a rate keeps the current fps60, so the result equals the current setting
    // and nothing is applied.
    EXPECT_EQ(profileRequestOutcome(StreamingMode::custom, current, StreamingProfile::custom, std::nullopt),
              Profile{Profile::Unchanged{}});
    // The requested fps30 is dropped and the current fps60 is carried into the applied setting, so
    // the custom rate survives a change to another profile.
    EXPECT_EQ(profileRequestOutcome(StreamingMode::custom, current, StreamingProfile::efficiency,
                                    CustomFrameRateSelection::fps30),
              (Profile{Profile::Apply{{StreamingProfile::efficiency, CustomFrameRateSelection::fps60}}}))
        << "a rate counts only for the custom profile";
    EXPECT_EQ(profileRequestOutcome(StreamingMode::automatic, current, StreamingProfile::efficiency, std::nullopt),
              Profile{Profile::RejectedAutomatic{}});
}

TEST(StreamingSettingsChoices, Titles) {
    EXPECT_EQ(streamingTitle(StreamingPriority::balanced), "Balanced");
    // The shown title need not follow the enumerator's name: preferFPS reads "Smoothness".
    EXPECT_EQ(streamingTitle(StreamingPriority::preferFPS), "Smoothness");
    EXPECT_EQ(streamingTitle(StreamingProfile::performance), "Performance");
    EXPECT_EQ(streamingTitle(StreamingMode::custom), "Custom");
    EXPECT_EQ(streamingTitle(CustomFrameRateSelection::automatic), "Auto");
    EXPECT_EQ(streamingTitle(CustomFrameRateSelection::fps90), "90");
    EXPECT_EQ(streamingExplanation(StreamingProfile::efficiency), "Lower power/bandwidth, up to 60 FPS.");
}

}  // namespace
}  // namespace velkora
