#pragma once
// Enumerations that travel as strings. Each declares its raw values in case order through
// WireEnumTraits; reading is an exact, case-sensitive match, and any other string gives none.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velkora {

template <class E>
struct WireEnumTraits;  // static constexpr std::array<std::string_view, N> raw;

template <class E>
constexpr std::string_view rawValue(E value) {
    return WireEnumTraits<E>::raw[static_cast<size_t>(value)];
}

template <class E>
constexpr std::optional<E> enumFromRaw(std::string_view text) {
    const auto& raw = WireEnumTraits<E>::raw;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Every case, in case order.
template <class E>
constexpr auto allCases() {
    constexpr size_t n = WireEnumTraits<E>::raw.size();
    std::array<E, n> cases{};
    for (size_t i = 0; i < n; ++i) cases[i] = static_cast<E>(i);
    return cases;
}

}  // namespace velkora
