#pragma once
// Turns one AAC packet into planar float PCM with libavcodec's AAC decoder, keeping one decoder per
// stream format. Used on the receiver's queue only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "receiver/media/PCMBuffer.h"

namespace velkora {

// An AAC stream's format as its configuration frame gives it; `cookie` is the AudioSpecificConfig.
struct AACStreamFormat {
    uint32_t sampleRate = 0;
    uint32_t channelCount = 0;
    std::vector<uint8_t> cookie;
    bool operator==(const AACStreamFormat&) const = default;
};

class ReceiverAudioDecoder {
public:
    ReceiverAudioDecoder();
    ~ReceiverAudioDecoder();
    ReceiverAudioDecoder(const ReceiverAudioDecoder&) = delete;
    ReceiverAudioDecoder& operator=(const ReceiverAudioDecoder&) = delete;

    // The packet's samples (at most 1,024 frames), or none: an empty packet, a format no decoder can be
    // built for, or a failed decode (logged, counted).
    std::optional<PCMBuffer> decode(std::span<const uint8_t> packet, const AACStreamFormat& format);
    // The audio stream restarted: the next packet builds a new decoder.
    void clear();
    int64_t decodeAnomalyCount() const { return decodeAnomalyCount_; }

private:
    struct Codec;
    bool ensureCodec(const AACStreamFormat& format);

    std::unique_ptr<Codec> codec_;
    std::optional<AACStreamFormat> codecFormat_;
    int64_t decodeAnomalyCount_ = 0;
};

}  // namespace velkora
