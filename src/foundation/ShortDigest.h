#pragma once
// Digests of byte strings: the SHA-256 digest, as bytes or as lower-case hexadecimal (two digits a byte),
// and the short digest, its first 8 bytes as 16 lower-case hexadecimal digits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkora {

std::array<uint8_t, 32> sha256Digest(std::span<const uint8_t> bytes);
std::string sha256Hex(std::span<const uint8_t> bytes);
std::string shortDigest(std::span<const uint8_t> bytes);

}  // namespace velkora

namespace velkora {

// A SHA-256 fed piece by piece, for data too large to hold at once. Move-only.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&& other) noexcept;
    Sha256Stream& operator=(Sha256Stream&& other) noexcept;
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::span<const uint8_t> bytes);
    void update(std::string_view text);
    // The lower-case hexadecimal of the first `bytes` bytes (at most 32) of the digest of everything fed so
    // far; the stream may be fed on afterwards.
    std::string hexSoFar(size_t bytes = 32) const;
    // The short digest of everything fed so far: its first 8 bytes.
    std::string shortDigest() const { return hexSoFar(8); }

private:
    struct State;
    State* state_;
};

}  // namespace velkora
