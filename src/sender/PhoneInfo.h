#pragma once
// The receiver's hello as the sender keeps it: the members the session's sending paths consult.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct PhoneInfo {
    int64_t pixelsWide = 0;
    int64_t pixelsHigh = 0;
    double scale = 1;
    std::optional<std::string> device;
    std::optional<std::string> id;
    std::optional<int64_t> pv;      // protocol version
    std::optional<int64_t> ws;      // window support
    std::optional<int64_t> chunks;  // takes chunked control messages when greater than 0
    std::optional<int64_t> maxFPS;  // the highest frame rate the receiver shows
    std::optional<std::vector<std::string>> codecs;  // the video codecs it decodes

    int64_t protocolVersion() const { return pv.value_or(1); }
    bool supportsWorkspace() const { return ws && *ws > 0; }
    bool takesChunks() const { return chunks && *chunks > 0; }
};

}  // namespace velkora
