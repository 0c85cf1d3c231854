#pragma once
// A grabbed picture saved as a PNG file, for what a test keeps of a screen.
#include <filesystem>
#include <fstream>
#include <string>

#include "EndToEndRig.h"
#include "NoisePng.h"

namespace velkora::testing {

// `image` written as an 8-bit RGB PNG at `path`.
inline bool writePng(const Image& image, const std::filesystem::path& path) {
    std::string rows;
    rows.reserve(size_t(image.height) * (size_t(image.width) * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        rows.push_back('\0');  // no filter
        rows.append(reinterpret_cast<const char*>(image.at(0, y)), size_t(image.width) * 3);
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << rgbPng(uint32_t(image.width), uint32_t(image.height), rows);
    return bool(out);
}

}  // namespace velkora::testing
