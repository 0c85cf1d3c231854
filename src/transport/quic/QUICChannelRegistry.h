#pragma once
// What one incoming QUIC connection has opened so far. The connection group that owns it enforces the
// limits; this value only remembers.
#include <cstdint>
#include <optional>
#include <set>

#include "transport/framing/QUICApplicationError.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

struct QUICChannelRegistry {
    int64_t openedStreams = 0;   // streams that have started their preface read
    std::set<uint8_t> channels;  // raw bytes of the channels already claimed

    // Claims `channel`; a channel claimed before answers duplicateChannel and changes nothing.
    std::optional<QUICApplicationError> registerChannel(TransportChannel channel) {
        if (!channels.insert(rawValue(channel)).second) return QUICApplicationError::duplicateChannel;
        return std::nullopt;
    }

    bool operator==(const QUICChannelRegistry&) const = default;
};

}  // namespace velkora
