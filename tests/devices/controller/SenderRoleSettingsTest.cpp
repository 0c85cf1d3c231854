/*
 * Checks how the sender's settings are read from and written to a key store, with MemoryDefaults
 * as the store. SenderRoleSettings::load turns raw JSON values into typed settings and puts a
 * fallback where a value is missing or does not fit. The effective methods then decide which of
 * the loaded choices count in the current streaming mode, without changing the stored ones.
 * SenderSettingsStore goes the other way: its setters update the settings and write the key, some
 * on each call and some only on a change.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devices/settings/SenderSettingsStore.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

TEST(SenderRoleSettings, EmptyDefaultsGiveEveryFallback) {
    MemoryDefaults defaults;
    // Several switches fall back to on, video, input and the connection consents among them, while
    // keeping the computer available and the beta fall back to off. A missing key can therefore
    // not be read simply as false.
    auto s = SenderRoleSettings::load(defaults);
    EXPECT_EQ(s.mode, CaptureMode::mirror);
    EXPECT_EQ(s.quality, StreamQuality::best);
    EXPECT_EQ(s.streamingProfile, StreamingProfile::performance);
    EXPECT_EQ(s.customFrameRate, CustomFrameRateSelection::automatic);
    EXPECT_EQ(s.streamingPriority, StreamingPriority::balanced);
    EXPECT_EQ(s.codecPreference, CodecPreference::automatic);
    EXPECT_EQ(s.streamingMode, StreamingMode::automatic);
    EXPECT_TRUE(s.videoEnabled);
    EXPECT_TRUE(s.allowInput);
    EXPECT_TRUE(s.automaticallyAllowConnections);
    EXPECT_TRUE(s.autoConnectEnabled);
    EXPECT_TRUE(s.autoReconnectEnabled);
    EXPECT_FALSE(s.keepHostAvailableRequested);
    EXPECT_FALSE(s.adaptiveAutomaticBeta);
    EXPECT_EQ(s.mirrorDisplayUUID, std::nullopt);
    EXPECT_TRUE(s.knownReceiverIdentifiers.empty());
    EXPECT_TRUE(s.installIDByUDID.empty());
    EXPECT_EQ(s.extendShapeDefault.shape, ExtendDisplayShape::automatic);
}

// Text has to match exactly, and a value of the wrong type counts as missing. For the consent keys
// this means that a stored 0 or "no" does not switch them off: both stay at their fallback of
// true, and only a real false turns them off.
TEST(SenderRoleSettings, StoredValuesAreMatchedExactly) {
    struct Case {
        json stored;
        std::function<bool(const SenderRoleSettings&)> check;
        const char* what;
    };
    // How much one bad value spoils depends on the key. A number in the identifier map empties the
    // whole map, while a number in the known list is just dropped: the map entry for "A", the old
    // key's "p" and the list's "q" give install:A, p and q. An unknown shape discards the whole
    // record, even a valid full-display flag. With the known shape 21:9 only the bad fields fall
    // back, so "huge" becomes standard and "yes" becomes false.
    std::vector<std::pair<std::vector<std::pair<std::string, json>>, Case>> cases = {
        {{{"mode", "extend"}, {"videoEnabled", false}}, {{}, [](auto& s) { return s.mode == CaptureMode::mirror && !s.videoEnabled; }, "video off forces mirror"}},
        {{{"mode", "extend"}}, {{}, [](auto& s) { return s.mode == CaptureMode::extend; }, "extend without a video key"}},
        {{{"mode", "Extend"}}, {{}, [](auto& s) { return s.mode == CaptureMode::mirror; }, "letter case is another text"}},
        {{{"streamingProfile", "Performance"}}, {{}, [](auto& s) { return s.streamingProfile == StreamingProfile::performance; }, "profile case"}},
        {{{"streamingProfile", "efficiency"}}, {{}, [](auto& s) { return s.streamingProfile == StreamingProfile::efficiency; }, "efficiency"}},
        {{{"streamingProfile", "custom"}}, {{}, [](auto& s) { return s.streamingProfile == StreamingProfile::custom; }, "custom"}},
        {{{"streamingPriority", "preferLatency"}, {"customFrameRate", "fps90"}, {"streamingMode", "custom"}},
         {{}, [](auto& s) { return s.streamingPriority == StreamingPriority::preferLatency && s.customFrameRate == CustomFrameRateSelection::fps90 && s.streamingMode == StreamingMode::custom; }, "custom choices"}},
        {{{"quality", "fast"}, {"codecPreference", "hevc"}}, {{}, [](auto& s) { return s.quality == StreamQuality::fast && s.codecPreference == CodecPreference::hevc; }, "quality and codec"}},
        {{{"installIDByUDID", {{"u1", "A"}, {"u2", 7}}}}, {{}, [](auto& s) { return s.installIDByUDID.empty() && s.knownReceiverIdentifiers.empty(); }, "one non-string value empties the map"}},
        {{{"installIDByUDID", {{"u1", "A"}}}, {"wifiRemembered", {"p"}}, {"knownReceiverIdentifiers", {"q", 3}}},
         {{}, [](auto& s) { return s.knownReceiverIdentifiers == std::set<std::string>{"install:A", "p", "q"}; }, "known receivers merge"}},
        {{{"extendShapeDefault", {{"shape", "7:3"}, {"useFullDisplay", true}}}}, {{}, [](auto& s) { return s.extendShapeDefault.shape == ExtendDisplayShape::automatic && !s.extendShapeDefault.useFullDisplay; }, "unknown shape gives the whole default"}},
        {{{"extendShapeDefault", {{"shape", 3}}}}, {{}, [](auto& s) { return s.extendShapeDefault.shape == ExtendDisplayShape::automatic; }, "numeric shape"}},
        {{{"extendShapeDefault", {{"shape", "21:9"}, {"desktopSize", "huge"}, {"useFullDisplay", "yes"}}}},
         {{}, [](auto& s) { return s.extendShapeDefault.shape == ExtendDisplayShape::r21x9 && !s.extendShapeDefault.useFullDisplay && s.extendShapeDefault.desktopSize == ExtendDesktopSize::standard; }, "21:9 with a bad size"}},
        {{{"allowInput", "no"}, {"incomingSessionAutomaticallyAllow", 0}}, {{}, [](auto& s) { return s.allowInput && s.automaticallyAllowConnections; }, "non-Bool consent keys count as absent"}},
        {{{"allowInput", false}, {"incomingSessionAutomaticallyAllow", false}}, {{}, [](auto& s) { return !s.allowInput && !s.automaticallyAllowConnections; }, "Bool consent keys"}},
    };
    for (auto& [values, c] : cases) {
        // A new store for each row keeps the keys of one row from changing the result of the next.
        MemoryDefaults defaults;
        for (auto& [key, value] : values) defaults.set(key, value);
        EXPECT_TRUE(c.check(SenderRoleSettings::load(defaults))) << c.what;
    }
}

// This conversion is looser than the one for the consent keys. Any number other than zero is true,
// so -2.5 counts as true, and some texts such as "YES" and "1" do too. The text "2" is false
// although the number 2 would be true, and arrays and objects are false.
TEST(SenderRoleSettings, NonBoolValuesConvertLikeThePlatform) {
    struct Case {
        json stored;
        bool expected;
    } cases[] = {
        {true, true}, {false, false}, {1, true}, {-2.5, true}, {0, false}, {0.0, false}, {"true", true}, {"YES", true},
        {"1", true}, {"Yes", true}, {"no", false}, {"2", false}, {"", false}, {json::array(), false}, {json::object(), false},
    };
    for (const auto& c : cases) {
        MemoryDefaults defaults;
        defaults.set("keepMacAvailable", c.stored);
        // The fallback passed in is the opposite of the expected result. If a stored value were
        // wrongly treated as missing, the fallback would come back and the check would fail.
        EXPECT_EQ(storedBoolConverting(defaults, "keepMacAvailable", !c.expected), c.expected) << c.stored.dump();
    }
    MemoryDefaults empty;
    // Only a missing key yields the fallback. A stored value that cannot be understood gives false
    // instead.
    EXPECT_TRUE(storedBoolConverting(empty, "autostart", true));
}

TEST(SenderRoleSettings, AutomaticStreamingModeIgnoresTheCustomChoices) {
    // A default object is in the automatic streaming mode, so the custom values set below are
    // present but must have no effect yet.
    SenderRoleSettings s;
    s.streamingProfile = StreamingProfile::custom;
    s.customFrameRate = CustomFrameRateSelection::fps120;
    s.streamingPriority = StreamingPriority::preferFPS;
    s.codecPreference = CodecPreference::h264;
    s.quality = StreamQuality::fast;
    EXPECT_EQ(s.effectiveStreamingProfile(), StreamingProfile::performance);
    EXPECT_EQ(s.effectiveCustomFPS(), std::nullopt);
    EXPECT_EQ(s.effectiveStreamingPriority(), StreamingPriority::balanced);
    EXPECT_EQ(s.effectiveCodecPreference(), CodecPreference::automatic);
    EXPECT_EQ(s.effectiveQuality(), StreamQuality::best);
    // Only the mode changes here. The choices made before come into force at once, which shows
    // that the automatic mode hid them without overwriting them. The selection fps120 becomes the
    // number 120.
    s.streamingMode = StreamingMode::custom;
    EXPECT_EQ(s.effectiveStreamingProfile(), StreamingProfile::custom);
    EXPECT_EQ(s.effectiveCustomFPS(), 120);
    EXPECT_EQ(s.effectiveStreamingPriority(), StreamingPriority::preferFPS);
    EXPECT_EQ(s.effectiveCodecPreference(), CodecPreference::h264);
    EXPECT_EQ(s.effectiveQuality(), StreamQuality::fast);
    // The selection is still fps120 and the mode is still custom, but the frame rate is tied to
    // the profile, so leaving the custom profile is enough to give none.
    s.streamingProfile = StreamingProfile::efficiency;
    EXPECT_EQ(s.effectiveCustomFPS(), std::nullopt) << "a frame rate only with the custom profile";
}

TEST(SenderSettingsStore, SomeKeysAreWrittenOnEverySetOthersOnlyOnChange) {
    MemoryDefaults defaults;
    SenderSettingsStore store(defaults);
    // Best is already the value in force, so the key can only appear if this setter writes without
    // comparing first.
    store.setQuality(StreamQuality::best);
    EXPECT_EQ(defaults.value("quality"), json("best")) << "written although unchanged";
    store.setStreamingPriority(StreamingPriority::balanced);
    // The stored text is not the enumerator's name: balanced is written as "auto". Changing that
    // text would make values already stored unreadable, as the texts are matched exactly.
    EXPECT_EQ(defaults.value("streamingPriority"), json("auto"));
    store.setCustomFrameRate(CustomFrameRateSelection::fps30);
    EXPECT_EQ(defaults.value("customFrameRate"), json("fps30"));
    store.setExtendShapeDefault({ExtendDisplayShape::r16x9, true, ExtendDesktopSize::larger});
    EXPECT_EQ(defaults.value("extendShapeDefault"), (json{{"shape", "16:9"}, {"useFullDisplay", true}, {"desktopSize", "larger"}}));
    // Loading what was just written proves that the setter and the loader use the same texts for
    // the three fields, for example "larger" for the desktop size.
    EXPECT_EQ(SenderRoleSettings::load(defaults).extendShapeDefault.desktopSize, ExtendDesktopSize::larger);

    // The result says whether the value changed. Here the fallback mode is already Mirror, so the
    // setter returns false and the key stays absent, which keeps a fallback apart from a stored
    // choice.
    EXPECT_FALSE(store.setMode(CaptureMode::mirror));
    EXPECT_FALSE(defaults.contains("mode")) << "the same mode writes nothing";
    EXPECT_TRUE(store.setMode(CaptureMode::window));
    EXPECT_EQ(defaults.value("mode"), json("window"));
    EXPECT_FALSE(store.setStreamingMode(StreamingMode::automatic));
    EXPECT_FALSE(defaults.contains("streamingMode"));
    EXPECT_TRUE(store.setMirrorDisplayUUID("D1"));
    EXPECT_EQ(defaults.value("mirrorDisplayUUID"), json("D1"));
    // Going from "D1" to none is a change too, so the result is true. Removing the key means that
    // the next load finds no display, as if none had ever been chosen.
    EXPECT_TRUE(store.setMirrorDisplayUUID(std::nullopt));
    EXPECT_FALSE(defaults.contains("mirrorDisplayUUID")) << "none removes the key";
    EXPECT_TRUE(store.setKeepHostAvailableRequested(true));
    EXPECT_EQ(defaults.value("keepMacAvailable"), json(true));
}

}  // namespace
}  // namespace velkora::testing
