#include "app/EncoderWarmUp.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <string>

#include "foundation/Executor.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

// The codec library is loaded when the warm-up runs, not at process start: it brings some seventy
// shared libraries with it, and loading them would delay the menu-bar item.
struct Codecs {
    decltype(&avcodec_find_encoder_by_name) findByName = nullptr;
    decltype(&avcodec_find_encoder) find = nullptr;
    decltype(&avcodec_alloc_context3) alloc = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_free_context) free = nullptr;
    decltype(&av_opt_set) setOption = nullptr;

    bool load() {
        void* codec = dlopen(VELKORA_AVCODEC_SONAME, RTLD_NOW | RTLD_LOCAL);
        void* util = dlopen(VELKORA_AVUTIL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!codec || !util) return false;
        findByName = reinterpret_cast<decltype(findByName)>(dlsym(codec, "avcodec_find_encoder_by_name"));
        find = reinterpret_cast<decltype(find)>(dlsym(codec, "avcodec_find_encoder"));
        alloc = reinterpret_cast<decltype(alloc)>(dlsym(codec, "avcodec_alloc_context3"));
        open = reinterpret_cast<decltype(open)>(dlsym(codec, "avcodec_open2"));
        free = reinterpret_cast<decltype(free)>(dlsym(codec, "avcodec_free_context"));
        setOption = reinterpret_cast<decltype(setOption)>(dlsym(util, "av_opt_set"));
        return findByName && find && alloc && open && free && setOption;
    }

    int openAndClose(const AVCodec* codec) const {
        if (!codec) return AVERROR_ENCODER_NOT_FOUND;
        AVCodecContext* context = alloc(codec);
        if (!context) return AVERROR(ENOMEM);
        context->width = 64;
        context->height = 64;
        context->time_base = AVRational{1, 60};
        context->framerate = AVRational{60, 1};
        context->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        setOption(context->priv_data, "x265-params", "log-level=none", 0);
        int status = open(context, codec, nullptr);
        free(&context);
        return status;
    }
};

}  // namespace

int warmUpVideoEncoderNow() {
    static Codecs codecs;
    static const bool loaded = codecs.load();
    if (!loaded) return AVERROR_ENCODER_NOT_FOUND;
    // The encoder sessions use first; when it cannot be opened, whatever HEVC encoder there is.
    int status = codecs.openAndClose(codecs.findByName("libx265"));
    if (status < 0) status = codecs.openAndClose(codecs.find(AV_CODEC_ID_HEVC));
    return status;
}

void warmUpVideoEncoder(double delaySeconds, std::function<void(int status)> finished) {
    // A utility queue of its own that lives for the whole run.
    static SerialQueue* queue = new SerialQueue("encoder.warmup");
    queue->schedule(fromSeconds(delaySeconds), [finished = std::move(finished)] {
        const Instant started = queue->now();
        int status = warmUpVideoEncoderNow();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(queue->now() - started).count();
        log("encoder warm-up: status=" + std::to_string(status) + " ms=" + std::to_string(elapsed));
        if (finished) finished(status);
    });
}

}  // namespace velkora
