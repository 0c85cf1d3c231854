/*
 * Pins down how loosely typed JSON values become integers, doubles, booleans, strings and
 * enumerators. The payload readers take a pointer to a value and a range, while the wire readers
 * take a message and a key. Both answer with an empty optional when a value does not fit, so a
 * caller can tell a refusal from a real 0 or false. The two families differ on booleans, and the
 * tests hold that difference in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "foundation/NumericPayloadReaders.h"
#include "wire/WireEnumerations.h"
#include "foundation/WireJSON.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

TEST(NumericPayloadReaders, EvenClampedDimension) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, int64_t>> cases = {
        {1919.7, 1918}, {1920.0, 1920}, {3e9, 1'073'741'824}, {-3.5, -4}, {-3e9, -1'073'741'824},
        {std::nan(""), 0}, {inf, 1'073'741'824}, {-inf, -1'073'741'824}, {0.9, 0}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(evenClampedDimension(x), expected) << x;
}

// The last argument of the integer reader demands a whole number: 5.5 is refused with true and cut
// to 5 with false. Bounds are inclusive, and a value beyond them is refused, not clamped.
TEST(NumericPayloadReaders, IntegersAndDoubles) {
    const Json yes = true, five = 5, fiveText = "5", fiveAndHalf = 5.5, big = 100001, limit = 100000;
    EXPECT_EQ(numericIntValue(&yes, 0, 10, false), std::nullopt);
    EXPECT_EQ(numericIntValue(&fiveText, 0, 10, false), std::nullopt);
    EXPECT_EQ(numericIntValue(nullptr, 0, 10, false), std::nullopt);
    EXPECT_EQ(numericIntValue(&five, 0, 10, true), 5);
    EXPECT_EQ(numericIntValue(&fiveAndHalf, 0, 10, true), std::nullopt);
    EXPECT_EQ(numericIntValue(&fiveAndHalf, 0, 10, false), 5);
    EXPECT_EQ(numericIntValue(&big, 0, 100000, true), std::nullopt);
    EXPECT_EQ(numericIntValue(&limit, 0, 100000, true), 100000);

    // The range is checked before the fraction is dropped: -0.5 is below a minimum of 0 even
    // though it would truncate to 0, while a minimum of -1 lets it through.
    EXPECT_EQ(exactBoundedInt(-0.5, 0, 10, false), std::nullopt);
    EXPECT_EQ(exactBoundedInt(-0.5, -1, 10, false), 0);
    // INT64_MAX is about 9.22e18. Converting a larger double to int64_t is undefined behaviour in
    // C++, so the bound has to be tested on the double itself.
    EXPECT_EQ(exactBoundedInt(9.5e18, INT64_MIN, INT64_MAX, false), std::nullopt);
    EXPECT_EQ(exactBoundedInt(-9.5e18, INT64_MIN, INT64_MAX, false), std::nullopt);
    EXPECT_EQ(exactBoundedInt(std::nan(""), 0, 10, false), std::nullopt);

    const Json low = 0.4, high = 31, mid = 12.5, integer = 12;
    EXPECT_EQ(numericDoubleValue(&low, 0.5, 30), std::nullopt);
    EXPECT_EQ(numericDoubleValue(&high, 0.5, 30), std::nullopt);
    EXPECT_EQ(numericDoubleValue(&yes, 0.5, 30), std::nullopt);
    EXPECT_EQ(numericDoubleValue(&mid, 0.5, 30), 12.5);
    EXPECT_EQ(numericDoubleValue(&integer, 0.5, 30), 12.0);
}

TEST(WireJSONRules, ValuesByKind) {
    // The unsigned number is 2^64 - 1, which a careless cast to int64_t would turn into -1.
    const Json message = Json::parse(R"({"three": 3.0, "half": 3.5, "yes": true, "no": false, "one": 1, "two": 2,
        "text": "5", "huge": 1e19, "unsigned": 18446744073709551615, "negative": -7})");
    EXPECT_EQ(wire::readInteger(message, "three"), 3);
    EXPECT_EQ(wire::readInteger(message, "half"), std::nullopt);
    // Here true and false count as 1 and 0, unlike in numericIntValue, which refuses a boolean.
    EXPECT_EQ(wire::readInteger(message, "yes"), 1);
    EXPECT_EQ(wire::readInteger(message, "no"), 0);
    EXPECT_EQ(wire::readInteger(message, "text"), std::nullopt);
    EXPECT_EQ(wire::readInteger(message, "huge"), std::nullopt);
    EXPECT_EQ(wire::readInteger(message, "unsigned"), std::nullopt);
    EXPECT_EQ(wire::readInteger(message, "negative"), -7);
    EXPECT_EQ(wire::readInteger(message, "missing"), std::nullopt);
    EXPECT_EQ(wire::readBoolean(message, "one"), true);
    EXPECT_EQ(wire::readBoolean(message, "two"), std::nullopt);
    EXPECT_EQ(wire::readBoolean(message, "text"), std::nullopt);
    EXPECT_EQ(wire::readDouble(message, "half"), 3.5);
    EXPECT_EQ(wire::readDouble(message, "yes"), std::nullopt);
    EXPECT_EQ(wire::readString(message, "three"), std::nullopt);
    // A message that is not an object yields no value, and the key "0" is not taken as an array
    // index.
    EXPECT_EQ(wire::readInteger(Json::array({1}), "0"), std::nullopt);
}

TEST(WireEnumerations, ExactRawValues) {
    EXPECT_EQ(enumFromRaw<ReceiverDisplayMode>("mirror"), ReceiverDisplayMode::mirror);
    EXPECT_EQ(enumFromRaw<ReceiverDisplayMode>("Mirror"), std::nullopt);
    EXPECT_EQ(enumFromRaw<SessionInputWireState>("notAllowed"), SessionInputWireState::notAllowed);
    EXPECT_EQ(enumFromRaw<SessionInputWireState>("notallowed"), std::nullopt);
    // The wire text differs from the enumerator's name, so renaming the enumerator must leave the
    // text alone.
    EXPECT_EQ(enumFromRaw<DisplayArrangeState>("awaitingMacConfirm"), DisplayArrangeState::awaitingHostConfirm);
    EXPECT_EQ(rawValue(WindowCloseResult::noButton), "noButton");
    EXPECT_EQ(localizedTitle(ReceiverDisplayMode::extend), "Extend");
    for (auto result : allCases<StageStripResult>()) EXPECT_EQ(enumFromRaw<StageStripResult>(rawValue(result)), result);
    EXPECT_EQ(rawValue(allCases<StageStripResult>()[1]), "notInStrip");
    EXPECT_EQ(enumFromRaw<StageStripResult>("NotInStrip"), std::nullopt);
    EXPECT_EQ(enumFromRaw<StageStripResult>(""), std::nullopt);

    // Being constexpr, this also requires the case list to be usable at compile time.
    constexpr auto results = allCases<WindowFrameResult>();
    ASSERT_EQ(results.size(), 18u);
    EXPECT_EQ(rawValue(results.front()), "filled");
    EXPECT_EQ(rawValue(results.back()), "failed");
    std::set<std::string_view> distinct;
    size_t succeeding = 0;
    for (auto result : results) {
        distinct.insert(rawValue(result));
        EXPECT_EQ(enumFromRaw<WindowFrameResult>(rawValue(result)), result);
        succeeding += succeeded(result) ? 1 : 0;
    }
    // A set keeps one copy of equal texts, so 18 entries prove that no two results share a raw
    // value. A new result changes this count and the size above, and a succeeding one also changes
    // the 4 below.
    EXPECT_EQ(distinct.size(), 18u);
    EXPECT_EQ(succeeding, 4u);
    EXPECT_TRUE(succeeded(WindowFrameResult::restored));
    EXPECT_FALSE(succeeded(WindowFrameResult::nothingToRestore));

    EXPECT_TRUE(isFinal(LockHostResult::locked));
    EXPECT_TRUE(isFinal(LockHostResult::failed));
    EXPECT_FALSE(isFinal(LockHostResult::accessibility));
    EXPECT_FALSE(isFinal(LockHostResult::control));
}

}  // namespace
}  // namespace velkora
