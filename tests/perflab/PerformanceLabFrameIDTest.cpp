/*
 * Checks a frame ID's way from number to cells to pixels and back. The code tests pin the cell
 * layout bit by bit and show that decode takes back what bits() made but refuses a single flipped
 * cell. The reader tests draw such cells into a row of luma pixels and vary place, cell width,
 * contrast and evenness up to and past the limits. The last test covers the step before that,
 * turning a picture's row into luma bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FrameIDStrip.h"
#include "perflab/PerformanceLabFrameIDCode.h"
#include "perflab/PerformanceLabFrameIDReader.h"

namespace velkora {
namespace {

using testing::frameIDRow;
using Reading = PerformanceLabFrameIDReading;
namespace Code = PerformanceLabFrameIDCode;
namespace Reader = PerformanceLabFrameIDReader;

std::string text(const Code::Cells& cells) {
    std::string out;
    for (auto cell : cells) out += char('0' + cell);
    return out;
}

// The code has 50 cells: 3 of leading guard (101), 28 of payload, 16 of check value and 3 of
// closing guard (101). In the payload the top nibble is the fixed marker 0xA, the next the
// segment, and the low 20 bits the Gray-coded counter. Counter 2 becomes 2 ^ 1 = 3, hence
// 0xA000003.
TEST(PerformanceLabFrameIDCode, LaysOutGuardsPayloadAndCheckValue) {
    const std::string digits = "123456789";
    // 0x29B1 is the well-known check result of the CRC-16 with polynomial 0x1021 and start value
    // 0xFFFF, so this pins the variant apart from the strip's own layout.
    EXPECT_EQ(Code::crc16(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size())), 0x29B1);
    EXPECT_EQ(Code::payload(1, 0), 0xA000001u);
    EXPECT_EQ(Code::checkValue(0xA000001u), 0x7C87);
    EXPECT_EQ(text(Code::bits(1, 0)), "10110100000000000000000000000010111110010000111101");
    EXPECT_EQ(Code::payload(2, 0), 0xA000003u);  // Gray code 3
    EXPECT_EQ(Code::checkValue(0xA000003u), 0x58E5);
    // The segment nibble and the counter keep to their bits.
    EXPECT_EQ(Code::payload(Code::kCounterModulus + 1, 0x1F), 0xAF00001u);
}

TEST(PerformanceLabFrameIDCode, DecodesWhatItEncodesAndRefusesDamagedCodes) {
    for (uint32_t id : {0u, 1u, 2u, 3u, 1000u, 0x55555u, Code::kCounterModulus - 1})
        for (uint8_t nibble : {0, 7, 15}) EXPECT_EQ(Code::decode(Code::bits(id, nibble)), (Reading{id, nibble})) << id;
    struct Damage {
        const char* name;
        int cell;
    };
    for (const auto& damage : std::vector<Damage>{{"leading guard", 1}, {"marker", 3}, {"payload", 20},
                                                   {"check value", 40}, {"closing guard", 49}}) {
        auto cells = Code::bits(12345, 3);
        // One flipped cell must be enough. Cells 1 and 49 lie outside the payload that the check
        // value is computed from, so the guards have to be compared on their own.
        cells[size_t(damage.cell)] ^= 1;
        EXPECT_FALSE(Code::decode(cells)) << damage.name;
    }
}

TEST(PerformanceLabFrameIDReader, ReadsRowsAtAnyPlaceAndCellWidthWithinTolerance) {
    struct Case {
        const char* name;
        int width;
        double x0, cell;
        uint32_t id;
        uint8_t segment;
    };
    // Each strip ends inside its row; the second one at 47.4 + 50 × 23.7 = 1232.4 of 1280 pixels.
    // With fractional widths the cell edges fall between pixels, so stepping by a whole number of
    // pixels would drift off the cells.
    for (const auto& c : std::vector<Case>{{"10-pixel cells from 20", 600, 20, 10, 1, 0},
                                           {"fractional cells as the fixture draws them", 1280, 47.4, 23.7, 777, 9},
                                           {"a strip narrowed by scaling", 400, 13, 3.3, 0xFFFFF, 15},
                                           {"narrowest readable cells", 200, 5, 3, 42, 1}}) {
        const auto row = frameIDRow(c.width, c.x0, c.cell, c.id, c.segment);
        EXPECT_EQ(Reader::readFrameID(row), (Reading{c.id, c.segment})) << c.name;
    }
}

TEST(PerformanceLabFrameIDReader, RefusesRowsWithoutAReadableCode) {
    auto inverted = frameIDRow(600, 20, 10, 1, 0);
    // Pixels 120 to 129 are cell 10, inside the payload. Both guards stay intact, so the row still
    // looks like a code and has to be refused by its content.
    for (int x = 20 + 10 * 10; x < 20 + 11 * 10; ++x) inverted[size_t(x)] = inverted[size_t(x)] == testing::kStripDark ? testing::kStripLight : testing::kStripDark;
    auto flat = frameIDRow(600, 20, 10, 1, 0);
    for (auto& pixel : flat) pixel = pixel == testing::kStripDark ? 100 : 150;  // 50 levels apart
    const auto cutOff = frameIDRow(400, 20, 10, 1, 0);  // the code needs 520 pixels
    // 50 cells of 1.5 pixels take 75, so this code is not cut off by the row's end.
    const auto narrow = frameIDRow(99, 0, 1.5, 1, 0);
    auto noQuietZone = frameIDRow(600, 20, 10, 1, 0);
    for (int x = 0; x < 20; ++x) noQuietZone[size_t(x)] = testing::kStripDark;  // guard's light run before it vanishes
    struct Case {
        const char* name;
        std::vector<uint8_t> row;
    };
    for (const auto& c : std::vector<Case>{{"one payload cell inverted", inverted},
                                           {"too little contrast", flat},
                                           {"the code runs off the row", cutOff},
                                           {"a row under 100 pixels", narrow},
                                           {"a plain row", std::vector<uint8_t>(600, 200)},
                                           {"no light run before the guard", noQuietZone}})
        EXPECT_FALSE(Reader::readFrameID(c.row)) << c.name;
}

// The guard's first two cells give the cell width; they may be 40 % off their average, and the end of the
// code found near 50 cells on gives the width the cells are sampled with.
TEST(PerformanceLabFrameIDReader, ToleratesAnUnevenGuardButNotAFarOffOne) {
    const auto cells = Code::bits(99, 4);
    auto uneven = [&](double black, double white) {
        std::vector<double> widths(Code::kCells, 10);
        widths[0] = black;
        widths[1] = white;  // the two together keep their length, so the code's end stays put
        return frameIDRow(700, 30, 10, cells, widths);
    };
    // 14 and 6 average 10 and are each 4 off, exactly the 40 % allowed; 15 and 5 are 50 % off and
    // refused.
    EXPECT_EQ(Reader::readFrameID(uneven(14, 6)), (Reading{99, 4}));
    EXPECT_EQ(Reader::readFrameID(uneven(6, 14)), (Reading{99, 4}));
    EXPECT_FALSE(Reader::readFrameID(uneven(15, 5)));
    // A code stretched by 3 cells' width over its length still ends within the tolerance.
    std::vector<double> stretched(Code::kCells, 10.6);
    // The guard still suggests 10 pixels a cell, which puts the end at 500, while the code really
    // runs 20 + 48 × 10.6 = 528.8 pixels.
    stretched[0] = stretched[1] = 10;
    EXPECT_EQ(Reader::readFrameID(frameIDRow(700, 30, 10, cells, stretched)), (Reading{99, 4}));
}

TEST(PerformanceLabFrameIDReader, ConvertsBgraToLumaAndCopiesLumaPlanes) {
    const uint8_t bgra[] = {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // white, red, green, blue
    // Starts with the wrong size and stale values, so lumaRow has to resize the buffer and replace
    // its contents.
    std::vector<uint8_t> buffer(3, 9);
    PerformanceLabLumaRows{bgra, 4, 1, 16, true}.lumaRow(0, buffer);
    // The values fit weights of 77, 150 and 29 in 256 with the fraction dropped: blue gives 29 ×
    // 255 / 256 = 28.9, so 28.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{255, 76, 149, 28}));
    // Rows are 4 bytes apart but 3 pixels wide. Row 1 begins at byte 4, and the 99s are padding
    // that must not reach the buffer.
    const uint8_t plane[] = {1, 2, 3, 99, 4, 5, 6, 99};
    PerformanceLabLumaRows{plane, 3, 2, 4, false}.lumaRow(1, buffer);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{4, 5, 6}));
}

}  // namespace
}  // namespace velkora
