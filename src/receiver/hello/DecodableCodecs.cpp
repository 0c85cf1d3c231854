/*
 * Probes FFmpeg once by opening an HEVC decoder and keeps the resulting codec list for the rest of
 * the process.
 */
#include "receiver/hello/DecodableCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velkora {
namespace {

bool hevcDecoderOpens() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return false;
    // A decoder that was found can still fail to open; the context is freed in both cases.
    const bool opened = avcodec_open2(context, codec, nullptr) == 0;
    avcodec_free_context(&context);
    return opened;
}

}  // namespace

const std::vector<std::string>& decodableCodecs() {
    static const std::vector<std::string> codecs =
        hevcDecoderOpens() ? std::vector<std::string>{"hevc", "h264"} : std::vector<std::string>{"h264"};
    return codecs;
}

}  // namespace velkora
