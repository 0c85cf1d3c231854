#include "perflab/PerformanceLabFrameIDReader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkora {

void PerformanceLabLumaRows::lumaRow(int y, std::vector<uint8_t>& buffer) const {
    if (buffer.size() != size_t(width)) buffer.assign(size_t(std::max(width, 0)), 0);
    if (width <= 0) return;
    const uint8_t* row = base + size_t(y) * size_t(bytesPerRow);
    if (!bgra) {
        std::memcpy(buffer.data(), row, size_t(width));
        return;
    }
    for (int x = 0; x < width; ++x) {
        const uint8_t* pixel = row + 4 * size_t(x);
        buffer[size_t(x)] = uint8_t((77u * pixel[2] + 150u * pixel[1] + 29u * pixel[0]) >> 8);
    }
}

namespace PerformanceLabFrameIDReader {

namespace {

constexpr size_t kMinimumRow = 100;
constexpr int kMinimumContrast = 60;

std::optional<PerformanceLabFrameIDReading> readAt(std::span<const uint8_t> row, int threshold, int x0, double c) {
    const int n = int(row.size());
    const int r = std::max(int(0.25 * c), 0);
    PerformanceLabFrameIDCode::Cells cells{};
    for (int i = 0; i < PerformanceLabFrameIDCode::kCells; ++i) {
        const double centreAt = (i + 0.5) * c + x0;
        if (!(centreAt > -1e9 && centreAt < 1e9)) return std::nullopt;
        const int centre = int(centreAt);
        const int from = std::max(centre - r, 0), to = std::min(centre + r, n - 1);
        if (from > to) return std::nullopt;
        int64_t sum = 0;
        for (int x = from; x <= to; ++x) sum += row[size_t(x)];
        cells[size_t(i)] = sum < int64_t(to - from + 1) * threshold ? 1 : 0;
    }
    return PerformanceLabFrameIDCode::decode(cells);
}

}  // namespace

std::optional<PerformanceLabFrameIDReading> readCells(std::span<const uint8_t> row, int threshold, int startX,
                                                      double cellWidth) {
    return readAt(row, threshold, startX, cellWidth);
}

std::optional<PerformanceLabFrameIDReading> readFrameID(std::span<const uint8_t> row) {
    const size_t n = row.size();
    if (n < kMinimumRow) return std::nullopt;
    const auto [lo, hi] = std::minmax_element(row.begin(), row.end());
    if (*hi - *lo < kMinimumContrast) return std::nullopt;
    const int threshold = (int(*hi) + int(*lo)) >> 1;

    // Runs of equal darkness, counted first and then walked in place: no storage per row.
    struct Run {
        bool dark;
        int start;
        int length;
    };
    // The run starting at `x`; `x` moves past it.
    auto runAt = [&](size_t& x) {
        const bool dark = row[x] < threshold;
        const size_t start = x;
        while (x < n && (row[x] < threshold) == dark) ++x;
        return Run{dark, int(start), int(x - start)};
    };
    // The guard test looks at four runs at a time (j - 1 to j + 2); the end search walks on from j + 2.
    size_t cursor = 0;
    std::array<Run, 4> window{};  // runs j - 1 ... j + 2
    size_t count = 0;
    while (cursor < n && count < 4) window[count++] = runAt(cursor);
    if (count < 4 || cursor >= n) return std::nullopt;  // fewer than 5 runs
    for (;;) {
        const Run& before = window[0];
        const Run& guard = window[1];
        const Run& gap = window[2];
        const Run& after = window[3];
        if (guard.dark) {
            const double a = guard.length, b = gap.length, u = (a + b) / 2;
            if (u >= 2 && a >= 0.6 * u && a <= 1.4 * u && b >= 0.6 * u && b <= 1.4 * u && after.length >= 0.5 * u &&
                before.length >= 0.8 * u) {
                const int x0 = guard.start;
                const double e = x0 + 50 * u, t = std::max(4 * u, 3.0);
                // Dark runs from j + 2 on: the code ends at one of them.
                size_t scan = size_t(after.start);
                while (scan < n) {
                    const Run run = runAt(scan);
                    if (!run.dark) continue;
                    const double end = run.start + run.length;
                    if (end > e + t) break;
                    if (end >= e - t)
                        if (auto reading = readAt(row, threshold, x0, (end - x0) / 50)) return reading;
                }
            }
        }
        // Run j + 3 must exist for the next guard candidate (j runs to the number of runs - 3).
        if (cursor >= n) return std::nullopt;
        window[0] = window[1];
        window[1] = window[2];
        window[2] = window[3];
        window[3] = runAt(cursor);
    }
}

}  // namespace PerformanceLabFrameIDReader

}  // namespace velkora
