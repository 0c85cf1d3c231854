#include "sender/media/AudioCaptureEncoder.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

namespace velkora {
namespace {

constexpr double kReanchorToleranceSeconds = 0.05;
constexpr int64_t kAACFrameSamples = 1024;

double systemWallMillis() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

AVSampleFormat avFormatOf(AudioSampleFormat format) {
    switch (format) {
    case AudioSampleFormat::float32Interleaved: return AV_SAMPLE_FMT_FLT;
    case AudioSampleFormat::int16Interleaved: return AV_SAMPLE_FMT_S16;
    case AudioSampleFormat::float32Planar: return AV_SAMPLE_FMT_FLTP;
    }
    return AV_SAMPLE_FMT_NONE;
}

// The encoder's own layout for a channel count (it lists the layouts it can code).
std::optional<AVChannelLayout> layoutFor(const AVCodec* codec, int channels) {
    if (codec->ch_layouts) {
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
            if (l->nb_channels == channels) {
                AVChannelLayout copy{};
                if (av_channel_layout_copy(&copy, l) < 0) return std::nullopt;
                return copy;
            }
        }
        return std::nullopt;
    }
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

}  // namespace

std::optional<uint8_t> aacSamplingFrequencyIndex(uint32_t sampleRate) {
    static const std::map<uint32_t, uint8_t> table = {
        {96'000, 0}, {88'200, 1}, {64'000, 2}, {48'000, 3}, {44'100, 4}, {32'000, 5}, {24'000, 6},
        {22'050, 7}, {16'000, 8}, {12'000, 9}, {11'025, 10}, {8'000, 11}, {7'350, 12}};
    auto it = table.find(sampleRate);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<Bytes> AudioCaptureEncoder::audioSpecificConfig(uint32_t channelCount, double sampleRate) {
    double rounded = std::round(sampleRate);  // halves away from zero
    if (!(rounded >= 0 && rounded <= double(std::numeric_limits<uint32_t>::max()))) return std::nullopt;
    auto index = aacSamplingFrequencyIndex(uint32_t(rounded));
    if (!index || channelCount < 1 || channelCount > 7) return std::nullopt;
    return Bytes{uint8_t(0x10 | (*index >> 1)), uint8_t(((*index & 1) << 7) | (channelCount << 3))};
}

// The AAC converter of one stream: PCM in the capture's format is brought to the encoder's planar float
// layout, collected into whole 1,024-frame blocks and encoded.
struct AudioCaptureEncoder::Converter {
    AudioStreamFormat input;
    int sampleRate = 0;
    int channels = 0;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t nextPts = 0;

    ~Converter() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&codec);
    }
};

AudioCaptureEncoder::AudioCaptureEncoder(int targetBitRate, WallClock wallClock)
    : targetBitRate_(targetBitRate), wallClock_(wallClock ? std::move(wallClock) : WallClock(systemWallMillis)) {}

AudioCaptureEncoder::~AudioCaptureEncoder() = default;

bool AudioCaptureEncoder::makeAACConverter(const AudioStreamFormat& input) {
    // The encoder codes whole-hertz rates only.
    if (!(input.sampleRate >= 1 && input.sampleRate <= 1'000'000) || input.sampleRate != std::floor(input.sampleRate))
        return false;
    if (input.channelCount < 1 || input.channelCount > 64) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return false;
    auto layout = layoutFor(codec, int(input.channelCount));
    if (!layout) return false;

    auto converter = std::make_unique<Converter>();
    converter->input = input;
    converter->sampleRate = int(input.sampleRate);
    converter->channels = int(input.channelCount);
    converter->codec = avcodec_alloc_context3(codec);
    if (!converter->codec) {
        av_channel_layout_uninit(&*layout);
        return false;
    }
    AVCodecContext* ctx = converter->codec;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = converter->sampleRate;
    ctx->bit_rate = targetBitRate_;
    ctx->profile = FF_PROFILE_AAC_LOW;
    ctx->time_base = AVRational{1, converter->sampleRate};
    int copied = av_channel_layout_copy(&ctx->ch_layout, &*layout);
    av_channel_layout_uninit(&*layout);
    // The fast quantiser search: on desktop audio it costs about half the default's time per second, which
    // keeps live capture encoding near 1% of a core; at 128 kbit/s the difference is not audible.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    int opened = copied < 0 ? copied : avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    if (ctx->frame_size != kAACFrameSamples) return false;

    if (swr_alloc_set_opts2(&converter->swr, &ctx->ch_layout, AV_SAMPLE_FMT_FLTP, converter->sampleRate,
                            &ctx->ch_layout, avFormatOf(input.sampleFormat), converter->sampleRate, 0, nullptr) < 0 ||
        swr_init(converter->swr) < 0)
        return false;
    converter->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, converter->channels, 4 * kAACFrameSamples);
    converter->frame = av_frame_alloc();
    converter->packet = av_packet_alloc();
    if (!converter->fifo || !converter->frame || !converter->packet) return false;
    converter_ = std::move(converter);
    return true;
}

