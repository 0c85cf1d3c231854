/*
 * Feeds AAC packets one at a time through a libavcodec context and copies out the planar floats it
 * produces. decode first calls ensureCodec, which keeps the current context while the format
 * compares equal, cookie bytes included, and otherwise builds a new one. codec_ and codecFormat_
 * are set together, and only after the decoder has opened, so a failed build leaves both empty and
 * the next packet tries again. clear drops both but leaves the anomaly count running.
 */
#include "receiver/media/ReceiverAudioDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "foundation/Log.h"

namespace velkora {

namespace {
constexpr int kMaxFrames = 1024;  // one AAC packet's frames

std::string errorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}
}  // namespace

// Owns the libavcodec objects. The free functions accept null pointers, so a half-built Codec is
// released correctly when a step of ensureCodec fails.
struct ReceiverAudioDecoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Codec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

ReceiverAudioDecoder::ReceiverAudioDecoder() = default;
ReceiverAudioDecoder::~ReceiverAudioDecoder() = default;

void ReceiverAudioDecoder::clear() {
    codec_.reset();
    codecFormat_.reset();
}

bool ReceiverAudioDecoder::ensureCodec(const AACStreamFormat& format) {
    if (codec_ && codecFormat_ == format) return true;
    clear();
    auto codec = std::make_unique<Codec>();
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    bool usable = aac && format.sampleRate > 0 && format.channelCount > 0 && format.channelCount <= 8;
    if (usable) {
        codec->context = avcodec_alloc_context3(aac);
        codec->packet = av_packet_alloc();
        codec->frame = av_frame_alloc();
        usable = codec->context && codec->packet && codec->frame;
    }
    if (usable) {
        codec->context->sample_rate = int(format.sampleRate);
        av_channel_layout_default(&codec->context->ch_layout, int(format.channelCount));
        codec->context->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (!format.cookie.empty()) {
            // libavcodec reads past the end of extradata, hence the zeroed padding. The context
            // owns this buffer from here on, and avcodec_free_context releases it.
            codec->context->extradata =
                static_cast<uint8_t*>(av_mallocz(format.cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            usable = codec->context->extradata != nullptr;
            if (usable) {
                std::memcpy(codec->context->extradata, format.cookie.data(), format.cookie.size());
                codec->context->extradata_size = int(format.cookie.size());
            }
        }
    }
    if (!usable || avcodec_open2(codec->context, aac, nullptr) < 0) {
        log("audioTrace: ⚠️ could not build receiver-local AAC decoder from received format description");
        return false;
    }
    codec_ = std::move(codec);
    codecFormat_ = format;
    return true;
}

std::optional<PCMBuffer> ReceiverAudioDecoder::decode(std::span<const uint8_t> packet, const AACStreamFormat& format) {
    if (packet.empty()) return std::nullopt;
    if (!ensureCodec(format)) return std::nullopt;
    Codec& codec = *codec_;
    int status = av_new_packet(codec.packet, int(packet.size()));
    if (status == 0) {
        std::memcpy(codec.packet->data, packet.data(), packet.size());
        status = avcodec_send_packet(codec.context, codec.packet);
        // Emptied for reuse whether or not the decoder took it.
        av_packet_unref(codec.packet);
    }
    // One packet must yield one frame at once: a decoder that asks for more input returns a
    // negative status here, which counts as an anomaly too.
    if (status == 0) status = avcodec_receive_frame(codec.context, codec.frame);
    const AVFrame& frame = *codec.frame;
    // The copy below reads channelCount float planes of nb_samples each, so the sample format and
    // the channel count must match before any plane is touched.
    bool usable = status == 0 && frame.format == AV_SAMPLE_FMT_FLTP && frame.nb_samples > 0 &&
                  frame.nb_samples <= kMaxFrames && frame.ch_layout.nb_channels == int(format.channelCount);
    if (!usable) {
        ++decodeAnomalyCount_;
        log("audioTrace: ⚠️ receiver-local AAC decode failed status=" + std::to_string(status) +
            " error=" + (status < 0 ? errorText(status) : std::string("nil")) + " (anomaly #" +
            std::to_string(decodeAnomalyCount_) + ")");
        // A frame that was received but refused still holds its buffers.
        if (status == 0) av_frame_unref(codec.frame);
        return std::nullopt;
    }
    PCMBuffer buffer;
    buffer.sampleRate = format.sampleRate;
    buffer.channelCount = format.channelCount;
    buffer.frameCount = uint32_t(frame.nb_samples);
    // Copied because the planes belong to the frame and go away with the unref below.
    for (uint32_t c = 0; c < format.channelCount; ++c) {
        const float* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
        buffer.channels.emplace_back(plane, plane + frame.nb_samples);
    }
    av_frame_unref(codec.frame);
    return buffer;
}

}  // namespace velkora
