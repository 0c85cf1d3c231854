#include "foundation/ShortDigest.h"

#include <openssl/sha.h>

namespace velkora {

std::array<uint8_t, 32> sha256Digest(std::span<const uint8_t> bytes) {
    std::array<uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::string sha256Hex(std::span<const uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto digest = sha256Digest(bytes);
    std::string text(digest.size() * 2, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

std::string shortDigest(std::span<const uint8_t> bytes) { return sha256Hex(bytes).substr(0, 16); }

}  // namespace velkora
