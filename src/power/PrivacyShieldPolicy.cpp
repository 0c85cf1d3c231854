#include "power/PrivacyShieldPolicy.h"

#include <array>

namespace velkora::PrivacyShieldPolicy {
namespace {

// Grid cells (3 x row + column) in the order the steps visit them: centre first, then corners and edges
// far from the previous cell.
constexpr std::array<int, 9> kSpotOrder{4, 0, 8, 2, 6, 1, 7, 3, 5};

// The first output of a SplitMix64 generator whose state starts at `seed`.
uint64_t firstSplitMix(uint64_t seed) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The centre along one axis: inside the cell's middle half, at a point fixed by `seed`.
double along(double length, double box, double margin, int cellIndex, uint64_t seed) {
    const double free = length - box - 2 * margin;
    if (free <= 0) return length / 2;
    const double jitter = double(firstSplitMix(seed) % 10000) / 10000.0;
    return free * ((cellIndex + 0.25 + 0.5 * jitter) / 3) + box / 2 + margin;
}

}  // namespace

Spot spot(int64_t step, double width, double height, double boxWidth, double boxHeight, double margin) {
    const int64_t index = ((step % 9) + 9) % 9;
    const int cell = kSpotOrder[size_t(index)];
    const uint64_t seed = uint64_t(step) * 2u;
    return Spot{along(width, boxWidth, margin, cell % 3, seed), along(height, boxHeight, margin, cell / 3, seed + 1)};
}

}  // namespace velkora::PrivacyShieldPolicy
