// The receiver's Streaming page: what it shows of the sender's reports, which controls it locks, and what
// its choices ask of the sender, store and hand to the adaptive state.
#include <gtest/gtest.h>

#include "PageReading.h"
#include "adaptive/ReceiverAdaptiveState.h"
#include "settings/receiver/ReceiverStreamingPage.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::choiceTitles;
using testing::MemoryDefaults;
using testing::pageRow;
using testing::pageSection;

struct RecordingStreamingHost final : ReceiverStreamingHost {
    std::vector<std::string> calls;
    void requestStreamingProfile(const std::string& profile, const std::string& rate) override {
        calls.push_back("profile " + profile + " " + rate);
    }
    void sendStreamingPriority(const std::string& priority) override { calls.push_back("priority " + priority); }
    void requestMaxFPS(bool enabled, int64_t maxFPS) override {
        calls.push_back(std::string("maxFPS ") + (enabled ? "on " : "off ") + std::to_string(maxFPS));
    }
    void resyncAudio() override { calls.push_back("resync"); }
    void setAudioPreferred(bool preferred) override { calls.push_back(preferred ? "audio on" : "audio off"); }
    void setAVSyncOffset(int64_t ms) override { calls.push_back("offset " + std::to_string(ms)); }
};

ReceiverStreamingFacts connectedFacts(int version) {
    ReceiverStreamingFacts facts;
    facts.connected = true;
    facts.senderProtocolVersion = version;
    return facts;
}

class ReceiverStreamingPageTest : public ::testing::Test {
protected:
    // The page stays until the next one is built, so rows read straight off it are still there.
    const SettingsPage& page(const ReceiverStreamingFacts& facts) {
        shown = receiverStreamingPage(facts, defaults, adaptive, host);
        return shown;
    }
    std::vector<std::string> rowTitles(const SettingsSection& section) {
        std::vector<std::string> titles;
        for (const auto& row : section.rows) titles.push_back(row.title);
        return titles;
    }

    MemoryDefaults defaults;
    ReceiverAdaptiveState adaptive;
    RecordingStreamingHost host;
    SettingsPage shown;
};

TEST_F(ReceiverStreamingPageTest, AnAutomaticSenderLocksTheChoicesAndSaysWhyFirstWhileTheCodecStillShows) {
    auto facts = connectedFacts(15);
    facts.sender.streamingMode = "automatic";
    facts.sender.activeStreamCodec = "hevc";
    const auto shown = page(facts);
    const auto* video = pageSection(shown, "Video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->rows.front().kind, SettingsRow::Kind::caption);
    EXPECT_NE(video->rows.front().title.find("Streaming Mode is Automatic"), std::string::npos);
    EXPECT_FALSE(pageRow(shown, "Streaming Profile")->enabled);
    EXPECT_FALSE(pageRow(shown, "Streaming Priority")->enabled);
    EXPECT_EQ(pageRow(shown, "Codec")->value, "HEVC");

    facts.sender.streamingMode = "custom";
    facts.sender.streamingProfile = "custom";
    const auto custom = page(facts);
    EXPECT_TRUE(pageRow(custom, "Streaming Profile")->enabled);
    ASSERT_NE(pageRow(custom, "Frame Rate"), nullptr);
    EXPECT_TRUE(pageRow(custom, "Frame Rate")->enabled);
}

TEST_F(ReceiverStreamingPageTest, ChoicesAskTheSenderWithItsWireValues) {
    auto facts = connectedFacts(15);
    facts.sender.streamingProfile = "custom";
    facts.sender.customFrameRate = "fps60";
    const auto shown = page(facts);
    EXPECT_EQ(choiceTitles(*pageRow(shown, "Streaming Priority")), (std::vector<std::string>{"Latency", "Balanced", "Smoothness"}));
    EXPECT_EQ(pageRow(shown, "Streaming Priority")->chosen, 1u);  // "auto" is Balanced
    EXPECT_EQ(pageRow(shown, "Frame Rate")->chosen, 2u);
    pageRow(shown, "Streaming Profile")->chose(0);
    pageRow(shown, "Frame Rate")->chose(4);
    pageRow(shown, "Streaming Priority")->chose(0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"profile efficiency fps60", "profile custom fps120", "priority preferLatency"}));
}

