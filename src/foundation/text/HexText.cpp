/*
 * Writes bytes as hexadecimal digits, high half first, and reads them back, refusing the whole
 * text at the first bad pair.
 */
#include "foundation/text/HexText.h"

namespace velkora {

std::string hexEncode(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

std::string hexEncode(std::string_view bytes) {
    // Viewed as unsigned bytes, so a char above 0x7F can't give a negative table index.
    return hexEncode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> hexDecode(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        // Checked before the halves are joined, since -1 would spoil the byte. "4F" gives 4 and
        // 15, joined to 0x4F; empty text gives an empty string, not a failure.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi << 4 | lo));
    }
    return out;
}

}  // namespace velkora
