#pragma once
// The codec of the video a sender put on the wire, read off the frames themselves: an HEVC key frame
// opens with its video parameter set, a NAL unit H.264 has no counterpart for.
#include <string>
#include <vector>

#include "wire/StreamStateMessages.h"

namespace velkora::testing {

// `payloads` are what went out on the video channel; the video frames among them carry a JSON timing
// prefix before their Annex B bytes. H.264 unless an HEVC video parameter set is found.
inline StreamCodec sentVideoCodec(const std::vector<std::string>& payloads) {
    const std::string startCode("\0\0\0\1", 4);
    for (const auto& payload : payloads) {
        if (payload.rfind("{\"cap\":", 0) != 0) continue;
        for (size_t at = payload.find(startCode, payload.find('}') + 1); at != std::string::npos;
             at = payload.find(startCode, at + startCode.size())) {
            const size_t header = at + startCode.size();
            if (header + 1 >= payload.size()) break;
            // HEVC NAL type 32 (VPS) in layer 0: 0x40 0x01. The same first byte would be H.264 type 0,
            // which no encoder produces.
            if (uint8_t(payload[header]) == 0x40 && uint8_t(payload[header + 1]) == 0x01) return StreamCodec::hevc;
        }
    }
    return StreamCodec::h264;
}

}  // namespace velkora::testing
