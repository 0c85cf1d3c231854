#pragma once
// The receiver's audio path: binary audio frames of an admitted session become sound. AAC is decoded
// here and played through the PCM engine; linear PCM ("PCM bypass") goes to the timed PCM route. Both
// wait for the clock offset to the sender and place audio by its capture time; a configuration of the
// other kind resets audio first. Used on the receiver's queue only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/audio/AudioOutput.h"
#include "receiver/media/PCMPlaybackEngine.h"
#include "receiver/media/ReceiverAudioDecoder.h"
#include "receiver/media/ReceiverAudioPresenter.h"

namespace velkora {

class ReceiverAudioPath {
public:
    enum class CodecKind { aac, pcm };
    // What the path reads from the receiver session, each at the moment it needs it.
    struct SessionFacts {
        std::function<bool()> admitted;
        std::function<std::optional<double>()> clockOffsetMs;  // sender clock minus ours; none until measured
        std::function<int()> avSyncOffsetMs;
        std::function<std::optional<ReceiverAudioPresenter::VideoLatency>()> videoLatency;
    };
    // The PCM bypass bounds; a configuration outside them is refused, a packet whose size is not exactly
    // frameCount × 4 × channels bytes is dropped.
    static constexpr uint32_t kMinPCMRate = 8'000, kMaxPCMRate = 192'000, kMaxPCMChannels = 8;
    static constexpr int32_t kUnusablePCMFormat = -1;

    ReceiverAudioPath(SessionFacts facts, AudioOutput& output, std::shared_ptr<PCMPlaybackEngine> engine);

    void handleAudioPayload(std::span<const uint8_t> payload);
    // Audio off, the session's end, a new connection: forgets the format and the codec kind.
    void resetAudioPlayback();
    // The audio half of Resync: both routes anchor afresh; format and codec kind stay.
    void resync();

    std::optional<CodecKind> codecKind() const { return codecKind_; }

private:
    struct PCMFormat {
        uint32_t sampleRate;
        uint32_t channelCount;
    };
    void switchTo(CodecKind kind);
    void stopPlayback();

    const SessionFacts facts_;
    AudioOutput& output_;
    std::shared_ptr<PCMPlaybackEngine> engine_;
    ReceiverAudioDecoder decoder_;
    ReceiverAudioPresenter presenter_;
    std::optional<CodecKind> codecKind_;
    std::optional<AACStreamFormat> aacFormat_;
    std::optional<PCMFormat> pcmFormat_;
};

}  // namespace velkora
