#include "foundation/ShortDigest.h"

#include <openssl/sha.h>

namespace velkora {

std::string shortDigest(std::span<const uint8_t> bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 0; i < 8; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace velkora
