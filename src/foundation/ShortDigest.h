#pragma once
// Digests of byte strings: the SHA-256 digest, as bytes or as lower-case hexadecimal (two digits a byte),
// and the short digest, its first 8 bytes as 16 lower-case hexadecimal digits.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velkora {

std::array<uint8_t, 32> sha256Digest(std::span<const uint8_t> bytes);
std::string sha256Hex(std::span<const uint8_t> bytes);
std::string shortDigest(std::span<const uint8_t> bytes);

}  // namespace velkora
