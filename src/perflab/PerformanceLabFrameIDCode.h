#pragma once
// The frame-ID code the fixture stamps across the top of every picture it draws, and the receiver reads
// back from decoded video: 50 cells, black for 1. A guard (1 0 1), a 28-bit payload (the marker 1010, the
// segment ordinal's low nibble and the Gray code of a 20-bit frame counter), its 16-bit check value
// (CRC-16/CCITT-FALSE over the payload shifted left by 4, big-endian) and a closing guard (1 0 1), each
// number most significant bit first. Layout version 1.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velkora {

struct PerformanceLabFrameIDReading {
    uint32_t frameID = 0;      // 20 bits
    uint8_t segmentNibble = 0;  // 4 bits
    bool operator==(const PerformanceLabFrameIDReading&) const = default;
};

namespace PerformanceLabFrameIDCode {

constexpr int kCells = 50;
constexpr uint32_t kCounterModulus = 1u << 20;
using Cells = std::array<uint8_t, kCells>;

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, nothing reflected, no final xor).
uint16_t crc16(std::span<const uint8_t> bytes);
// The payload's check value: the CRC of the payload shifted left by 4, as four big-endian bytes.
uint16_t checkValue(uint32_t payload);
uint32_t payload(uint32_t frameID, uint8_t segmentNibble);
Cells bits(uint32_t frameID, uint8_t segmentNibble);
// None unless both guards, the marker and the check value hold.
std::optional<PerformanceLabFrameIDReading> decode(std::span<const uint8_t, kCells> cells);

}  // namespace PerformanceLabFrameIDCode

}  // namespace velkora
