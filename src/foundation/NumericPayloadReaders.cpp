/*
 * Turns doubles and JSON numbers into bounded values, testing for NaN, infinity and range before a
 * conversion to integer; the JSON integer reader goes through the double check.
 */
#include "foundation/NumericPayloadReaders.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace velkora {

int64_t evenClampedDimension(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kBound = 1073741824.0;  // 2^30
    // Clamping comes first because casting a double outside the int64_t range is undefined;
    // infinities land on the bound.
    auto n = static_cast<int64_t>(std::clamp(x, -kBound, kBound));
    return n & ~int64_t{1};
}

std::optional<double> numericDoubleValue(const nlohmann::json* value, double min, double max) {
    if (!value || !value->is_number()) return std::nullopt;
    double d = value->get<double>();
    if (!std::isfinite(d) || d < min || d > max) return std::nullopt;
    return d;
}

std::optional<int64_t> exactBoundedInt(double x, int64_t min, int64_t max, bool requireWhole) {
    if (!std::isfinite(x) || !(std::fabs(x) < 9e18)) return std::nullopt;
    // Bounds apply before truncation: 10.5 with a max of 10 gives none, not 10.
    if (x < static_cast<double>(min) || x > static_cast<double>(max)) return std::nullopt;
    if (requireWhole && x != std::round(x)) return std::nullopt;
    auto n = static_cast<int64_t>(x);  // |x| < 9e18 keeps this conversion defined
    // Large bounds can round as doubles: a max of 2^53+3 compares as 2^53+4, so the exact test is
    // repeated on integers.
    if (n < min || n > max) return std::nullopt;
    return n;
}

std::optional<int64_t> numericIntValue(const nlohmann::json* value, int64_t min, int64_t max, bool requireWhole) {
    if (!value || !value->is_number()) return std::nullopt;
    double d = value->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return exactBoundedInt(d, min, max, requireWhole);
}

}  // namespace velkora