TEST_F(ReceiverStreamingPageTest, CodecAndFrameRatePickerFollowTheConnectionAndProfile) {
    struct Case {
        const char* name;
        bool connected;
        std::optional<std::string> codec;
        std::string profile;
        std::string codecShown;
        bool frameRateShown;
    };
    const Case cases[] = {
        {"h264 while connected", true, "h264", "performance", "H.264", false},
        {"nothing reported while connected", true, std::nullopt, "efficiency", "H.264", false},
        {"not connected", false, "hevc", "custom", "—", true},
    };
    for (const auto& c : cases) {
        ReceiverStreamingFacts facts;
        facts.connected = c.connected;
        facts.sender.activeStreamCodec = c.codec;
        facts.sender.streamingProfile = c.profile;
        const auto shown = page(facts);
        EXPECT_EQ(pageRow(shown, "Codec")->value, c.codecShown) << c.name;
        EXPECT_EQ(pageRow(shown, "Frame Rate") != nullptr, c.frameRateShown) << c.name;
    }
}

TEST_F(ReceiverStreamingPageTest, TheMaximumFPSSectionNeedsVersion15AndWaitsForTheSendersCap) {
    EXPECT_EQ(pageSection(page(connectedFacts(14)), "Maximum FPS"), nullptr);
    const auto waiting = page(connectedFacts(15));
    ASSERT_NE(pageSection(waiting, "Maximum FPS"), nullptr);
    EXPECT_EQ(pageRow(waiting, "Maximum FPS")->value, "Waiting for the other computer");
    auto gone = connectedFacts(15);
    gone.connected = false;
    EXPECT_EQ(pageRow(page(gone), "Maximum FPS")->value, "Unavailable");
}

TEST_F(ReceiverStreamingPageTest, TheCapPickerShowsTheNearestTierOfTheSendersList) {
    struct Case {
        const char* name;
        std::vector<int64_t> tiers;  // the sender's list; empty: the default one
        int64_t cap;
        std::string shown;
        size_t choiceCount;
    };
    const Case cases[] = {
        {"a cap between tiers shows the one below", {}, 50, "30", 7},
        {"a cap below every tier shows the smallest", {}, 0, "1", 7},
        {"a listed cap shows itself", {}, 120, "120", 7},
        {"the sender's own list", {24, 48, 96}, 60, "48", 3},
    };
    for (const auto& c : cases) {
        auto facts = connectedFacts(15);
        facts.confirmedMaxFPS = ReceiverMaxFPSPreference{true, c.cap};
        facts.lastMaxFPSState = MaxFPSStateUpdate{};
        facts.lastMaxFPSState->availableTiers = c.tiers;
        const auto shown = page(facts);
        const auto* picker = pageRow(shown, "Maximum FPS");
        ASSERT_NE(picker, nullptr) << c.name;
        ASSERT_EQ(picker->kind, SettingsRow::Kind::choice) << c.name;
        EXPECT_EQ(picker->choices.size(), c.choiceCount) << c.name;
        EXPECT_EQ(picker->choices[*picker->chosen].title, c.shown) << c.name;
    }
    EXPECT_EQ(choiceTitles(*pageRow(page([] {
                  auto facts = connectedFacts(15);
                  facts.confirmedMaxFPS = ReceiverMaxFPSPreference{true, 60};
                  return facts;
              }()),
                                    "Maximum FPS")),
              (std::vector<std::string>{"1", "5", "10", "24", "30", "60", "120"}));
}

