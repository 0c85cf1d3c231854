#pragma once
// A display's persistent UUID from what identifies it: the SHA-256 of "<kind>:" and the identifying bytes
// (kind "edid" with the EDID block, "output" with an output's name, "monitor" with a monitor's name), its
// first 16 bytes written as an upper-case UUID (8-4-4-4-12 hexadecimal digits).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkora {

std::string persistentDisplayUUID(std::string_view kind, std::span<const uint8_t> identity);

}  // namespace velkora
