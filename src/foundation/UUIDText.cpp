#include "foundation/UUIDText.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>

namespace velkora {

std::optional<std::string> canonicalUUIDString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string uuid(text);
    for (size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char& c = uuid[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return std::nullopt;
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return uuid;
}

std::string randomUUIDText() {
    uint8_t b[16] = {};
    size_t filled = 0;
    while (filled < sizeof b) {
        ssize_t n = getrandom(b + filled, sizeof b - filled, 0);
        if (n > 0) filled += size_t(n);
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace velkora
