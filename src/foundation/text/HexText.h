#pragma once
// Bytes as hexadecimal text, two digits a byte: written in lower case, read in either case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkora {

std::string hexEncode(std::span<const uint8_t> bytes);
std::string hexEncode(std::string_view bytes);
// The bytes of `hex`; none when its length is odd or it holds anything but hexadecimal digits.
std::optional<std::string> hexDecode(std::string_view hex);

}  // namespace velkora
