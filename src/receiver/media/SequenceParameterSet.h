#pragma once
// The picture size a sequence parameter set declares (after its cropping or conformance window), read
// from the unit's RBSP with exp-Golomb codes. Nothing for a unit that is truncated or out of range.
#include <cstdint>
#include <optional>
#include <span>

#include "wire/StreamStateMessages.h"

namespace velkora {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// `unit` is the whole NAL unit, header included.
std::optional<PictureSize> pictureSizeFromSPS(StreamCodec codec, std::span<const uint8_t> unit);

}  // namespace velkora
