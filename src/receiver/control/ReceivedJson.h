#pragma once
// Strict readers of the fields of a sender's messages: a value of another type, out of range or not
// finite reads as absent.
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace velkora::received {

// A JSON integer in the signed 64-bit range.
inline std::optional<int64_t> integerAt(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return found->get<int64_t>();
}

// A finite number (not a Boolean).
inline std::optional<double> numberAt(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

}  // namespace velkora::received
