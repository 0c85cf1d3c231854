#include "wire/framing/LengthPrefixedFrame.h"

#include <cstring>
#include <limits>

namespace velkora {

namespace {

template <typename Buffer>
std::optional<Buffer> framed(std::span<const uint8_t> payload) {
    if (payload.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    Buffer frame;
    frame.reserve(kFrameLengthSize + payload.size());
    appendFrameLength(frame, static_cast<uint32_t>(payload.size()));
    frame.resize(kFrameLengthSize + payload.size());
    if (!payload.empty()) std::memcpy(frame.data() + kFrameLengthSize, payload.data(), payload.size());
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
