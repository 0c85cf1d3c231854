// Peer bytes on the audio channel: the reader must refuse or read them without fault, and whatever it
// reads as an AAC packet must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/AudioMediaFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto frame = velkora::decodeAudioMediaFrame(bytes);
    if (!frame) return 0;
    if (auto* packet = std::get_if<velkora::AudioPacketFrame>(&*frame)) {
        auto written = velkora::encodeAudioPacketFrame(*packet);
        if (!written || written->size() > size || !std::equal(written->begin(), written->end(), data)) std::abort();
    }
    if (auto* config = std::get_if<velkora::AudioConfigFrame>(&*frame)) {
        auto written = velkora::encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie);
        if (!written || written->size() > size || !std::equal(written->begin(), written->end(), data)) std::abort();
    }
    return 0;
}
