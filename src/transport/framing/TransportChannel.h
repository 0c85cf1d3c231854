#pragma once
// The three channels of a session. On QUIC each has its own stream, named by the stream's preface; on
// TCP they share the one connection.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora {

enum class TransportChannel : uint8_t {
    control = 1,
    video = 2,
    audio = 3,
};

inline constexpr std::array<TransportChannel, 3> allTransportChannels{
    TransportChannel::control, TransportChannel::video, TransportChannel::audio};

constexpr uint8_t rawValue(TransportChannel channel) { return static_cast<uint8_t>(channel); }

// 1, 2 and 3 name a channel; every other byte names none.
constexpr std::optional<TransportChannel> transportChannelFromRaw(uint8_t raw) {
    if (raw >= 1 && raw <= 3) return static_cast<TransportChannel>(raw);
    return std::nullopt;
}

constexpr std::string_view toString(TransportChannel channel) {
    switch (channel) {
        case TransportChannel::control: return "control";
        case TransportChannel::video: return "video";
        case TransportChannel::audio: return "audio";
    }
    return "control";
}

}  // namespace velkora
