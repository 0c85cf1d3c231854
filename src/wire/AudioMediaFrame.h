#pragma once
// The binary audio frame: the payload of one length-prefixed transport frame on the audio channel. A
// version byte (1), a kind byte, then a big-endian body. The sender writes AAC configurations and AAC
// packets; the reader also understands the linear-PCM kinds a receiver may be sent.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace velkora {

using Bytes = std::vector<uint8_t>;

enum class AudioFrameKind : uint8_t { config = 1, packet = 2, pcmConfig = 3, pcmPacket = 4 };

inline constexpr uint8_t kAudioFrameVersion = 1;

// The AAC stream's format; `cookie` is the MPEG-4 AudioSpecificConfig.
struct AudioConfigFrame {
    uint32_t sampleRate = 0;
    uint8_t channelCount = 0;
    Bytes cookie;
    bool operator==(const AudioConfigFrame&) const = default;

    // The kind-1 body; nothing when the cookie does not fit its 16-bit length.
    static std::optional<Bytes> encodeBody(uint32_t sampleRate, uint8_t channelCount, std::span<const uint8_t> cookie);
    static std::optional<AudioConfigFrame> decodeBody(std::span<const uint8_t> body);
};

// One raw AAC access unit (no ADTS header) with its wall-clock capture time.
struct AudioPacketFrame {
    uint32_t sequence = 0;
    int64_t capturedAtMs = 0;
    uint32_t durationMs = 0;  // the frame count for a PCM packet
    Bytes payload;
    bool operator==(const AudioPacketFrame&) const = default;

    // The packet body; nothing when the payload does not fit its 32-bit length.
    std::optional<Bytes> encodeBody() const;
    // Reads the body shared by both packet kinds.
    static std::optional<AudioPacketFrame> decodeBody(std::span<const uint8_t> body);
};

struct PCMConfigFrame {
    uint32_t sampleRate = 0;
    uint8_t channelCount = 0;
    bool operator==(const PCMConfigFrame&) const = default;

    static std::optional<PCMConfigFrame> decodeBody(std::span<const uint8_t> body);
};

// `frameCount` frames of interleaved little-endian 32-bit float samples.
struct PCMPacketFrame {
    uint32_t sequence = 0;
    int64_t capturedAtMs = 0;
    uint32_t frameCount = 0;
    Bytes payload;
    bool operator==(const PCMPacketFrame&) const = default;
};

using AudioMediaFrame = std::variant<AudioConfigFrame, AudioPacketFrame, PCMConfigFrame, PCMPacketFrame>;

// Whole frames as the sender writes them: version, kind, body. Nothing when a length does not fit.
std::optional<Bytes> encodeAudioConfigFrame(uint32_t sampleRate, uint8_t channelCount, std::span<const uint8_t> cookie);
std::optional<Bytes> encodeAudioPacketFrame(const AudioPacketFrame& packet);

// Reads one audio frame; nothing for a truncated frame, a wrong version, an unknown kind or a
// configuration outside 7,350...768,000 Hz and 1...7 channels. Bytes after the body are ignored.
std::optional<AudioMediaFrame> decodeAudioMediaFrame(std::span<const uint8_t> bytes);

// A big-endian cursor. A read that needs more bytes than remain returns nothing and does not move.
class AudioFrameReader {
public:
    explicit AudioFrameReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::optional<uint8_t> readUInt8();
    std::optional<uint16_t> readUInt16();
    std::optional<uint32_t> readUInt32();
    std::optional<uint64_t> readUInt64();
    std::optional<Bytes> readBytes(int64_t count);
    size_t position() const { return position_; }

private:
    std::optional<uint64_t> readBigEndian(size_t width);
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

}  // namespace velkora
