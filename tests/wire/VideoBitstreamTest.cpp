// The one reader of H.264 and HEVC byte streams: units behind three- and four-byte start codes, without
// the zeros that trail them, and the bits of a parameter set with its emulation-prevention bytes taken out.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "wire/video/AnnexB.h"
#include "wire/video/RbspBitReader.h"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AnnexBSplit, FindsUnitsBehindThreeAndFourByteStartCodesWithoutTheirTrailingZeros) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> units;
        std::optional<Bytes> prefix;
    };
    const Case cases[] = {
        {"empty", {}, {}, std::nullopt},
        {"shorter than a start code", {0, 0}, {}, std::nullopt},
        {"no start code", {1, 2, 3, 4, 5, 6}, {}, std::nullopt},
        {"a four-byte start code at 0: no prefix", {0, 0, 0, 1, 0x65, 7}, {{0x65, 7}}, std::nullopt},
        {"a three-byte start code at 0", {0, 0, 1, 0x65, 7}, {{0x65, 7}}, std::nullopt},
        {"a prefix before the first start code", {'{', '}', 0, 0, 0, 1, 0x41}, {{0x41}}, Bytes{'{', '}'}},
        {"two start codes in a row give no empty unit", {0, 0, 0, 1, 0, 0, 0, 1, 0x41, 9}, {{0x41, 9}}, std::nullopt},
        {"a start code at the very end gives no unit", {0, 0, 0, 1, 0x41, 0, 0, 0, 1}, {{0x41}}, std::nullopt},
        {"three- and four-byte start codes mixed", {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 0, 1, 0x65},
         {{0x67, 1}, {0x68, 2}, {0x65}}, std::nullopt},
        {"trailing zeros belong to no unit", {0, 0, 1, 0x67, 5, 0, 0, 0, 0, 0, 0, 1, 0x65, 0, 0}, {{0x67, 5}, {0x65}},
         std::nullopt},
        {"an escaped 00 00 03 01 stays inside its unit", {0, 0, 1, 0x65, 0, 0, 3, 1}, {{0x65, 0, 0, 3, 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = splitAnnexBUnits(c.input);
        std::vector<Bytes> units;
        for (auto unit : split.units) units.emplace_back(unit.begin(), unit.end());
        EXPECT_EQ(units, c.units);
        std::optional<Bytes> prefix;
        if (split.prefix) prefix = Bytes(split.prefix->begin(), split.prefix->end());
        EXPECT_EQ(prefix, c.prefix);
    }
}

TEST(RbspBitReader, ReadsBitsAndExpGolombCodesAndFailsOnceAtTheEnd) {
    // 00 00 03 01 unescapes to 00 00 01: fifteen zero bits, then a one.
    EXPECT_EQ(rbspOf(Bytes{0, 0, 3, 1, 0, 0, 3, 3}), (Bytes{0, 0, 1, 0, 0, 3}));
    {
        // ue: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3; se of 00101 (4) -> -2.
        RbspBitReader reader({0b10100110, 0b01000010, 0b11000000});
        EXPECT_EQ(reader.ue(), 0u);
        EXPECT_EQ(reader.ue(), 1u);
        EXPECT_EQ(reader.ue(), 2u);
        EXPECT_EQ(reader.ue(), 3u);
        EXPECT_EQ(reader.se(), -2);
        EXPECT_EQ(reader.bit(), 1u);
        EXPECT_FALSE(reader.failed);
        EXPECT_EQ(reader.bitsLeft(), 6);
        EXPECT_EQ(reader.bits(8), 0u);
        EXPECT_TRUE(reader.failed);
        EXPECT_TRUE(reader.truncated);
        EXPECT_EQ(reader.bit(), 0u);
    }
    {
        // A code of 32 leading zeros is wider than any value: it fails without being a truncation.
        RbspBitReader reader({0, 0, 0, 0, 0x80, 0xFF});
        EXPECT_EQ(reader.ue(), 0u);
        EXPECT_TRUE(reader.failed);
        EXPECT_FALSE(reader.truncated);
    }
    {
        RbspBitReader reader({0xFF});
        reader.skip(9);
        EXPECT_TRUE(reader.truncated);
        RbspBitReader wide({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_EQ(wide.bits(33), 0u);
        EXPECT_TRUE(wide.failed);
        EXPECT_FALSE(wide.truncated);
    }
}

}  // namespace
}  // namespace velkora
