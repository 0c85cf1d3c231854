#pragma once
// The Wayland test client's still scene as the tests compare a received picture against it: RGB.
#include <cstdint>
#include <vector>

#include "EndToEndRig.h"
#include "support/wayland/ScenePicture.h"

namespace velkora::testing {

inline Image waylandSceneImage(int width, int height, uint32_t counter) {
    const auto pixels = scenePicture(width, height, counter);
    Image image{width, height, std::vector<uint8_t>(pixels.size() * 3)};
    for (size_t i = 0; i < pixels.size(); ++i) {
        image.rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
        image.rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        image.rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    return image;
}

}  // namespace velkora::testing
