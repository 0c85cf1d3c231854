#pragma once
// A libswscale converter that works in slices side by side, one per core the process may use: how the
// receiver converts decoded pictures to the pixels shown. Header only; its users link libswscale themselves.
extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace velkora {

struct ScalerShape {
    int sourceWidth = 0, sourceHeight = 0;
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int flags = SWS_BILINEAR;
};

// A new converter of that shape for sws_scale_frame, or null with the library's status in `status`.
inline SwsContext* makeSlicedScaler(const ScalerShape& shape, int& status) {
    SwsContext* scaler = sws_alloc_context();
    if (!scaler) {
        status = AVERROR(ENOMEM);
        return nullptr;
    }
    av_opt_set_int(scaler, "srcw", shape.sourceWidth, 0);
    av_opt_set_int(scaler, "srch", shape.sourceHeight, 0);
    av_opt_set_int(scaler, "src_format", shape.sourceFormat, 0);
    av_opt_set_int(scaler, "dstw", shape.width, 0);
    av_opt_set_int(scaler, "dsth", shape.height, 0);
    av_opt_set_int(scaler, "dst_format", shape.format, 0);
    av_opt_set_int(scaler, "sws_flags", shape.flags, 0);
    // 0: as many slices as the process may use cores. Where it may use only one, libswscale's own choice
    // of one slice sets the context's frames up twice and loses the first pair each time a converter is
    // made, so one slice is asked for by name there.
    av_opt_set_int(scaler, "threads", av_cpu_count() > 1 ? 0 : 1, 0);
    status = sws_init_context(scaler, nullptr, nullptr);
    if (status < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

}  // namespace velkora
