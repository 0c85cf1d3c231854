#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

std::string base64Encode(std::span<const uint8_t> bytes);
void appendBase64(std::string& out, std::span<const uint8_t> bytes);

// Strict: the length is a multiple of 4, only alphabet characters with at most two "=" at the end;
// whitespace and other characters are refused.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace velkora
