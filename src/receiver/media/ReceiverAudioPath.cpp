/*
 * Dispatches each binary audio frame by its decoded type. Configuration frames pass through
 * switchTo and store their format; packets need that format and a clock offset, and are dropped
 * until both exist. AAC packets go through decoder_ to engine_, while PCM packets are unpacked
 * here and go to presenter_ with a computed host time.
 */
#include "receiver/media/ReceiverAudioPath.h"

#include <endian.h>

#include <cstring>
#include <variant>

#include "wire/AudioMediaFrame.h"
#include "foundation/Log.h"

namespace velkora {

ReceiverAudioPath::ReceiverAudioPath(SessionFacts facts, AudioOutput& output, std::shared_ptr<PCMPlaybackEngine> engine)
    : facts_(std::move(facts)), output_(output), engine_(std::move(engine)), presenter_(output) {}

void ReceiverAudioPath::stopPlayback() {
    presenter_.reset();
    engine_->stop();
}

void ReceiverAudioPath::resetAudioPlayback() {
    stopPlayback();
    aacFormat_.reset();
    pcmFormat_.reset();
    codecKind_.reset();
    decoder_.clear();
}

void ReceiverAudioPath::resync() { stopPlayback(); }

// Must run before the new format is stored, because the reset inside clears both formats. A
// configuration of the kind already in use interrupts nothing.
void ReceiverAudioPath::switchTo(CodecKind kind) {
    if (codecKind_ && *codecKind_ != kind) resetAudioPlayback();
    codecKind_ = kind;
    presenter_.ensureRenderer();
}

void ReceiverAudioPath::handleAudioPayload(std::span<const uint8_t> payload) {
    if (!facts_.admitted || !facts_.admitted()) return;
    // Read before parsing and decoding, so the time those take does not shift the arrival time.
    const double arrivedAt = output_.hostTimeNow();
    auto frame = decodeAudioMediaFrame(payload);
    if (!frame) return;

    if (auto* config = std::get_if<AudioConfigFrame>(&*frame)) {
        switchTo(CodecKind::aac);
        aacFormat_ = AACStreamFormat{config->sampleRate, config->channelCount, config->cookie};
        return;
    }
    if (auto* config = std::get_if<PCMConfigFrame>(&*frame)) {
        // A refused configuration returns before switchTo, so the previous format and codec kind
        // stay in force.
        if (config->sampleRate < kMinPCMRate || config->sampleRate > kMaxPCMRate || config->channelCount < 1 ||
            config->channelCount > kMaxPCMChannels) {
            log("PCM bypass format description creation failed: " + std::to_string(kUnusablePCMFormat));
            return;
        }
        switchTo(CodecKind::pcm);
        pcmFormat_ = PCMFormat{config->sampleRate, config->channelCount};
        return;
    }
    auto offset = facts_.clockOffsetMs ? facts_.clockOffsetMs() : std::nullopt;
    if (auto* packet = std::get_if<AudioPacketFrame>(&*frame)) {
        if (!aacFormat_ || !offset) return;
        auto pcm = decoder_.decode(packet->payload, *aacFormat_);
        if (!pcm) {
            log("audioTrace: ⚠️ PCM engine: decode failed, dropping packet seq=" + std::to_string(packet->sequence));
            return;
        }
        // Subtracting the offset moves the capture time to this computer's clock: a stamp of
        // 10,500 ms with an offset of 500 ms becomes 10,000 ms.
        engine_->enqueue(std::move(*pcm), facts_.avSyncOffsetMs ? facts_.avSyncOffsetMs() : 0,
                         double(packet->capturedAtMs) - *offset, arrivedAt);
        return;
    }
    if (auto* packet = std::get_if<PCMPacketFrame>(&*frame)) {
        if (!pcmFormat_ || !offset || packet->payload.empty()) return;
        // The size check is done in 64 bits, so a huge frameCount cannot wrap round to match a
        // small payload. 480 stereo frames need 480 × 4 × 2 = 3,840 bytes.
        const uint32_t channels = pcmFormat_->channelCount;
        // Exactly the frames it declares: anything else would read past the bytes or play noise.
        if (uint64_t(packet->frameCount) * 4 * channels != packet->payload.size()) return;
        // A resync keeps the format but leaves the renderer not ready, and no new configuration
        // need follow it.
        presenter_.ensureRenderer();
        PCMBuffer buffer;
        buffer.sampleRate = pcmFormat_->sampleRate;
        buffer.channelCount = channels;
        buffer.frameCount = packet->frameCount;
        buffer.channels.assign(channels, std::vector<float>(packet->frameCount));
        for (uint32_t f = 0; f < packet->frameCount; ++f)
            for (uint32_t c = 0; c < channels; ++c) {
                // Samples are interleaved: in stereo, frame 2 of channel 1 starts at byte (2 × 2 +
                // 1) × 4 = 20.
                uint32_t bits = 0;
                std::memcpy(&bits, packet->payload.data() + (size_t(f) * channels + c) * 4, 4);
                bits = le32toh(bits);
                std::memcpy(&buffer.channels[c][f], &bits, 4);
            }
        double at = presenter_.presentationHostTime(double(packet->capturedAtMs) - *offset,
                                                    facts_.videoLatency ? facts_.videoLatency() : std::nullopt,
                                                    facts_.avSyncOffsetMs ? facts_.avSyncOffsetMs() : 0);
        presenter_.enqueue(buffer, at);
    }
}

}  // namespace velkora
