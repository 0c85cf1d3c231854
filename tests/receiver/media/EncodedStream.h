#pragma once
// Real compressed video for the receiver's tests: pictures encoded by the sender's own encoder and
// written as the video payloads the sender puts on the wire (timing prefix, then Annex-B).
#include <string>
#include <vector>

#include "sender/video/VideoEncoder.h"
#include "sender/video/TestVideo.h"

namespace velkora::testing {

struct EncodedAccessUnit {
    std::vector<uint8_t> annexB;  // parameter sets first on a key frame
    bool sync = false;
};

// `count` pictures of a moving bar; the first is a key frame. Fails the test (and returns fewer) when
// the encoder does not answer.
inline std::vector<EncodedAccessUnit> encodeStream(StreamCodec codec, int width, int height, int count,
                                                   const std::function<PixelBuffer(int)>& picture = {}) {
    VideoEncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 60;
    settings.bitRate = 4'000'000;
    settings.codec = codec;
    auto [status, session] = VideoEncoderSession::create(settings);
    EXPECT_EQ(status, 0);
    std::vector<EncodedAccessUnit> units;
    if (!session) return units;
    AnswerCollector answers;
    for (int i = 0; i < count; ++i) {
        PixelBuffer pixels = picture ? picture(i) : solidPicture(width, height, 40, 80, 160, (i * 16) % width);
        EXPECT_EQ(session->encodeFrame(pixels, i, i == 0, answers.handler()), 0);
    }
    for (auto& answer : answers.waitFor(size_t(count))) {
        if (!answer.sample) continue;
        auto bytes = SenderVideoEncoder::annexB(*answer.sample, codec);
        if (bytes) units.push_back({std::move(*bytes), SenderVideoEncoder::isSyncSample(*answer.sample)});
    }
    session->invalidate();
    return units;
}

// The video payload: the compact timing prefix, then the Annex-B bytes.
inline std::vector<uint8_t> videoPayload(const std::vector<uint8_t>& annexB, int64_t cap, int64_t snd) {
    std::string prefix = "{\"cap\":" + std::to_string(cap) + ",\"snd\":" + std::to_string(snd) + "}";
    std::vector<uint8_t> payload(prefix.begin(), prefix.end());
    payload.insert(payload.end(), annexB.begin(), annexB.end());
    return payload;
}

// The NAL unit types of a length-prefixed sample.
inline std::vector<int> sampleUnitTypes(const std::vector<uint8_t>& sample, StreamCodec codec) {
    std::vector<int> types;
    size_t at = 0;
    while (at + 4 < sample.size()) {
        size_t length = (size_t(sample[at]) << 24) | (size_t(sample[at + 1]) << 16) | (size_t(sample[at + 2]) << 8) |
                        sample[at + 3];
        uint8_t header = sample[at + 4];
        types.push_back(codec == StreamCodec::h264 ? (header & 0x1F) : ((header >> 1) & 0x3F));
        at += 4 + length;
    }
    return types;
}

}  // namespace velkora::testing
