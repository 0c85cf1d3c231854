#pragma once
// Showing a key to people: the short ID, four upper-case hexadecimal digits derived from a key in pinned
// form. Every device that shows short IDs derives them with the same two labels.
#include <string>
#include <string_view>

namespace velkora {

namespace peerkeys {
// HKDF info: names the display product, the short ID and version 1 (23 ASCII bytes).
constexpr std::string_view kShortIDLabel = "velkora-mac-short-id-v1";
}  // namespace peerkeys

// HKDF-SHA256 of the key, salted with `shortDeviceIDSalt` and with `kShortIDLabel` as info, 2 bytes, as four upper-case hexadecimal digits.
std::string shortID(std::string_view spki);

// Each byte as two upper-case hexadecimal digits, without separators.
std::string upperHexString(std::string_view bytes);

}  // namespace velkora
