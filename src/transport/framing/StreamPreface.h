#pragma once
// The 8 bytes that open every QUIC stream: "DROX", transport version 1, the channel byte and two
// reserved zero bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "transport/framing/QUICApplicationError.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

inline constexpr size_t kStreamPrefaceSize = 8;
inline constexpr uint8_t kStreamTransportVersion = 1;

std::array<uint8_t, kStreamPrefaceSize> makeStreamPreface(TransportChannel channel);

struct StreamPrefaceParsed {
    uint8_t version = kStreamTransportVersion;
    TransportChannel channel = TransportChannel::control;
    size_t consumed = kStreamPrefaceSize;
    bool operator==(const StreamPrefaceParsed&) const = default;
};
struct StreamPrefaceIncomplete {
    bool operator==(const StreamPrefaceIncomplete&) const = default;
};
struct StreamPrefaceFailed {
    QUICApplicationError error;
    bool operator==(const StreamPrefaceFailed&) const = default;
};
using StreamPrefaceResult = std::variant<StreamPrefaceParsed, StreamPrefaceIncomplete, StreamPrefaceFailed>;

// Reads the preface at the start of `bytes`. Fewer than 8 bytes are incomplete while they agree with the
// start of the magic; bytes after the first 8 are not looked at.
StreamPrefaceResult parseStreamPreface(std::span<const uint8_t> bytes);

}  // namespace velkora
