/*
 * Pins the value types of the adaptive streaming model: their text and JSON forms, the constants
 * of the standard ladder and thresholds, and the arithmetic for sizes and receiver displays.
 * Values are built in place and compared whole, so the tests share no state and can run in any
 * order. JSON is checked in both directions: an encoded value is dumped to text, parsed again and
 * decoded to an equal value, and malformed input must decode to an empty result. Exact dumped
 * strings also fix key order and number formatting, so a reordered field fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveStreamingModel.h"

namespace velkora {
namespace {

using nlohmann::json;
using Decision = AdaptiveStreamingDecision;

TEST(AdaptiveStreamingModel, OperatingPointTextAndJSON) {
    EXPECT_EQ((AdaptiveOperatingPoint{1.0, 18'000'000, 60}).text(), "1.000\u00d7/18.0Mbps/60fps");
    EXPECT_EQ((AdaptiveOperatingPoint{0.875, 15'000'000, 60}).text(), "0.875\u00d7/15.0Mbps/60fps");
    // Equality is numeric, not bitwise: 0.0 and -0.0 differ in their sign bit but must count as
    // the same point.
    EXPECT_EQ((AdaptiveOperatingPoint{0.0, 1, 1}), (AdaptiveOperatingPoint{-0.0, 1, 1}));
    const AdaptiveOperatingPoint point{0.625, 6'000'000, 30};
    EXPECT_EQ(AdaptiveOperatingPoint::fromJSON(json::parse(point.toJSON().dump())), point);
    // In order: a missing fps, a scale given as a string, a fractional bit rate, and a boolean
    // scale. Decoding must refuse each one rather than convert it or fill in a default.
    for (const char* refused : {R"({"rasterScale":1,"bitrate":2})", R"({"rasterScale":"1","bitrate":2,"fps":3})",
                                R"({"rasterScale":1,"bitrate":2.5,"fps":3})", R"({"rasterScale":true,"bitrate":2,"fps":3})"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(AdaptiveOperatingPoint::fromJSON(json::parse(refused)));
    }
}

TEST(AdaptiveStreamingModel, StandardLadderAndThresholds) {
    const auto& ladder = AdaptiveStreamingLadder::standard();
    // Exact comparison of doubles works here because every raster step is a multiple of one
    // eighth, which binary floating point holds without rounding.
    EXPECT_EQ(ladder.rasterSteps, (std::vector<double>{0.5, 0.625, 0.75, 0.875, 1.0}));
    EXPECT_EQ(ladder.bitrateSteps, (std::vector<int64_t>{2'000'000, 3'000'000, 4'000'000, 6'000'000, 8'000'000,
                                                         10'000'000, 12'000'000, 15'000'000, 18'000'000}));
    // The starting rate is the top rung of the bit rate steps. The two saver limits below are
    // rungs as well, 6'000'000 and 0.75, so a change to the steps has to keep these values in
    // line.
    EXPECT_EQ(ladder.startBitrate, 18'000'000);
    EXPECT_EQ(ladder.saverBitrateTop, 6'000'000);
    EXPECT_EQ(ladder.saverRasterTop, 0.75);
    EXPECT_EQ(AdaptiveStreamingThresholds::restartSpacingSeconds(), 20.0);
    EXPECT_EQ(AdaptiveStreamingThresholds::telemetryLossLimitSeconds(), 30.0);
    const auto& thresholds = AdaptiveStreamingThresholds::standard();
    EXPECT_EQ(thresholds.rttInflationFactor, 1.6);
    EXPECT_EQ(thresholds.lowPowerFPSTop, 60);
    EXPECT_EQ(thresholds.thermalCriticalRasterTop, 0.75);
}

TEST(AdaptiveStreamingModel, EvidenceJSON) {
    AdaptiveStreamingEvidence empty;
    // Unset optional fields leave no key behind, while the two streaks are written even at zero,
    // because decoding requires them.
    EXPECT_EQ(empty.toJSON().dump(), R"({"badStreak":0,"healthyStreak":0})");
    EXPECT_EQ(AdaptiveStreamingEvidence::fromJSON(json::parse(empty.toJSON().dump())), empty);

    AdaptiveStreamingEvidence full;
    full.windowSeconds = 2;
    full.rttMs = 41.5;
    full.thermal = AdaptiveThermalLevel::serious;
    full.badStreak = 3;
    full.healthyStreak = 0;
    full.ceilingFPS = 60;
    full.dataPolicy = NetworkCost::DataPolicy::saver;
    // JSON has no way to write NaN, so the encoder must drop this reading; the expected text below
    // has no jitterMs key.
    full.jitterMs = std::numeric_limits<double>::quiet_NaN();
    const auto encoded = full.toJSON();
    // The keys are not in alphabetical order, which plain nlohmann::json would produce, so the
    // encoder has to keep insertion order. The thermal level travels as a number, here 2 for
    // serious, and the data policy as its name.
    EXPECT_EQ(encoded.dump(),
              R"({"windowSeconds":2.0,"rttMs":41.5,"thermal":2,"badStreak":3,"healthyStreak":0,"ceilingFPS":60,)"
              R"("dataPolicy":"saver"})");
    // The decoded copy has no jitter, and NaN compares unequal even to itself, so the field is
    // cleared before the round trip is compared.
    full.jitterMs.reset();
    EXPECT_EQ(AdaptiveStreamingEvidence::fromJSON(json::parse(encoded.dump())), full);

    // In order: a missing healthyStreak, a thermal number with no level, an unknown policy name, a
    // number given as a string, and an array where an object is expected. One bad optional field
    // refuses the whole record.
    for (const char* refused : {R"({"badStreak":0})", R"({"badStreak":0,"healthyStreak":0,"thermal":4})",
                                R"({"badStreak":0,"healthyStreak":0,"dataPolicy":"cheap"})",
                                R"({"badStreak":0,"healthyStreak":0,"rttMs":"40"})", R"([])"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(AdaptiveStreamingEvidence::fromJSON(json::parse(refused)));
    }
}

TEST(AdaptiveStreamingModel, DecisionEnumsAndSummary) {
    Decision decision;
    decision.action = Decision::Action::downshift;
    decision.reason = Decision::Reason::networkBitrateDown;
    decision.cause = Decision::Cause::network;
    EXPECT_EQ(decisionSummary(decision), "downshift/networkBitrateDown cause=network");
    EXPECT_EQ(rawValue(Decision::Reason::ceilingClamp), "ceilingClamp");
    EXPECT_EQ(enumFromRaw<Decision::Reason>("lastResortRasterBelowFloor"), Decision::Reason::lastResortRasterBelowFloor);
    // Text that names no enumerator gives an empty result instead of falling back to a default
    // value.
    EXPECT_FALSE(enumFromRaw<Decision::Reason>("Healthy"));
    EXPECT_FALSE(enumFromRaw<Decision::Action>(""));
    EXPECT_FALSE(enumFromRaw<Decision::Cause>("unknown"));
    EXPECT_FALSE(enumFromRaw<Decision::Dimension>("size"));
    // These comparisons depend on the declaration order of the enumerators, so reordering them
    // would change which level or cost counts as higher.
    EXPECT_LT(AdaptiveThermalLevel::fair, AdaptiveThermalLevel::serious);
    EXPECT_GT(Decision::ChangeCost::liveCaptureUpdate, Decision::ChangeCost::encoderReconfigure);
}

TEST(AdaptiveStreamingModel, EvenScaledSize) {
    struct Case {
        int64_t w, h;
        double scale;
        std::pair<int64_t, int64_t> expected;
    };
    // Sizes go down to an even number, with a floor of 2. 1080 × 0.875 = 945 becomes 944, and 1366
    // × 0.625 = 853.75 becomes 852, not the nearer 854. 3 × 0.5 = 1.5 would drop to 0 and is held
    // at 2.
    for (const auto& c : {Case{1920, 1080, 0.875, {1680, 944}}, Case{3, 3, 0.5, {2, 2}}, Case{1366, 768, 0.625, {852, 480}},
                          Case{1921, 1081, 1.0, {1920, 1080}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(evenScaledSize(c.w, c.h, c.scale), c.expected);
    }
    EXPECT_THROW(evenScaledSize(1, 1, std::numeric_limits<double>::infinity()), std::logic_error);
}

TEST(AdaptiveStreamingModel, ReceiverDisplayFromHello) {
    using SizeClass = AdaptiveReceiverDisplay::SizeClass;
    // The hello carries pixels and the display keeps points: 2048 / 2 = 1024 and 1536 / 2 = 768.
    EXPECT_EQ(AdaptiveReceiverDisplay::fromHello(2048, 1536, 2, "iPad"),
              (AdaptiveReceiverDisplay{1024, 768, 2, SizeClass::tablet}));
    EXPECT_EQ(AdaptiveReceiverDisplay::fromHello(1170, 2532, 3, "iPhone")->sizeClass, SizeClass::phone);
    // A fractional scale rounds to whole points: 2561 / 1.5 = 1707.33 becomes 1707.
    EXPECT_EQ(AdaptiveReceiverDisplay::fromHello(2561, 1440, 1.5, "Mac"),
              (AdaptiveReceiverDisplay{1707, 960, 1.5, SizeClass::desktop}));
    // Scales below and above the accepted range, a zero width, an oversized width, a NaN scale and
    // an unknown device kind each give no display at all, not a clamped one.
    for (auto refused : {AdaptiveReceiverDisplay::fromHello(2048, 1536, 0.4, "iPad"),
                         AdaptiveReceiverDisplay::fromHello(2048, 1536, 8.5, "iPad"),
                         AdaptiveReceiverDisplay::fromHello(0, 1536, 2, "iPad"),
                         AdaptiveReceiverDisplay::fromHello(400'000, 1536, 2, "iPad"),
                         AdaptiveReceiverDisplay::fromHello(2048, 1536, std::nan(""), "iPad"),
                         AdaptiveReceiverDisplay::fromHello(2048, 1536, 2, "Watch")})
        EXPECT_FALSE(refused);
    const AdaptiveReceiverDisplay display{1024, 768, 2, SizeClass::tablet};
    EXPECT_EQ(display.toJSON().dump(), R"({"pointsWide":1024,"pointsHigh":768,"scale":2.0,"sizeClass":"tablet"})");
    EXPECT_EQ(AdaptiveReceiverDisplay::fromJSON(json::parse(display.toJSON().dump())), display);
    EXPECT_FALSE(AdaptiveReceiverDisplay::fromJSON(json::parse(R"({"pointsWide":1,"pointsHigh":1,"scale":1,"sizeClass":"tv"})")));
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

}  // namespace
}  // namespace velkora
