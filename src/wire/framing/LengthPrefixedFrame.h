#pragma once
// The unit on every QUIC stream (after its preface), on the TLS-over-TCP connection, on the pairing and
// connect-request connections, and of the NAL units in a video sample: a 4-byte big-endian payload
// length, then the payload. Frames follow each other with no separator. Its length is read and written
// here alone.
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

// The length in the 4 bytes at `bytes`.
inline uint32_t readFrameLength(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}
inline uint32_t readFrameLength(std::string_view fourBytes) {
    return readFrameLength(reinterpret_cast<const uint8_t*>(fourBytes.data()));
}
// Appends the 4 bytes of `length` to `out` (a string or a byte vector).
template <class Buffer>
void appendFrameLength(Buffer& out, uint32_t length) {
    using Byte = typename Buffer::value_type;
    out.insert(out.end(), {Byte(length >> 24), Byte(length >> 16 & 0xff), Byte(length >> 8 & 0xff), Byte(length & 0xff)});
}

// The rule of every reader but the receiver's TLS-over-TCP one (which skips an empty frame): a frame
// carries at least one byte and at most `maxPayload`.
enum class FrameLengthVerdict { accepted, empty, tooLarge };
inline FrameLengthVerdict checkFrameLength(uint32_t length, int64_t maxPayload) {
    if (length == 0) return FrameLengthVerdict::empty;
    return int64_t(length) > maxPayload ? FrameLengthVerdict::tooLarge : FrameLengthVerdict::accepted;
}

}  // namespace velkora
