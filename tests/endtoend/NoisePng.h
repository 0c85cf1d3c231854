#pragma once
// PNG pictures made in the tests: one of noise, which does not compress (a picture of a known size for
// clipboard transfers), and the PNG of RGB rows a test saves of a screen.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

namespace velkora::testing {

// An 8-bit RGB PNG of `width` x `height` from `rows`: each row a filter byte, then its pixels.
inline std::string rgbPng(uint32_t width, uint32_t height, const std::string& rows) {
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 1);
    packed.resize(packedSize);
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string png = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        png += be32(uint32_t(data.size())) + body +
               be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    chunk("IHDR", be32(width) + be32(height) + std::string{8, 2, 0, 0, 0});
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}

// About `bytes` bytes of PNG, the same for the same size.
inline std::string noisePng(size_t bytes) {
    const uint32_t width = 1024, height = uint32_t(bytes / (width * 3)) + 1;
    std::string rows;
    rows.reserve(size_t(height) * (width * 3 + 1));
    std::mt19937 random(7);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0');  // no filter
        for (uint32_t x = 0; x < width * 3; ++x) rows.push_back(char(random() & 0xff));
    }
    return rgbPng(width, height, rows);
}

}  // namespace velkora::testing
