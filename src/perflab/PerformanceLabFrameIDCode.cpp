/*
 * Turns a frame counter and a segment nibble into a row of cells and back. bits builds the
 * payload, derives its check value and writes both between the guards; decode takes them from the
 * same positions and gives a reading only if everything agrees.
 */
#include "perflab/PerformanceLabFrameIDCode.h"

namespace velkora::PerformanceLabFrameIDCode {

namespace {
// Cells 0-2 hold the opening guard, 3-30 the payload, 31-46 the check value and 47-49 the closing
// guard.
constexpr int kPayloadBits = 28, kCheckBits = 16, kPayloadStart = 3, kCheckStart = kPayloadStart + kPayloadBits;

void put(Cells& cells, int start, int count, uint32_t value) {
    for (int i = 0; i < count; ++i) cells[size_t(start + i)] = uint8_t((value >> (count - 1 - i)) & 1);
}

uint32_t take(std::span<const uint8_t, kCells> cells, int start, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | (cells[size_t(start + i)] & 1u);
    return value;
}

bool guardAt(std::span<const uint8_t, kCells> cells, int start) {
    return cells[size_t(start)] == 1 && cells[size_t(start + 1)] == 0 && cells[size_t(start + 2)] == 1;
}
}  // namespace

uint16_t checkValue(uint32_t payload) {
    // The 28 payload bits move to the top of the 32-bit word without loss, leaving four zero bits
    // below.
    const uint32_t shifted = payload << 4;
    const uint8_t bytes[4] = {uint8_t(shifted >> 24), uint8_t(shifted >> 16), uint8_t(shifted >> 8), uint8_t(shifted)};
    return crc16(bytes);
}

uint16_t crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) {
        crc ^= uint16_t(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint32_t payload(uint32_t frameID, uint8_t segmentNibble) {
    const uint32_t f = frameID % kCounterModulus;
    // In Gray code neighbouring counters differ in one bit. Frame 5 (101) becomes 101 ^ 010 = 111,
    // and frame 1048576 wraps to 0.
    return 0xA000000u | (uint32_t(segmentNibble & 0xF) << 20) | (f ^ (f >> 1));
}

Cells bits(uint32_t frameID, uint8_t segmentNibble) {
    Cells cells{};
    const uint32_t p = payload(frameID, segmentNibble);
    put(cells, 0, 3, 0b101);
    put(cells, kPayloadStart, kPayloadBits, p);
    put(cells, kCheckStart, kCheckBits, checkValue(p));
    put(cells, kCells - 3, 3, 0b101);
    return cells;
}

std::optional<PerformanceLabFrameIDReading> decode(std::span<const uint8_t, kCells> cells) {
    if (!guardAt(cells, 0) || !guardAt(cells, kCells - 3)) return std::nullopt;
    const uint32_t p = take(cells, kPayloadStart, kPayloadBits);
    if ((p & 0xF000000u) != 0xA000000u) return std::nullopt;
    if (take(cells, kCheckStart, kCheckBits) != checkValue(p)) return std::nullopt;
    uint32_t g = p & 0xFFFFFu;
    // Undoes the Gray code by folding the higher bits down: 111 becomes 100 after shift 1 and 101,
    // frame 5, after shift 2. Shifts up to 16 cover all 20 bits.
    for (int shift : {1, 2, 4, 8, 16}) g ^= g >> shift;
    return PerformanceLabFrameIDReading{g, uint8_t((p >> 20) & 0xF)};
}

}  // namespace velkora::PerformanceLabFrameIDCode
