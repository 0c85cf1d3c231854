#pragma once
// A JPEG still as a test reads it: its size and its pixels decoded to 0xRRGGBB, from the bytes or from
// their Base64 text. Tests that use it link libturbojpeg.
#include <turbojpeg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/Base64.h"

namespace velkora::testing {

struct JpegPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    uint32_t at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }

    static std::optional<JpegPicture> decode(const std::vector<uint8_t>& bytes) {
        tjhandle decoder = tjInitDecompress();
        if (!decoder) return std::nullopt;
        JpegPicture picture;
        int subsampling = 0, colours = 0;
        std::optional<JpegPicture> decoded;
        if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &picture.width, &picture.height, &subsampling, &colours) == 0) {
            picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
            if (tjDecompress2(decoder, bytes.data(), bytes.size(), picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, 0) == 0)
                decoded = std::move(picture);
        }
        tjDestroy(decoder);
        return decoded;
    }
    static std::optional<JpegPicture> fromBase64(const std::string& text) {
        auto bytes = base64Decode(text);
        return bytes ? decode(*bytes) : std::nullopt;
    }
};

// Whether two colours differ by at most `tolerance` in each channel (JPEG is lossy).
inline bool near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace velkora::testing
