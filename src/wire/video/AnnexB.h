#pragma once
// The Annex B byte stream of H.264 and HEVC, read in one place for the sender, the receiver and the
// diagnostics: NAL units behind start codes of three or four bytes (00 00 01, 00 00 00 01), each without
// the zero bytes that trail it (they belong to the next start code), and the unit types the program tells
// apart. Emulation prevention keeps 00 00 01 out of a unit's own bytes, so a start code is never found
// inside one.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/StreamStateMessages.h"

namespace velkora {

struct AnnexBUnits {
    std::vector<std::span<const uint8_t>> units;     // views into the bytes, never empty
    std::optional<std::span<const uint8_t>> prefix;  // bytes before a first start code that is not at 0
};

// Bytes with no start code give neither units nor prefix.
AnnexBUnits splitAnnexBUnits(std::span<const uint8_t> bytes);

// The type field of a unit's header: H.264 the low 5 bits of the first byte, HEVC bits 1 to 6.
int nalUnitType(StreamCodec codec, uint8_t firstByte);

enum class NalUnitRole { sample, dropped, vps, sps, pps };
NalUnitRole nalUnitRole(StreamCodec codec, uint8_t firstByte);

}  // namespace velkora
