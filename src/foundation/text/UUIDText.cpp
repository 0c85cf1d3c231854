/*
 * Checks, normalizes and creates UUID text, with one rule for the dash positions shared by
 * checking and writing.
 */
#include "foundation/text/UUIDText.h"

#include <sys/random.h>


namespace velkora {

namespace {

// Offsets in the 36-character text, dashes included, for groups of 8, 4, 4, 4 and 12 digits.
bool isDashAt(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (isDashAt(i) ? c != '-' : !hex) return false;
    }
    return true;
}

std::optional<std::string> canonicalUUIDString(std::string_view text) {
    if (!isUUIDText(text)) return std::nullopt;
    std::string uuid(text);
    for (char& c : uuid)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return uuid;
}

std::string uuidText(std::span<const uint8_t, 16> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Tests the length written so far, not the byte index: after four bytes the text is 8 long
        // and the first dash goes in.
        if (isDashAt(text.size())) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

std::string randomUUIDText() {
    uint8_t b[16] = {};
    size_t filled = 0;
    while (filled < sizeof b) {
        // A call may fill only part of the buffer, so the next one continues after the bytes
        // already there.
        ssize_t n = getrandom(b + filled, sizeof b - filled, 0);
        if (n > 0) filled += size_t(n);
    }
    // Sets version 4 and the RFC variant, keeping the other bits random: 0xFF becomes 0x4F here
    // and 0xBF in byte 8.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    return uuidText(b);
}

}  // namespace velkora
