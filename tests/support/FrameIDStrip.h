#pragma once
// Rows and pictures carrying the fixture's frame-ID strip, drawn in a test at a chosen place and cell
// width: a light row with each 1 cell dark, cell i covering [x0 + i c, x0 + (i + 1) c).
#include <cmath>
#include <cstdint>
#include <vector>

#include "perflab/PerformanceLabFrameIDCode.h"

namespace velkora::testing {

inline constexpr uint8_t kStripDark = 16, kStripLight = 235;

// `widths`, when given, are the 50 cells' own widths in pixels (the code's cells are then uneven).
inline std::vector<uint8_t> frameIDRow(int width, double x0, double cell, const PerformanceLabFrameIDCode::Cells& cells,
                                       const std::vector<double>& widths = {}) {
    std::vector<uint8_t> row(size_t(width), kStripLight);
    double left = x0;
    for (int i = 0; i < PerformanceLabFrameIDCode::kCells; ++i) {
        const double right = left + (widths.empty() ? cell : widths[size_t(i)]);
        if (cells[size_t(i)])
            for (int x = int(std::lround(left)); x < int(std::lround(right)) && x < width; ++x)
                if (x >= 0) row[size_t(x)] = kStripDark;
        left = right;
    }
    return row;
}

inline std::vector<uint8_t> frameIDRow(int width, double x0, double cell, uint32_t frameID, uint8_t segment) {
    return frameIDRow(width, x0, cell, PerformanceLabFrameIDCode::bits(frameID, segment));
}

// A luma plane `width` x `height` (stride `stride`), light, with the strip on rows [top, top + rows).
inline std::vector<uint8_t> frameIDPlane(int width, int height, int stride, int top, int rows, double x0, double cell,
                                         uint32_t frameID, uint8_t segment) {
    std::vector<uint8_t> plane(size_t(stride) * size_t(height), kStripLight);
    const auto row = frameIDRow(width, x0, cell, frameID, segment);
    for (int y = top; y < top + rows && y < height; ++y)
        std::copy(row.begin(), row.end(), plane.begin() + std::ptrdiff_t(size_t(y) * size_t(stride)));
    return plane;
}

}  // namespace velkora::testing
