#pragma once
// Reading the Annex-B bytes of a video payload: units behind 4-byte start codes (00 00 00 01), an
// optional text prefix before the first one, and the NAL unit types the receiver tells apart.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/StreamStateMessages.h"

namespace velkora {

struct AnnexBUnits {
    std::vector<std::span<const uint8_t>> units;       // views into the payload, never empty
    std::optional<std::span<const uint8_t>> prefix;  // bytes before a first start code that is not at 0
};

// Finds every 4-byte start code; three-byte start codes are not recognised and stay inside their unit.
// A payload shorter than 4 bytes or with no start code gives neither units nor prefix.
AnnexBUnits splitAnnexBUnits(std::span<const uint8_t> bytes);

// The type field of a unit's header: H.264 the low 5 bits of the first byte, HEVC bits 1 to 6.
int nalUnitType(StreamCodec codec, uint8_t firstByte);

enum class NalUnitRole { sample, dropped, vps, sps, pps };
NalUnitRole nalUnitRole(StreamCodec codec, uint8_t firstByte);

}  // namespace velkora
