#pragma once
// A cursor picture too large for the cursor image message is redrawn smaller: scaled so its larger side
// is `maxSide` pixels (each side at least 1) and encoded as PNG.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/CursorImageSource.h"

namespace velkora {

// The picture as PNG at its own size; none when it is empty or cannot be encoded.
std::optional<std::vector<uint8_t>> encodeCursorPNG(const CursorImage& image);

// None when the picture is empty, already fits, or cannot be scaled or encoded.
std::optional<std::vector<uint8_t>> cursorImagePNG(const CursorImage& image, double maxSide);

}  // namespace velkora