bool AudioCaptureEncoder::isUsablePCM(const AudioSampleBuffer& buffer) {
    const auto& f = buffer.format;
    if (!buffer.valid || buffer.frameCount == 0 || buffer.frameCount > std::numeric_limits<uint32_t>::max()) return false;
    if (!(f.sampleRate > 0) || f.channelCount == 0) return false;
    return buffer.data.size() == buffer.frameCount * f.channelCount * f.bytesPerSample();
}

std::vector<EncodedAudioPacket> AudioCaptureEncoder::encode(const AudioSampleBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (!isUsablePCM(buffer)) return {};
    if (!converter_ && !makeAACConverter(buffer.format)) return {};
    if (!converter_) return {};
    Converter& c = *converter_;
    // A converter is made for one input format; audio in another format waits for the next stream.
    if (!(buffer.format == c.input)) return {};

    const double rate = double(c.sampleRate);
    const double pts = buffer.presentationSeconds;
    if (!originWallMs_ || !originHostSeconds_) {
        originWallMs_ = wallClock_();
        originHostSeconds_ = pts;
    } else {
        // Where this buffer would start if the audio ran on without a gap: after every sample frame
        // handed to the encoder since the origin, including those it still holds.
        double expected = *originHostSeconds_ + double(fedSampleCount_) / rate;
        if (std::fabs(pts - expected) > kReanchorToleranceSeconds) {
            originWallMs_ = wallClock_();
            originHostSeconds_ = pts;
            encodedSampleCount_ = 0;
            fedSampleCount_ = 0;
        }
    }

    if (!formatConfig_) {
        if (auto cookie = audioSpecificConfig(uint32_t(c.channels), rate))
            formatConfig_ = AudioFormatConfig{uint32_t(c.sampleRate), uint8_t(c.channels), std::move(*cookie)};
    }

    // Hand the whole buffer over once, in the encoder's sample layout.
    const int count = int(buffer.frameCount);
    std::vector<std::vector<float>> planes(size_t(c.channels), std::vector<float>(size_t(count)));
    std::vector<uint8_t*> out(size_t(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) out[size_t(ch)] = reinterpret_cast<uint8_t*>(planes[size_t(ch)].data());
    std::vector<const uint8_t*> in;
    if (buffer.format.sampleFormat == AudioSampleFormat::float32Planar) {
        for (int ch = 0; ch < c.channels; ++ch) in.push_back(buffer.data.data() + size_t(ch) * size_t(count) * 4);
    } else {
        in.push_back(buffer.data.data());
    }
    int converted = swr_convert(c.swr, out.data(), count, in.data(), count);
    if (converted < 0) return {};
    if (av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(out.data()), converted) < converted) return {};
    fedSampleCount_ += converted;

    std::vector<EncodedAudioPacket> packets;
    const uint32_t durationMs = uint32_t(double(kAACFrameSamples) / rate * 1000.0);
    auto collect = [&]() -> bool {
        while (true) {
            int status = avcodec_receive_packet(c.codec, c.packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return false;
            EncodedAudioPacket packet;
            packet.payload.assign(c.packet->data, c.packet->data + c.packet->size);
            packet.capturedAtMs = int64_t(*originWallMs_ + double(encodedSampleCount_) / rate * 1000.0);
            packet.durationMs = durationMs;
            av_packet_unref(c.packet);
            if (packet.payload.empty()) return true;
            packets.push_back(std::move(packet));
            encodedSampleCount_ += kAACFrameSamples;
        }
    };
    while (av_audio_fifo_size(c.fifo) >= kAACFrameSamples) {
        av_frame_unref(c.frame);
        c.frame->nb_samples = int(kAACFrameSamples);
        c.frame->format = AV_SAMPLE_FMT_FLTP;
        c.frame->sample_rate = c.sampleRate;
        if (av_channel_layout_copy(&c.frame->ch_layout, &c.codec->ch_layout) < 0 ||
            av_frame_get_buffer(c.frame, 0) < 0)
            break;
        if (av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.frame->data), int(kAACFrameSamples)) <
            int(kAACFrameSamples))
            break;
        c.frame->pts = c.nextPts;
        c.nextPts += kAACFrameSamples;
        if (avcodec_send_frame(c.codec, c.frame) < 0 || !collect()) break;  // a conversion error keeps what was made
    }
    return packets;
}

void AudioCaptureEncoder::resetLocked() {
    converter_.reset();
    originWallMs_.reset();
    originHostSeconds_.reset();
    encodedSampleCount_ = 0;
    fedSampleCount_ = 0;
    formatConfig_.reset();
}

void AudioCaptureEncoder::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

std::optional<AudioFormatConfig> AudioCaptureEncoder::formatConfig() const {
    std::lock_guard lock(mutex_);
    return formatConfig_;
}

}  // namespace velkora
