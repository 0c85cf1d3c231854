#pragma once
// Turns the JPEG or PNG bytes of a picture from the sender into pixels, refusing what could cost too much
// memory before any pixel is decoded.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velkora {

// Decoded pixels, 8-bit RGBA, row after row.
struct WorkspacePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const WorkspacePicture&) const = default;
};

// A picture is shared between the model's stores and whoever shows it; it never changes once decoded.
using SharedPicture = std::shared_ptr<const WorkspacePicture>;

constexpr int64_t kMostPicturePixels = 16'777'216;

// The picture with its orientation applied and its longer side at most `maxPixelSize`; none for bytes
// that are no picture, that lack a positive width and height, that have more than 16,777,216 pixels,
// or that fail to decode.
SharedPicture decodeThumbnailImage(std::span<const uint8_t> bytes, int maxPixelSize);

}  // namespace velkora
