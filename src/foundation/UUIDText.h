#pragma once
// UUIDs as the wire writes them: 8-4-4-4-12 hexadecimal digits, read in either case and written in upper case.
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

// `text` in upper case when it is a UUID; none otherwise.
std::optional<std::string> canonicalUUIDString(std::string_view text);

// A new random (version 4) UUID in upper case, from the kernel's random bytes.
std::string randomUUIDText();

}  // namespace velkora
