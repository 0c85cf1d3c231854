#pragma once
// Numbers from peer payloads made safe to use: booleans, non-finite values and values outside the
// caller's bounds give none, and no conversion can trap. Pure; callable from any thread.
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

// Truncated toward zero within ±2^30, then made even by clearing the lowest bit (-3 becomes -4); NaN
// gives 0.
int64_t evenClampedDimension(double x);

// `value` may be null (absent). Integers and reals are both read through their double value.
std::optional<double> numericDoubleValue(const nlohmann::json* value, double min, double max);
std::optional<int64_t> exactBoundedInt(double x, int64_t min, int64_t max, bool requireWhole);
std::optional<int64_t> numericIntValue(const nlohmann::json* value, int64_t min, int64_t max, bool requireWhole);

}  // namespace velkora
