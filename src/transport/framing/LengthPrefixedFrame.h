#pragma once
// The unit on every QUIC stream (after its preface) and on the TLS-over-TCP connection: a 4-byte
// big-endian payload length, then the payload. Frames follow each other with no separator.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

inline constexpr size_t kFrameLengthSize = 4;

// None for a payload longer than 4,294,967,295 bytes: far above every reader's bound, a caller's error.
std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::span<const uint8_t> payload);
std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::string_view payload);
// The same frame in a string, the form the transports send: a caller that hands it on by move
// copies the payload once, here.
std::optional<std::string> makeLengthPrefixedFrameString(std::span<const uint8_t> payload);
std::optional<std::string> makeLengthPrefixedFrameString(std::string_view payload);

inline uint32_t readFrameLength(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

}  // namespace velkora
