#pragma once
// A cursor picture too large for the cursor image message is redrawn smaller: scaled so its larger side
// is `maxSide` pixels (each side at least 1) and encoded as PNG.
#include <cstdint>
#include <optional>
#include <vector>

namespace velkora {

// 8-bit RGBA rows, not premultiplied, width x height pixels without padding.
struct CursorImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// None when the picture is empty, already fits, or cannot be scaled or encoded.
std::optional<std::vector<uint8_t>> cursorImagePNG(const CursorImage& image, double maxSide);

}  // namespace velkora
