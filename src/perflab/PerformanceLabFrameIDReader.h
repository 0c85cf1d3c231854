#pragma once
// Reading the fixture's frame-ID strip from one row of luma: the row is split into dark and light runs at
// the midpoint of its darkest and brightest pixel, the leading guard gives the cell width, the code's end
// is found near 50 cells on, and each cell is sampled about its centre. Pure functions; the caller owns the
// row buffer, which is sized once per picture width.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "perflab/PerformanceLabFrameIDCode.h"

namespace velkora {

// One picture's rows of luma: an 8-bit luma plane (as plane 0 of a decoded 4:2:0 picture) or 32-bit BGRA,
// whose luma is (77 R + 150 G + 29 B) >> 8. Read only; the bytes belong to the picture.
struct PerformanceLabLumaRows {
    const uint8_t* base = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    bool bgra = false;

    // Row `y` (0 <= y < height) into `buffer`, which is made exactly `width` bytes long.
    void lumaRow(int y, std::vector<uint8_t>& buffer) const;
};

namespace PerformanceLabFrameIDReader {

// The code on one row, or none.
std::optional<PerformanceLabFrameIDReading> readFrameID(std::span<const uint8_t> row);
// The 50 cells from `startX` at `cellWidth` pixels each, decoded; none when a cell's samples fall outside
// the row or the code does not decode.
std::optional<PerformanceLabFrameIDReading> readCells(std::span<const uint8_t> row, int threshold, int startX,
                                                      double cellWidth);

}  // namespace PerformanceLabFrameIDReader

}  // namespace velkora
