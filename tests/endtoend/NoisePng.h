#pragma once
// A PNG of noise, which does not compress: a picture of a known size for clipboard transfers.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

namespace velkora::testing {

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

}  // namespace velkora::testing
