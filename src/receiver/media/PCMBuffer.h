#pragma once
// Decoded audio: 32-bit float samples, one plane per channel.
#include <cstdint>
#include <vector>

namespace velkora {

struct PCMBuffer {
    double sampleRate = 0;
    uint32_t channelCount = 0;
    uint32_t frameCount = 0;
    std::vector<std::vector<float>> channels;  // channelCount planes of frameCount samples

    // Frames one after another, the channels of each frame together.
    std::vector<float> interleaved() const {
        std::vector<float> out(size_t(frameCount) * channelCount);
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t f = 0; f < frameCount; ++f) out[size_t(f) * channelCount + c] = channels[c][f];
        return out;
    }
};

}  // namespace velkora
