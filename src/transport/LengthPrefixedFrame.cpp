/*
 * Builds a frame from a payload: its length in four bytes, highest first, then the payload, so 258
 * bytes are preceded by 00 00 01 02.
 */
#include "transport/LengthPrefixedFrame.h"

#include <cstring>
#include <limits>

namespace velkora {

std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::span<const uint8_t> payload) {
    // The length must fit in 32 bits; a larger payload gets no frame.
    if (payload.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    auto length = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> frame(kFrameLengthSize + payload.size());
    frame[0] = uint8_t(length >> 24);
    frame[1] = uint8_t(length >> 16);
    frame[2] = uint8_t(length >> 8);
    frame[3] = uint8_t(length);
    // An empty span may hold a null pointer, which memcpy must not receive.
    if (!payload.empty()) std::memcpy(frame.data() + kFrameLengthSize, payload.data(), payload.size());
    return frame;
}

std::optional<std::vector<uint8_t>> makeLengthPrefixedFrame(std::string_view payload) {
    return makeLengthPrefixedFrame(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

}  // namespace velkora
