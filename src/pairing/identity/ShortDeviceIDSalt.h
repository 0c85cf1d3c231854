#pragma once
// The salt of the short device identifier's HKDF: one fixed printable-ASCII label of 26 bytes, the same
// in every build and on every peer, built once on first use.
#include <cstdint>
#include <span>

namespace velkora {

inline constexpr size_t kShortDeviceIDSaltSize = 26;

std::span<const uint8_t, kShortDeviceIDSaltSize> shortDeviceIDSalt();

}  // namespace velkora
