/*
 * Pins how the frame rate is chosen from the profile, the receiver's hello, the user's ceiling and
 * the H.264 encoder's limit, and how the result is reported. makeMaxFPSStateMessage turns these
 * inputs and a capture size into the message for the receiver, while targetFrameRate yields the
 * rate to stream at and the reason for it. In both the lowest limit wins, and ties have a fixed
 * winner. The last test fixes the stored form of a receiver's preference.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sender/video/FrameRatePolicy.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using StreamingFPSPolicy::LimitReason;
using StreamingFPSPolicy::Rate;

TEST(FrameRatePolicy, MaxFPSStateMessageBytes) {
    FrameRateInputs inputs;
    inputs.profile = StreamingProfile::efficiency;
    inputs.helloMaxFPS = 60;
    inputs.receiverPreference = {false, 60};
    // A size of 0x0 does not hold the rate down here: the encoder limit is reported as 120.
    auto message = makeMaxFPSStateMessage(15, inputs, 0, 0);
    ASSERT_TRUE(message);
    // The full text is compared, so key order counts as well. Requested rate and receiver limit
    // are both 60, and on such a tie the reason names the receiver.
    EXPECT_EQ(message->dump(),
              R"({"type":"maxFPSState","enabled":false,"maxFPS":60,"availableTiers":[1,5,10,24,30,60],)"
              R"("encoderSafeFPS":120,"requestedFPS":60,"effectiveFPS":60,"reason":"receiverCapability"})");

    // Protocol 15 gets the message; 14, or a protocol not yet known, gets none.
    EXPECT_FALSE(makeMaxFPSStateMessage(14, inputs, 0, 0));
    EXPECT_FALSE(makeMaxFPSStateMessage(std::nullopt, inputs, 0, 0));
}

// The effective rate is the smallest of the requested rate, the receiver's limit, the encoder's
// limit and, when enabled, the user's ceiling. Tiers are cut by the receiver and the encoder but
// not by the ceiling, so with a ceiling of 24 the receiver is still offered 120.
TEST(FrameRatePolicy, MaxFPSStateLimits) {
    struct Case {
        const char* name;
        StreamingProfile profile;
        std::optional<int> customFPS;
        std::optional<int> helloMaxFPS;
        ReceiverMaxFPSPreference preference;
        int64_t width, height;
        std::vector<int> tiers;
        int encoderSafe, requested, effective;
        const char* reason;
    };
    // The encoder limit shrinks as macroblocks grow. 3840x2160 is 240 * 135 = 32400 blocks and
    // gives 63; 7680x4320 has four times as many and gives 15. At 15 the tiers stop at 10, the
    // last step that fits. An empty {} in the rate columns means the value is absent.
    const Case cases[] = {
        {"4K caps H.264 below the receiver's 120", StreamingProfile::performance, {}, 120, {false, 60}, 3840, 2160,
         {1, 5, 10, 24, 30, 60}, 63, 120, 63, "encoderThroughput"},
        {"no maxFPS in the hello: receiver limit 60, tiers up to 60", StreamingProfile::performance, {}, {},
         {false, 30}, 1920, 1080, {1, 5, 10, 24, 30, 60}, 253, 120, 60, "receiverCapability"},
        {"the user's ceiling, sent with its rate", StreamingProfile::performance, {}, 120, {true, 24}, 1920, 1080,
         {1, 5, 10, 24, 30, 60, 120}, 253, 120, 24, "userCeiling"},
        {"a disabled ceiling still reports its rate", StreamingProfile::custom, 45, 120, {false, 24}, 1920, 1080,
         {1, 5, 10, 24, 30, 60, 120}, 253, 45, 45, "requested"},
        {"custom 0 asks for 1", StreamingProfile::custom, 0, 120, {false, 60}, 1920, 1080,
         {1, 5, 10, 24, 30, 60, 120}, 253, 1, 1, "requested"},
        {"custom 240 asks for 120", StreamingProfile::custom, 240, 120, {false, 60}, 1920, 1080,
         {1, 5, 10, 24, 30, 60, 120}, 253, 120, 120, "receiverCapability"},
        {"a receiver maximum of 1 offers one tier", StreamingProfile::efficiency, {}, 1, {false, 60}, 1920, 1080,
         {1}, 253, 60, 1, "receiverCapability"},
        {"an 8K capture", StreamingProfile::efficiency, {}, 120, {false, 60}, 7680, 4320, {1, 5, 10}, 15, 60, 15,
         "encoderThroughput"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateInputs inputs;
        inputs.profile = c.profile;
        inputs.customFPS = c.customFPS;
        inputs.helloMaxFPS = c.helloMaxFPS;
        inputs.receiverPreference = c.preference;
        auto message = makeMaxFPSStateMessage(15, inputs, c.width, c.height);
        ASSERT_TRUE(message);
        EXPECT_EQ((*message)["availableTiers"].get<std::vector<int>>(), c.tiers);
        EXPECT_EQ((*message)["encoderSafeFPS"], c.encoderSafe);
        EXPECT_EQ((*message)["requestedFPS"], c.requested);
        EXPECT_EQ((*message)["effectiveFPS"], c.effective);
        EXPECT_EQ((*message)["reason"], c.reason);
        EXPECT_EQ((*message)["enabled"], c.preference.enabled);
        EXPECT_EQ((*message)["maxFPS"], c.preference.maxFPS);
    }
}

// The H.264 limit applies when HEVC cannot take over. The encoder is named as the reason only if
// it lowers the rate: a request for 1 against a limit of 1 stays "requested", whereas a tie with
// the receiver's limit goes to the receiver.
TEST(FrameRatePolicy, TargetFrameRateHoldsH264ToItsLimit) {
    struct Case {
        const char* name;
        StreamingProfile profile;
        std::optional<int> customFPS;
        std::optional<int> helloMaxFPS;
        bool hevcBothSides;
        int64_t width, height;
        Rate expected;
    };
    // Unlike in the state message, an empty size here means a limit of 1, so a request for 30
    // without HEVC comes out as 1.
    const Case cases[] = {
        {"1080p60 is well within H.264", StreamingProfile::efficiency, {}, 120, true, 1920, 1080, {60, LimitReason::requested}},
        {"4K120 without HEVC drops to the H.264 rate", StreamingProfile::performance, {}, 120, false, 3840, 2160,
         {63, LimitReason::encoderThroughput}},
        {"4K120 with HEVC keeps the rate", StreamingProfile::performance, {}, 120, true, 3840, 2160,
         {120, LimitReason::receiverCapability}},
        {"4K60 stays H.264 at 60", StreamingProfile::efficiency, {}, 120, true, 3840, 2160, {60, LimitReason::requested}},
        {"an empty size with no HEVC: 1", StreamingProfile::custom, 30, 120, false, 0, 1080, {1, LimitReason::encoderThroughput}},
        {"an empty size asking for 1 keeps its reason", StreamingProfile::custom, 1, 120, false, 0, 1080,
         {1, LimitReason::requested}},
        {"before the hello the receiver limit is 60", StreamingProfile::performance, {}, {}, false, 1920, 1080,
         {60, LimitReason::receiverCapability}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateInputs inputs;
        inputs.profile = c.profile;
        inputs.customFPS = c.customFPS;
        inputs.helloMaxFPS = c.helloMaxFPS;
        inputs.hevcAvailable = c.hevcBothSides;
        // The receiver lists both codecs in every case, which leaves hevcAvailable as the switch
        // between the HEVC and H.264 outcomes.
        inputs.receiverCodecs = std::vector<std::string>{"h264", "hevc"};
        EXPECT_EQ(targetFrameRate(inputs, c.width, c.height), c.expected);
    }
}

TEST(FrameRatePolicy, PreferenceIsStoredPerPeer) {
    testing::MemoryDefaults defaults;
    ReceiverMaxFPSPreference{true, 30}.save(defaults, "PEER-1");
    // Reads the raw value instead of loading the preference back, so a changed key or field name
    // fails here even if saving and loading still agreed. The peer's id is part of the key and
    // keeps receivers apart.
    auto stored = defaults.value("receiverMaxFPS.PEER-1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (nlohmann::json{{"enabled", true}, {"maxFPS", 30}}));
}

}  // namespace
}  // namespace velkora
