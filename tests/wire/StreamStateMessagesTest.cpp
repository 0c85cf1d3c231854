/*
 * Checks the messages that report displays, frame rate, codec, video and audio, and the state of a
 * display mode request. Each parser first decides whether the message counts at all, then how to
 * treat single bad fields: some refuse the message, others fall back to a default. The frame rate
 * and codec messages are also written and read back. DisplayModeRequestState is stepped through
 * begin, expire, confirm and reset in an order that matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wire/StreamStateMessages.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

TEST(MirrorDisplayState, Parse) {
    // Of the six entries only A, B and D stay: an empty uuid, a bare number and an entry without a
    // name are dropped. An empty name is allowed.
    auto update = MirrorDisplayStateUpdate::parse(Json::parse(R"({"type":"mirrorDisplayState","selectedUUID":"B",
        "displays":[{"uuid":"A","name":"Built-in","isMain":true,"displayID":0,"logicalWidth":1512.0,"logicalHeight":982,
                     "pixelWidth":3024,"pixelHeight":1964,"likelyVirtual":false},
                    {"uuid":"","name":"empty uuid"}, 7, {"uuid":"C"},
                    {"uuid":"B","name":"","displayID":4294967296,"isMain":"yes","pixelWidth":1.5},
                    {"uuid":"D","name":"x","displayID":-1}]})"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->selectedUUID, "B");
    ASSERT_EQ(update->displays.size(), 3u);
    // A displayID of 0 is a real value and is kept, not taken as missing.
    EXPECT_EQ(update->displays[0], (MirrorDisplayEntry{"A", "Built-in", true, 1512, 982, 3024, 1964, false, 0u}));
    // B stays although its other fields are unusable: "yes" gives false, a pixelWidth of 1.5 gives
    // 0 and not 1, and 4294967296 does not fit 32 bits, so it has no displayID.
    EXPECT_EQ(update->displays[1], (MirrorDisplayEntry{"B", "", false, 0, 0, 0, 0, false, std::nullopt}));
    EXPECT_EQ(update->displays[2].displayID, std::nullopt);

    // Displays that are not an array leave an empty list, and the message still counts.
    auto objectDisplays = MirrorDisplayStateUpdate::parse(Json::parse(R"({"type":"mirrorDisplayState","displays":{}})"));
    ASSERT_TRUE(objectDisplays);
    EXPECT_TRUE(objectDisplays->displays.empty());
    EXPECT_EQ(objectDisplays->selectedUUID, std::nullopt);
    EXPECT_FALSE(MirrorDisplayStateUpdate::parse(Json::parse(R"({"type":"videoState","displays":[]})")));
}

TEST(MaxFPSState, ParseAndEncode) {
    const Json full = Json::parse(R"({"type":"maxFPSState","enabled":true,"maxFPS":60,"availableTiers":[30,60],
        "encoderSafeFPS":120,"requestedFPS":60,"effectiveFPS":60,"reason":"requested"})");
    auto update = MaxFPSStateUpdate::parse(full);
    ASSERT_TRUE(update);
    EXPECT_EQ(*update, (MaxFPSStateUpdate{{true, 60}, {30, 60}, 120, 60, 60, "requested"}));
    auto body = update->encode();
    EXPECT_EQ(body.dump(), R"({"enabled":true,"maxFPS":60,"availableTiers":[30,60],"encoderSafeFPS":120,"requestedFPS":60,"effectiveFPS":60,"reason":"requested"})");
    // encode leaves out the type, so it has to be added before parse accepts the body.
    body["type"] = "maxFPSState";
    EXPECT_EQ(MaxFPSStateUpdate::parse(Json::parse(body.dump())), update);

    // Parses a copy of the full message with one key replaced, or erased when the value is null,
    // so each check below differs from a good message in one place.
    auto with = [&](const char* key, Json value) {
        Json message = full;
        if (value.is_null()) message.erase(key); else message[key] = value;
        return MaxFPSStateUpdate::parse(message);
    };
    EXPECT_FALSE(with("maxFPS", 0));
    EXPECT_FALSE(with("enabled", nullptr));
    EXPECT_FALSE(with("effectiveFPS", 59.5));
    EXPECT_FALSE(with("reason", 3));
    EXPECT_EQ(with("reason", "")->reason, "");
    // Missing or mistyped tiers fall back to the default list, while an empty array is taken as
    // sent.
    EXPECT_EQ(with("availableTiers", nullptr)->availableTiers, (std::vector<int64_t>{1, 5, 10, 24, 30, 60, 120}));
    EXPECT_EQ(with("availableTiers", "60")->availableTiers, MaxFPSStateUpdate::defaultTiers());
    EXPECT_TRUE(with("availableTiers", Json::array())->availableTiers.empty());
    // Unlike maxFPS, which must be at least 1, encoderSafeFPS may be negative and is passed on as
    // it is.
    EXPECT_EQ(with("encoderSafeFPS", -5)->encoderSafeFPS, -5);
}

TEST(ReceiverMaxFPSPreference, ParseNeedsABooleanAndAWholeRateOfAtLeastOne) {
    struct Case {
        const char* text;
        std::optional<ReceiverMaxFPSPreference> expected;
    };
    // 30.0 is refused although it is a whole number, because it is written as a fraction.
    // 18446744073709551615 does not fit a signed 64-bit integer and would become -1 if cast. Here
    // enabled must be a real boolean, so 1 is refused.
    const Case cases[] = {
        {R"({"enabled":true,"maxFPS":30})", ReceiverMaxFPSPreference{true, 30}},
        {R"({"enabled":false,"maxFPS":30})", ReceiverMaxFPSPreference{false, 30}},
        {R"({"enabled":true,"maxFPS":0})", std::nullopt},
        {R"({"enabled":true,"maxFPS":-5})", std::nullopt},
        {R"({"enabled":true,"maxFPS":"60"})", std::nullopt},
        {R"({"enabled":true,"maxFPS":30.0})", std::nullopt},
        {R"({"enabled":true,"maxFPS":18446744073709551615})", std::nullopt},
        {R"({"maxFPS":30})", std::nullopt},
        {R"({"enabled":1,"maxFPS":30})", std::nullopt},
        {R"([true,30])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiverMaxFPSPreference::parse(Json::parse(c.text)), c.expected) << c.text;
    EXPECT_EQ(ReceiverMaxFPSPreference({true, 24}).toJSON().dump(), R"({"enabled":true,"maxFPS":24})");
}

TEST(StreamCodecVideoAudioState, Parse) {
    auto codec = makeStreamCodecStateMessage(StreamCodec::hevc, "receiver decodes HEVC");
    EXPECT_EQ(codec.dump(), R"({"type":"streamCodecState","codec":"hevc","reason":"receiver decodes HEVC"})");
    EXPECT_EQ(parseStreamCodecStateMessage(Json::parse(codec.dump())), (StreamCodecState{StreamCodec::hevc, "receiver decodes HEVC"}));
    // A missing reason reads as empty text, but an unknown codec refuses the message.
    EXPECT_EQ(parseStreamCodecStateMessage(Json::parse(R"({"type":"streamCodecState","codec":"h264"})")),
              (StreamCodecState{StreamCodec::h264, ""}));
    EXPECT_FALSE(parseStreamCodecStateMessage(Json::parse(R"({"type":"streamCodecState","codec":"av1"})")));
    EXPECT_FALSE(parseStreamCodecStateMessage(Json::parse(R"({"type":"videoState","codec":"h264"})")));

    using Size = VideoState::Size;
    EXPECT_EQ(parseVideoStateMessage(Json::parse(R"({"type":"videoState","enabled":true,"width":1920,"height":1080})")),
              (VideoState{true, Size{1920, 1080}}));
    // The size is kept only when both sides are usable; a zero width or a missing height drops it
    // whole, and enabled still stands.
    EXPECT_EQ(parseVideoStateMessage(Json::parse(R"({"type":"videoState","enabled":false,"width":0,"height":1080})")),
              (VideoState{false, std::nullopt}));
    EXPECT_EQ(parseVideoStateMessage(Json::parse(R"({"type":"videoState","enabled":true,"width":1920})")),
              (VideoState{true, std::nullopt}));
    EXPECT_FALSE(parseVideoStateMessage(Json::parse(R"({"type":"videoState","enabled":"yes","width":1,"height":1})")));

    // False and "no answer" are different results here, so the optional itself is compared, not
    // its truth value.
    EXPECT_EQ(parseAudioState(Json::parse(R"({"type":"audioState","enabled":false})")), false);
    EXPECT_EQ(parseAudioState(Json::parse(R"({"type":"audioState"})")), std::nullopt);
    EXPECT_EQ(parseAudioState(Json::parse(R"({"type":"videoState","enabled":true})")), std::nullopt);
}

TEST(DisplayModeRequestState, OneRequestAtATime) {
    DisplayModeRequestState state;
    // With extend confirmed, asking for extend again does nothing unless the second argument
    // forces it. That forced request is then pending and blocks the one for mirror.
    state.confirm(ReceiverDisplayMode::extend);
    EXPECT_FALSE(state.begin(ReceiverDisplayMode::extend, false));
    EXPECT_TRUE(state.begin(ReceiverDisplayMode::extend, true));
    EXPECT_FALSE(state.begin(ReceiverDisplayMode::mirror, false));
    const int64_t first = state.pendingGeneration;

    // Expiry gives up the pending request only; the confirmed mode stays.
    state.expire(first);
    EXPECT_EQ(state.pendingMode, std::nullopt);
    EXPECT_EQ(state.confirmedMode, ReceiverDisplayMode::extend);

    ASSERT_TRUE(state.begin(ReceiverDisplayMode::mirror, false));
    // The new request has a generation of its own, so the old number no longer matches and mirror
    // stays pending.
    state.expire(first);  // an earlier request's timer
    EXPECT_EQ(state.pendingMode, ReceiverDisplayMode::mirror);
    state.confirm(ReceiverDisplayMode::mirror);
    EXPECT_EQ(state.pendingMode, std::nullopt);
    EXPECT_EQ(state.confirmedMode, ReceiverDisplayMode::mirror);
    state.reset();
    EXPECT_EQ(state.confirmedMode, std::nullopt);
}

}  // namespace
}  // namespace velkora
