#pragma once
// Turns captured PCM into AAC packets stamped with wall-clock capture times, and publishes the stream
// format (with its 2-byte AudioSpecificConfig) the receiver needs to decode them. One per sender
// session; its calls are serialised by its own lock, so it behaves as an object with its own execution
// context. Encoding runs on FFmpeg's native AAC encoder (AAC LC).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "wire/AudioMediaFrame.h"

namespace velkora {

enum class AudioSampleFormat { float32Interleaved, int16Interleaved, float32Planar };

// The PCM format of captured audio.
struct AudioStreamFormat {
    double sampleRate = 0;
    uint32_t channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32Interleaved;
    bool operator==(const AudioStreamFormat&) const = default;
    size_t bytesPerSample() const { return sampleFormat == AudioSampleFormat::int16Interleaved ? 2 : 4; }
};

// One block of captured audio as the capture stream delivers it: `frameCount` sample frames in `data`
// (interleaved, or one plane per channel one after another), first sample presented at
// `presentationSeconds` on the capture clock.
struct AudioSampleBuffer {
    bool valid = true;
    AudioStreamFormat format;
    double presentationSeconds = 0;
    uint64_t frameCount = 0;
    Bytes data;
};

struct AudioFormatConfig {
    uint32_t sampleRate = 0;
    uint8_t channelCount = 0;
    Bytes cookie;
    bool operator==(const AudioFormatConfig&) const = default;
};

struct EncodedAudioPacket {
    Bytes payload;
    int64_t capturedAtMs = 0;
    uint32_t durationMs = 0;
    bool operator==(const EncodedAudioPacket&) const = default;
};

// The MPEG-4 sampling-frequency index of a rate, or nothing for a rate outside the table.
std::optional<uint8_t> aacSamplingFrequencyIndex(uint32_t sampleRate);

class AudioCaptureEncoder {
public:
    using WallClock = std::function<double()>;  // milliseconds since 1970-01-01 UTC, fractional

    explicit AudioCaptureEncoder(int targetBitRate, WallClock wallClock = {});
    ~AudioCaptureEncoder();
    AudioCaptureEncoder(const AudioCaptureEncoder&) = delete;
    AudioCaptureEncoder& operator=(const AudioCaptureEncoder&) = delete;

    // The packets this buffer completes, in order; often none, sometimes several. Every failure gives an
    // empty list.
    std::vector<EncodedAudioPacket> encode(const AudioSampleBuffer& buffer);
    // Forgets the converter, the time origin and the format: the next buffer starts a new stream.
    void reset();
    std::optional<AudioFormatConfig> formatConfig() const;
    int targetBitRate() const { return targetBitRate_; }

    // The 2-byte AudioSpecificConfig of AAC LC for a rate in the table and 1 to 7 channels.
    static std::optional<Bytes> audioSpecificConfig(uint32_t channelCount, double sampleRate);

private:
    struct Converter;
    bool makeAACConverter(const AudioStreamFormat& input);
    static bool isUsablePCM(const AudioSampleBuffer& buffer);
    void resetLocked();

    const int targetBitRate_;
    WallClock wallClock_;
    mutable std::mutex mutex_;
    std::unique_ptr<Converter> converter_;
    std::optional<double> originWallMs_;
    std::optional<double> originHostSeconds_;
    int64_t encodedSampleCount_ = 0;
    int64_t fedSampleCount_ = 0;  // sample frames handed to the encoder since the origin
    std::optional<AudioFormatConfig> formatConfig_;
};

}  // namespace velkora
