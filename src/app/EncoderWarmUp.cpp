#include "app/EncoderWarmUp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <string>

#include "foundation/Executor.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

int openAndClose(const AVCodec* codec) {
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return AVERROR(ENOMEM);
    context->width = 64;
    context->height = 64;
    context->time_base = AVRational{1, 60};
    context->framerate = AVRational{60, 1};
    context->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
    int status = avcodec_open2(context, codec, nullptr);
    avcodec_free_context(&context);
    return status;
}

}  // namespace

int warmUpVideoEncoderNow() {
    // The encoder sessions use first; when it cannot be opened, whatever HEVC encoder there is.
    int status = openAndClose(avcodec_find_encoder_by_name("libx265"));
    if (status < 0) status = openAndClose(avcodec_find_encoder(AV_CODEC_ID_HEVC));
    return status;
}

void warmUpVideoEncoder(double delaySeconds) {
    // A utility queue of its own that lives for the whole run.
    static SerialQueue* queue = new SerialQueue("encoder.warmup");
    queue->schedule(fromSeconds(delaySeconds), [] { log("encoder warm-up: status=" + std::to_string(warmUpVideoEncoderNow())); });
}

}  // namespace velkora
