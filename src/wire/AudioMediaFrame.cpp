/*
 * Builds and reads binary audio frames. Encoding makes the body first and then puts the version
 * and kind bytes in front of it. Decoding checks those two bytes, hands the rest to the body
 * reader for that kind, and wraps the result in the variant. The body readers pull their fields
 * through one AudioFrameReader, whose position moves forward only after a successful read, so
 * fields must be read in wire order.
 */
#include "wire/AudioMediaFrame.h"

#include <limits>

namespace velkora {
namespace {

constexpr uint32_t kMinimumSampleRate = 7'350;
constexpr uint32_t kMaximumSampleRate = 768'000;
constexpr uint8_t kMaximumChannels = 7;

void appendBigEndian(Bytes& out, uint64_t value, size_t width) {
    // Writes the highest byte first, so 0x0102 with width 2 gives 01 02. Bits above the width are
    // lost, which is why callers check a length before writing it.
    for (size_t i = width; i-- > 0;) out.push_back(uint8_t(value >> (8 * i)));
}

bool formatInRange(uint32_t sampleRate, uint8_t channelCount) {
    return sampleRate >= kMinimumSampleRate && sampleRate <= kMaximumSampleRate && channelCount >= 1 &&
           channelCount <= kMaximumChannels;
}

std::optional<Bytes> withHeader(AudioFrameKind kind, std::optional<Bytes> body) {
    // A body that could not be encoded passes straight through as no frame.
    if (!body) return std::nullopt;
    Bytes frame;
    frame.reserve(2 + body->size());
    frame.push_back(kAudioFrameVersion);
    frame.push_back(uint8_t(kind));
    frame.insert(frame.end(), body->begin(), body->end());
    return frame;
}

}  // namespace

std::optional<uint64_t> AudioFrameReader::readBigEndian(size_t width) {
    // The position never exceeds the size, so this subtraction cannot wrap below zero.
    if (bytes_.size() - position_ < width) return std::nullopt;
    uint64_t value = 0;
    // Each byte pushes the earlier ones up by eight bits: 00 00 BB 80 becomes 48,000.
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[position_ + i];
    position_ += width;
    return value;
}

std::optional<uint8_t> AudioFrameReader::readUInt8() {
    auto v = readBigEndian(1);
    return v ? std::optional<uint8_t>(uint8_t(*v)) : std::nullopt;
}
std::optional<uint16_t> AudioFrameReader::readUInt16() {
    auto v = readBigEndian(2);
    return v ? std::optional<uint16_t>(uint16_t(*v)) : std::nullopt;
}
std::optional<uint32_t> AudioFrameReader::readUInt32() {
    auto v = readBigEndian(4);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}
std::optional<uint64_t> AudioFrameReader::readUInt64() { return readBigEndian(8); }

std::optional<Bytes> AudioFrameReader::readBytes(int64_t count) {
    // A negative count must be refused before the cast, which would turn it into a huge unsigned
    // number. A count of zero succeeds with empty bytes.
    if (count < 0 || uint64_t(count) > bytes_.size() - position_) return std::nullopt;
    auto start = bytes_.begin() + std::ptrdiff_t(position_);
    // The result is a copy, so it does not depend on the buffer behind the span.
    Bytes out(start, start + std::ptrdiff_t(count));
    position_ += size_t(count);
    return out;
}

std::optional<Bytes> AudioConfigFrame::encodeBody(uint32_t sampleRate, uint8_t channelCount,
                                                  std::span<const uint8_t> cookie) {
    // The length field has two bytes, so a cookie of 65,536 bytes would otherwise be announced as
    // 0.
    if (cookie.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    Bytes body;
    // Seven bytes come before the cookie: four of rate, one of channels and two of length.
    body.reserve(7 + cookie.size());
    appendBigEndian(body, sampleRate, 4);
    body.push_back(channelCount);
    appendBigEndian(body, cookie.size(), 2);
    body.insert(body.end(), cookie.begin(), cookie.end());
    return body;
}

std::optional<AudioConfigFrame> AudioConfigFrame::decodeBody(std::span<const uint8_t> body) {
    AudioFrameReader reader(body);
    auto rate = reader.readUInt32();
    auto channels = reader.readUInt8();
    auto length = reader.readUInt16();
    // All three are tested together because a failed read does not move the cursor, so a later,
    // narrower read may still succeed on the wrong bytes.
    if (!rate || !channels || !length) return std::nullopt;
    auto cookie = reader.readBytes(*length);
    if (!cookie) return std::nullopt;
    return AudioConfigFrame{*rate, *channels, std::move(*cookie)};
}

std::optional<Bytes> AudioPacketFrame::encodeBody() const {
    if (payload.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    Bytes body;
    // Twenty bytes come before the payload: 4 for the sequence, 8 for the time, 4 for the duration
    // and 4 for the length.
    body.reserve(20 + payload.size());
    appendBigEndian(body, sequence, 4);
    // The cast keeps the bit pattern and decodeBody casts back, so a negative time survives the
    // round trip.
    appendBigEndian(body, uint64_t(capturedAtMs), 8);
    appendBigEndian(body, durationMs, 4);
    appendBigEndian(body, payload.size(), 4);
    body.insert(body.end(), payload.begin(), payload.end());
    return body;
}

std::optional<AudioPacketFrame> AudioPacketFrame::decodeBody(std::span<const uint8_t> body) {
    AudioFrameReader reader(body);
    auto sequence = reader.readUInt32();
    auto captured = reader.readUInt64();
    // The meaning of this field depends on the kind byte, which is not visible here: a duration
    // for AAC, a frame count for PCM.
    auto third = reader.readUInt32();
    auto length = reader.readUInt32();
    if (!sequence || !captured || !third || !length) return std::nullopt;
    auto payload = reader.readBytes(*length);
    if (!payload) return std::nullopt;
    return AudioPacketFrame{*sequence, int64_t(*captured), *third, std::move(*payload)};
}

// The PCM body is five bytes, with no cookie or length.
std::optional<PCMConfigFrame> PCMConfigFrame::decodeBody(std::span<const uint8_t> body) {
    AudioFrameReader reader(body);
    auto rate = reader.readUInt32();
    auto channels = reader.readUInt8();
    if (!rate || !channels) return std::nullopt;
    return PCMConfigFrame{*rate, *channels};
}

std::optional<Bytes> encodeAudioConfigFrame(uint32_t sampleRate, uint8_t channelCount, std::span<const uint8_t> cookie) {
    return withHeader(AudioFrameKind::config, AudioConfigFrame::encodeBody(sampleRate, channelCount, cookie));
}

std::optional<Bytes> encodeAudioPacketFrame(const AudioPacketFrame& packet) {
    return withHeader(AudioFrameKind::packet, packet.encodeBody());
}

std::optional<AudioMediaFrame> decodeAudioMediaFrame(std::span<const uint8_t> bytes) {
    // The size test comes first, since both header bytes are read by index.
    if (bytes.size() < 2 || bytes[0] != kAudioFrameVersion) return std::nullopt;
    auto body = bytes.subspan(2);
    switch (bytes[1]) {
    case uint8_t(AudioFrameKind::config): {
        auto config = AudioConfigFrame::decodeBody(body);
        // The range check sits here and not in decodeBody, so calling decodeBody directly accepts
        // any rate and channel count.
        if (!config || !formatInRange(config->sampleRate, config->channelCount)) return std::nullopt;
        return AudioMediaFrame(std::move(*config));
    }
    case uint8_t(AudioFrameKind::packet): {
        auto packet = AudioPacketFrame::decodeBody(body);
        if (!packet) return std::nullopt;
        return AudioMediaFrame(std::move(*packet));
    }
    case uint8_t(AudioFrameKind::pcmConfig): {
        auto config = PCMConfigFrame::decodeBody(body);
        if (!config || !formatInRange(config->sampleRate, config->channelCount)) return std::nullopt;
        return AudioMediaFrame(*config);
    }
    case uint8_t(AudioFrameKind::pcmPacket): {
        auto packet = AudioPacketFrame::decodeBody(body);
        if (!packet) return std::nullopt;
        // The shared packet layout is read as an AAC packet and then moved into the PCM type,
        // where durationMs becomes frameCount.
        return AudioMediaFrame(PCMPacketFrame{packet->sequence, packet->capturedAtMs, packet->durationMs,
                                              std::move(packet->payload)});
    }
    default:
        return std::nullopt;
    }
}

}  // namespace velkora