TEST_F(ReceiverStreamingPageTest, APendingCapIsShownLockedWithItsProgressAndChoicesAskForTheCap) {
    auto facts = connectedFacts(15);
    facts.confirmedMaxFPS = ReceiverMaxFPSPreference{false, 60};
    const auto off = page(facts);
    EXPECT_EQ(rowTitles(*pageSection(off, "Maximum FPS")), (std::vector<std::string>{"Enforce Maximum FPS"}));
    pageRow(off, "Enforce Maximum FPS")->toggled(true);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"maxFPS on 60"}));

    facts.pendingMaxFPS = ReceiverMaxFPSPreference{true, 30};
    const auto pending = page(facts);
    EXPECT_TRUE(pageRow(pending, "Enforce Maximum FPS")->on);
    EXPECT_FALSE(pageRow(pending, "Enforce Maximum FPS")->enabled);
    EXPECT_FALSE(pageRow(pending, "Maximum FPS")->enabled);
    EXPECT_NE(pageRow(pending, "Updating Maximum FPS…"), nullptr);

    facts.pendingMaxFPS.reset();
    facts.confirmedMaxFPS = ReceiverMaxFPSPreference{true, 60};
    const auto confirmed = page(facts);
    EXPECT_EQ(pageRow(confirmed, "Updating Maximum FPS…"), nullptr);
    pageRow(confirmed, "Maximum FPS")->chose(6);
    EXPECT_EQ(host.calls.back(), "maxFPS on 120");
}

TEST_F(ReceiverStreamingPageTest, TheLimitSentenceShowsOnlyWhenTheEncoderSafeRateIsBelowTheRequest) {
    auto facts = connectedFacts(15);
    facts.sender.streamingProfile = "performance";
    facts.confirmedMaxFPS = ReceiverMaxFPSPreference{false, 60};
    facts.lastMaxFPSState = MaxFPSStateUpdate{};
    facts.lastMaxFPSState->requestedFPS = 120;
    facts.lastMaxFPSState->encoderSafeFPS = 60;
    EXPECT_NE(pageRow(page(facts), "Performance requests 120 FPS. Limited to 60 FPS at this display size."), nullptr);
    facts.lastMaxFPSState->encoderSafeFPS = 120;
    EXPECT_EQ(rowTitles(*pageSection(page(facts), "Maximum FPS")), (std::vector<std::string>{"Enforce Maximum FPS"}));
}

TEST_F(ReceiverStreamingPageTest, TheStoredDataChoiceIsReadStrictly) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"off", "Off"}, {"on", "On"}, {"auto", "Automatic"}, {"AUTO", "Automatic"}, {"On", "Automatic"}, {std::nullopt, "Automatic"}};
    for (const auto& [stored, shown] : cases) {
        if (stored) defaults.setString("useLessData", *stored);
        else defaults.remove("useLessData");
        const auto* picker = pageRow(page({}), "Use Less Data");
        EXPECT_EQ(picker->choices[*picker->chosen].title, shown) << stored.value_or("(none)");
    }
}

TEST_F(ReceiverStreamingPageTest, ChoosingADataChoiceStoresItAndConfiguresTheAdaptiveStateAtOnce) {
    defaults.setInteger("useLessDataDismissals", 5);
    defaults.setString("useLessDataAnswer", "keepQuality");
    adaptive.with([](ReceiverAdaptiveFields& fields) { fields.suggestionsEnabled = true; });
    pageRow(page({}), "Use Less Data")->chose(1);
    EXPECT_EQ(defaults.string("useLessData", ""), "on");
    const auto fields = adaptive.snapshot();
    EXPECT_EQ(fields.settings.preference, DataPreference::on);
    EXPECT_EQ(fields.settings.dismissals, 2);
    EXPECT_EQ(fields.trackerDismissals, 2);
    EXPECT_EQ(fields.trackerAnswer, DataSuggestionAnswer::keepQuality);
    EXPECT_EQ(fields.reporting, UseLessDataReporting::preferenceOnly);
    EXPECT_FALSE(fields.suggestionsEnabled);

    // A tracker that has seen two dismissals is not lowered by a stored 0.
    defaults.setInteger("useLessDataDismissals", 0);
    pageRow(page({}), "Use Less Data")->chose(2);
    EXPECT_EQ(defaults.string("useLessData", ""), "off");
    EXPECT_EQ(adaptive.snapshot().trackerDismissals, 2);
}

TEST_F(ReceiverStreamingPageTest, TheAudioSwitchNeedsAConnectedSenderOfVersion12) {
    struct Case {
        const char* name;
        bool connected;
        int version;
        bool enabled;
        bool versionCaption;
    };
    const Case cases[] = {
        {"version 11", true, 11, false, true},
        {"version 12", true, 12, true, false},
        {"not connected", false, 1, false, false},
    };
    for (const auto& c : cases) {
        ReceiverStreamingFacts facts;
        facts.connected = c.connected;
        facts.senderProtocolVersion = c.version;
        const auto shown = page(facts);
        EXPECT_EQ(pageRow(shown, "Audio")->enabled, c.enabled) << c.name;
        EXPECT_EQ(pageRow(shown, "The other computer's version of Velkora doesn't support audio.") != nullptr, c.versionCaption)
            << c.name;
    }
    pageRow(page(connectedFacts(12)), "Audio")->toggled(true);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"audio on"}));
}

