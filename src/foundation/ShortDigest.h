#pragma once
// The short digest of a byte string: the first 8 bytes of its SHA-256 digest as 16 lower-case
// hexadecimal digits.
#include <cstdint>
#include <span>
#include <string>

namespace velkora {

std::string shortDigest(std::span<const uint8_t> bytes);

}  // namespace velkora
