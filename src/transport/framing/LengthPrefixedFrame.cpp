/*
 * Builds length-prefixed frames in either a byte vector or a string from one shared template. The
 * four public overloads differ only in how they view the payload and which buffer they return, so
 * the layout is written in one place and cannot drift between them.
 */
#include "transport/framing/LengthPrefixedFrame.h"

#include <cstring>
#include <limits>

namespace velkora {

namespace {

template <typename Buffer>
std::optional<Buffer> framed(std::span<const uint8_t> payload) {
    if (payload.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    auto length = static_cast<uint32_t>(payload.size());
    Buffer frame(kFrameLengthSize + payload.size(), 0);
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    // Most significant byte first, the order readFrameLength expects: 300 bytes (0x12C) are
    // written as 0, 0, 1, 44.
    bytes[0] = uint8_t(length >> 24);
    bytes[1] = uint8_t(length >> 16);
    bytes[2] = uint8_t(length >> 8);
    bytes[3] = uint8_t(length);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes;
    // the frame is then four zero bytes.
    if (!payload.empty()) std::memcpy(bytes + kFrameLengthSize, payload.data(), payload.size());
    return frame;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::span<const uint8_t> payload) {
    return framed<std::vector<uint8_t>>(payload);
}

std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::string_view payload) {
    return framed<std::vector<uint8_t>>(bytesOf(payload));
}

std::optional<std::string> makeLengthPrefixedFrameString(std::span<const uint8_t> payload) {
    return framed<std::string>(payload);
}

std::optional<std::string> makeLengthPrefixedFrameString(std::string_view payload) {
    return framed<std::string>(bytesOf(payload));
}

}  // namespace velkora
