#include "platform/displays/DisplayUUID.h"

#include <vector>

#include "foundation/ShortDigest.h"

namespace velkora {

std::string persistentDisplayUUID(std::string_view kind, std::span<const uint8_t> identity) {
    std::vector<uint8_t> seed(kind.begin(), kind.end());
    seed.push_back(':');
    seed.insert(seed.end(), identity.begin(), identity.end());
    const auto digest = sha256Digest(seed);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace velkora
