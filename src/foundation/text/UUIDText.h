#pragma once
// UUIDs as the wire writes them: 8-4-4-4-12 hexadecimal digits, read in either case and written in upper case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkora {

// `text` in upper case when it is a UUID; none otherwise.
std::optional<std::string> canonicalUUIDString(std::string_view text);
// Whether `text` is a UUID, in either case.
bool isUUIDText(std::string_view text);

// Sixteen bytes as a UUID in upper case.
std::string uuidText(std::span<const uint8_t, 16> bytes);

// A new random (version 4) UUID in upper case, from the kernel's random bytes.
std::string randomUUIDText();

}  // namespace velkora