TEST_F(ReceiverStreamingPageTest, TheSyncOffsetIsSetWhileAudioIsWishedForConnectedOrNot) {
    ReceiverStreamingFacts facts;  // not connected
    facts.avSyncOffsetMs = 150;
    defaults.setBool("audioPreferred", true);
    auto shown = page(facts);
    EXPECT_EQ(pageRow(shown, "A/V Sync")->value, "+150 ms");
    EXPECT_TRUE(pageRow(shown, "A/V Sync Offset")->enabled);
    EXPECT_EQ(pageRow(shown, "A/V Sync Offset")->range, (SettingsRow::Range{-1000, 1000, 25}));
    EXPECT_EQ(pageRow(shown, "A/V Sync Offset")->number, 150);
    ASSERT_NE(pageRow(shown, "Reset"), nullptr);
    EXPECT_TRUE(pageRow(shown, "Reset")->enabled);
    pageRow(shown, "Reset")->press();
    pageRow(shown, "A/V Sync Offset")->moved(-75);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"offset 0", "offset -75"}));

    defaults.setBool("audioPreferred", false);
    auto connected = connectedFacts(12);
    connected.avSyncOffsetMs = 150;
    shown = page(connected);
    EXPECT_FALSE(pageRow(shown, "A/V Sync Offset")->enabled);
    EXPECT_FALSE(pageRow(shown, "Reset")->enabled);

    connected.avSyncOffsetMs = 0;
    shown = page(connected);
    EXPECT_EQ(pageRow(shown, "A/V Sync")->value, "0 ms");
    EXPECT_EQ(pageRow(shown, "Reset"), nullptr);
}

TEST_F(ReceiverStreamingPageTest, ResyncNeedsAConnectionWithAudioPlaying) {
    const std::tuple<bool, bool, bool> cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& [connected, playing, enabled] : cases) {
        ReceiverStreamingFacts facts;
        facts.connected = connected;
        facts.audioPlaying = playing;
        EXPECT_EQ(pageRow(page(facts), "Resync")->enabled, enabled) << connected << playing;
    }
    auto facts = connectedFacts(12);
    facts.audioPlaying = true;
    pageRow(page(facts), "Resync")->press();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"resync"}));
}

TEST_F(ReceiverStreamingPageTest, TheCurrentStreamShowsWholePixelsAndTheShownRateWhileConnected) {
    auto facts = connectedFacts(15);
    facts.sender.videoSize = {2560, 1600};
    facts.fps = 60.7;
    const auto shown = page(facts);
    EXPECT_EQ(pageRow(shown, "Stream Resolution")->value, "2560 × 1600");
    EXPECT_EQ(pageRow(shown, "Frame Rate")->value, "60 fps");
    // The stream's section comes last, after the Data and Audio sections.
    EXPECT_EQ(shown.sections.back().header, "Current Stream");
    EXPECT_EQ(shown.sections[shown.sections.size() - 2].header, "Audio");
    EXPECT_EQ(shown.sections[shown.sections.size() - 3].header, "Data");

    facts.sender.videoSize = {0, 0};
    EXPECT_EQ(pageSection(page(facts), "Current Stream"), nullptr);
    facts.sender.videoSize = {2560, 1600};
    facts.connected = false;
    EXPECT_EQ(pageSection(page(facts), "Current Stream"), nullptr);
}

TEST(ReceiverAVSyncText, SignsOnlyPositiveOffsets) {
    const std::pair<int64_t, std::string> cases[] = {{0, "0 ms"}, {25, "+25 ms"}, {1, "+1 ms"}, {-50, "-50 ms"}, {-1000, "-1000 ms"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(formatAVSyncOffset(ms), text) << ms;
}

}  // namespace
}  // namespace velkora
