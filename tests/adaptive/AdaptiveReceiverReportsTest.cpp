/*
 * Checks how a receiver's hello fields and telemetry windows are turned into JSON and read back.
 * Encoding is compared as exact text, which fixes key names, key order and rounding. Decoding is
 * fed good and bad values side by side: in a hello a bad value costs its own key and what depends
 * on it, while a telemetry object without a usable window length is refused whole. The two
 * directions are not mirror images, since some fields are written but not read back the same, and
 * others are read but never written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveReceiverReports.h"

namespace velkora {
namespace {

using nlohmann::json;
using NetworkCost::Confidence;
using NetworkCost::Cost;
using NetworkCost::Interface;
using NetworkCost::Reachability;

// Reachability is not part of the wire form: the report goes out as remote and comes back as
// unknown, with interface, cost and confidence intact.
TEST(AdaptiveHelloFields, EncodesOnlyWhatIsPresentInWireOrder) {
    AdaptiveHelloFields fields;
    fields.effectiveRefreshHz = 120;
    fields.telemetry = true;
    fields.cost = NetworkCost::EndpointReport{Reachability::remote, Interface::wifi, {Cost::expensive, Confidence::medium}};
    fields.saveData = NetworkCost::DataPreference::automatic;
    fields.saveDataAnswer = NetworkCost::MeteredAnswer::keepQuality;
    // Comparing the text makes the key order count, which a comparison of JSON objects would not.
    EXPECT_EQ(fields.encode().dump(),
              R"({"effHz":120,"adaptiveTelemetry":1,"cost":{"cost":"expensive","conf":"medium","iface":"wifi"},)"
              R"("saveData":"auto","saveDataAnswer":"keepQuality"})");
    EXPECT_EQ(AdaptiveHelloFields::decode(json::parse(fields.encode().dump())).cost,
              (NetworkCost::EndpointReport{Reachability::unknown, Interface::wifi, {Cost::expensive, Confidence::medium}}));

    // The telemetry flag is left out when there is no refresh rate to go with it, and an
    // unanswered question is the same as sending no answer, so nothing remains to be written.
    AdaptiveHelloFields noRate;
    noRate.telemetry = true;
    noRate.saveDataAnswer = NetworkCost::MeteredAnswer::unanswered;
    EXPECT_EQ(noRate.encode().dump(), "{}");
}

TEST(AdaptiveHelloFields, DecodeRefusesBadValuesKeyByKey) {
    struct Case {
        const char* hello;
        std::optional<int> hz;
        bool telemetry;
        bool cost;
        std::optional<NetworkCost::DataPreference> saveData;
        std::optional<NetworkCost::MeteredAnswer> answer;
    };
    // A refresh rate has to be a whole number up to 240: 240.0 passes, while 0, 241, 60.5 and true
    // do not. Telemetry accepts 10000 but not 10001 or true, and it counts only next to a usable
    // rate. A cost needs its confidence. An array in place of an object gives empty fields instead
    // of an error.
    const Case cases[] = {
        {R"({"effHz":60,"adaptiveTelemetry":1})", 60, true, false, std::nullopt, std::nullopt},
        {R"({"effHz":240.0,"adaptiveTelemetry":10000})", 240, true, false, std::nullopt, std::nullopt},
        {R"({"effHz":0,"adaptiveTelemetry":1})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"effHz":241,"adaptiveTelemetry":1})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"effHz":60.5,"adaptiveTelemetry":1})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"effHz":true,"adaptiveTelemetry":1})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"effHz":60,"adaptiveTelemetry":true})", 60, false, false, std::nullopt, std::nullopt},
        {R"({"effHz":60,"adaptiveTelemetry":10001})", 60, false, false, std::nullopt, std::nullopt},
        {R"({"adaptiveTelemetry":1})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"cost":{"cost":"expensive","conf":"high"}})", std::nullopt, false, true, std::nullopt, std::nullopt},
        {R"({"cost":{"cost":"expensive"}})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"cost":"expensive"})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"({"saveData":"auto","saveDataAnswer":"saveData"})", std::nullopt, false, false,
         NetworkCost::DataPreference::automatic, NetworkCost::MeteredAnswer::saveData},
        {R"({"saveData":"always","saveDataAnswer":"unanswered"})", std::nullopt, false, false, std::nullopt,
         std::nullopt},
        {R"({"saveData":1,"saveDataAnswer":true})", std::nullopt, false, false, std::nullopt, std::nullopt},
        {R"([1,2])", std::nullopt, false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hello);
        const auto fields = AdaptiveHelloFields::decode(json::parse(c.hello));
        EXPECT_EQ(fields.effectiveRefreshHz, c.hz);
        EXPECT_EQ(fields.telemetry, c.telemetry);
        EXPECT_EQ(fields.cost.has_value(), c.cost);
        EXPECT_EQ(fields.saveData, c.saveData);
        EXPECT_EQ(fields.saveDataAnswer, c.answer);
    }
    // The interface is the optional part of a cost report. When it is missing the report is still
    // accepted, with the interface unknown.
    const auto noInterface = AdaptiveHelloFields::decode(json::parse(R"({"cost":{"cost":"expensive","conf":"high"}})"));
    EXPECT_EQ(noInterface.cost,
              (NetworkCost::EndpointReport{Reachability::unknown, Interface::unknown, {Cost::expensive, Confidence::high}}));
}

// Halves are rounded away from zero, so 2.25 becomes 2.3 and -2.25 becomes -2.3. The rate of
// 1,234,567 is cut to a million, and values that are not finite are dropped rather than written.
// The round trip of 40 ms is set but does not appear in the output.
TEST(AdaptiveReceiverTelemetry, WritesOneDecimalWithinAMillion) {
    AdaptiveReceiverTelemetry telemetry;
    telemetry.windowSeconds = 2.25;
    telemetry.deliveredFPS = 59.94;
    telemetry.decodedFPS = 1'234'567.0;
    telemetry.enqueuedFPS = -2.25;
    telemetry.decodeP95Ms = std::numeric_limits<double>::quiet_NaN();
    telemetry.presentationAgeMs = std::numeric_limits<double>::infinity();
    telemetry.lateDrops = 3;
    telemetry.rttMs = 40;
    telemetry.jitterMs = 7.5;
    telemetry.thermal = AdaptiveThermalLevel::serious;
    telemetry.lowPower = false;
    EXPECT_EQ(telemetry.encode().dump(),
              R"({"win":2.3,"deliveredFps":59.9,"decodedFps":1000000.0,"enqFps":-2.3,"late":3,"jit":7.5,)"
              R"("thermal":2,"lowPower":false})");

    // An infinite window length is dropped like any other such value, which leaves an empty object
    // that decoding would refuse.
    AdaptiveReceiverTelemetry notFinite;
    notFinite.windowSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(notFinite.encode().dump(), "{}");
}

// The window length decides first: 0.4 and 31 s are out of range, 30 is accepted, and true or the
// text "2" is not a number.
TEST(AdaptiveReceiverTelemetry, DecodeNeedsAWindowAndRefusesFieldsAlone) {
    for (const char* refused : {R"({"win":0.4,"deliveredFps":60})", R"({"win":31})", R"({"win":true})",
                                R"({"deliveredFps":60})", R"({"win":"2"})"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(AdaptiveReceiverTelemetry::decode(json::parse(refused)));
    }
    const auto read = AdaptiveReceiverTelemetry::decode(json::parse(
        R"({"win":30,"deliveredFps":60,"decodedFps":1001,"enqFps":true,"dec95":12.5,"presAge":-1,"late":3.5,)"
        R"("rtt":40,"jit":60001,"thermal":4,"lowPower":1})"));
    ASSERT_TRUE(read);
    // Lists what survives from the input. The frame rate of 1001, the negative age, the fractional
    // drop count, the jitter of 60001, the thermal level 4 and the flags of the wrong type each
    // leave their own field empty. The round trip is read here although encoding does not write
    // it.
    AdaptiveReceiverTelemetry expected;
    expected.windowSeconds = 30;
    expected.deliveredFPS = 60;
    expected.decodeP95Ms = 12.5;
    expected.rttMs = 40;
    EXPECT_EQ(*read, expected);

    // The accepted counterparts of the values refused above: a whole drop count, 3 as the highest
    // thermal level shown to pass, and a real boolean.
    const auto flags = AdaptiveReceiverTelemetry::decode(json::parse(R"({"win":2,"late":3,"thermal":3,"lowPower":true})"));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->lateDrops, 3);
    EXPECT_EQ(flags->thermal, AdaptiveThermalLevel::critical);
    EXPECT_EQ(flags->lowPower, true);
}

}  // namespace
}  // namespace velkora
