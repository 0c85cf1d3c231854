/*
 * Writes and reads the fixed preface that names a stream's channel. Parsing checks the magic, the
 * version, the reserved bytes and then the channel, and the first check that fails picks the error
 * code.
 */
#include "transport/framing/StreamPreface.h"

#include <algorithm>

namespace velkora {
namespace {
constexpr std::array<uint8_t, 4> kMagic{'D', 'R', 'O', 'X'};
}

std::array<uint8_t, kStreamPrefaceSize> makeStreamPreface(TransportChannel channel) {
    return {kMagic[0], kMagic[1], kMagic[2], kMagic[3], kStreamTransportVersion, rawValue(channel), 0, 0};
}

StreamPrefaceResult parseStreamPreface(std::span<const uint8_t> bytes) {
    if (bytes.size() < kStreamPrefaceSize) {
        size_t compared = std::min(bytes.size(), kMagic.size());
        // A wrong start fails without waiting for all 8 bytes: "DR" is incomplete, "DX" fails at
        // once, and no bytes at all are incomplete.
        if (!std::equal(bytes.begin(), bytes.begin() + compared, kMagic.begin()))
            return StreamPrefaceFailed{QUICApplicationError::invalidStreamPreface};
        return StreamPrefaceIncomplete{};
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
        return StreamPrefaceFailed{QUICApplicationError::invalidStreamPreface};
    // Tested before the bytes behind it, so a preface of version 2 reports its version whatever
    // those bytes hold.
    if (bytes[4] != kStreamTransportVersion)
        return StreamPrefaceFailed{QUICApplicationError::unsupportedTransportVersion};
    if (bytes[6] != 0 || bytes[7] != 0) return StreamPrefaceFailed{QUICApplicationError::invalidStreamPreface};
    auto channel = transportChannelFromRaw(bytes[5]);
    if (!channel) return StreamPrefaceFailed{QUICApplicationError::unexpectedChannel};
    return StreamPrefaceParsed{bytes[4], *channel, kStreamPrefaceSize};
}

}  // namespace velkora
