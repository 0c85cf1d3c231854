#pragma once
// Reads AAC the way a receiver does (raw access units with the stream's AudioSpecificConfig) and
// measures the tone it carries. Tests that use it link libavcodec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sender/media/AudioCaptureEncoder.h"

namespace velkora::testing {

struct Decoded {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> firstChannel;
};

// Decodes the packets the way a receiver does: raw access units with the config's cookie.
inline Decoded decodeAAC(const AudioFormatConfig& config, const std::vector<EncodedAudioPacket>& packets) {
    Decoded out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    EXPECT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(config.cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, config.cookie.data(), config.cookie.size());
    ctx->extradata_size = int(config.cookie.size());
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& p : packets) {
        EXPECT_EQ(av_new_packet(pkt, int(p.payload.size())), 0);
        std::memcpy(pkt->data, p.payload.data(), p.payload.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
            auto* samples = reinterpret_cast<const float*>(frame->data[0]);
            out.firstChannel.insert(out.firstChannel.end(), samples, samples + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// The tone's frequency from its rising zero crossings, and its RMS level.
inline std::pair<double, double> frequencyAndLevel(const std::vector<float>& s, int sampleRate) {
    int crossings = 0;
    double energy = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
        energy += double(s[i]) * s[i];
    }
    double seconds = double(s.size()) / sampleRate;
    return {crossings / seconds, std::sqrt(energy / double(s.size()))};
}

}  // namespace velkora::testing
