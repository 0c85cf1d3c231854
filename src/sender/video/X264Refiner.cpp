/*
 * Opens a libx264 encoder with fixed low-delay settings and turns one NV12 picture at a time into
 * one packet. Opening checks the settings, fills the parameters, starts the encoder and keeps its
 * headers, since the frames do not repeat them. Each encode call then takes the next timestamp
 * and, for a frame that is not a key frame, may hand over a map of unchanged macroblocks.
 * Timestamps and map live in the object, so calls must not overlap.
 */
#include "sender/video/X264Refiner.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <x264.h>
}

namespace velkora {

std::unique_ptr<X264Refiner> X264Refiner::open(const X264RefinerSettings& settings) {
    // NV12 halves its chroma in both directions, so both sides must be even.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 || settings.frameRate <= 0)
        return nullptr;
    x264_param_t param;
    if (x264_param_default_preset(&param, settings.preset, "zerolatency") < 0) return nullptr;
    param.i_log_level = X264_LOG_NONE;
    param.i_width = settings.width;
    param.i_height = settings.height;
    param.i_csp = X264_CSP_NV12;
    param.i_fps_num = uint32_t(settings.frameRate);
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = uint32_t(settings.frameRate);
    param.b_vfr_input = 0;
    param.i_bframe = 0;
    // At 30 frames a second this is 1800 and at 60 it is 3600, one minute each; above 60 it stays
    // 3600, so 120 gives half a minute.
    param.i_keyint_max = std::min(3600, 60 * settings.frameRate);
    param.i_scenecut_threshold = 0;  // a frame that refers to the one before is asked for by name
    param.rc.i_rc_method = X264_RC_CQP;
    param.rc.i_qp_constant = settings.quantiser;
    param.b_repeat_headers = 0;  // the parameter sets travel in the format description
    param.b_annexb = 1;
    param.i_threads = std::max(1, settings.threads);
    param.b_sliced_threads = 1;
    param.i_lookahead_threads = 1;
    // BT.601 at studio range, as the stream's pictures are converted.
    param.vui.i_colmatrix = 6;
    param.vui.b_fullrange = 0;
    param.analyse.b_mb_info = 1;
    // Comes last so that the profile is applied to the finished parameters.
    if (x264_param_apply_profile(&param, settings.profile) < 0) return nullptr;
    std::unique_ptr<X264Refiner> refiner(new X264Refiner);
    refiner->encoder_ = x264_encoder_open(&param);
    // From here on an early return destroys the refiner, whose destructor closes the encoder if it
    // was opened.
    if (!refiner->encoder_) return nullptr;
    refiner->width_ = settings.width;
    refiner->height_ = settings.height;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_headers(refiner->encoder_, &nals, &count);
    if (bytes <= 0 || count <= 0) return nullptr;
    // The headers lie one after the other in memory, so copying the total from the first payload
    // takes them all.
    refiner->headers_.assign(nals[0].p_payload, nals[0].p_payload + bytes);
    return refiner;
}

X264Refiner::~X264Refiner() {
    if (encoder_) x264_encoder_close(encoder_);
}

int X264Refiner::encode(const AVFrame& frame, bool key, const std::vector<uint8_t>& unchanged, AVPacket* out) {
    if (frame.width != width_ || frame.height != height_ || frame.format != AV_PIX_FMT_NV12) return AVERROR(EINVAL);
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    for (int plane = 0; plane < 2; ++plane) {
        // The picture borrows the frame's planes, so the frame must stay valid during the call.
        in.img.plane[plane] = frame.data[plane];
        in.img.i_stride[plane] = frame.linesize[plane];
    }
    // The time base is one frame, so the timestamp is a plain counter. It advances even when the
    // encoding below fails.
    in.i_pts = nextPts_++;
    in.i_type = key ? X264_TYPE_IDR : X264_TYPE_P;
    // A map of another size, the empty one included, is ignored and the picture is encoded without
    // hints. At 1920x1080 it must hold 120 x 68 = 8160 bytes.
    if (!key && unchanged.size() == size_t(macroblocksWide()) * size_t(macroblocksHigh())) {
        map_.assign(unchanged.size(), 0);
        for (size_t i = 0; i < unchanged.size(); ++i)
            if (unchanged[i]) map_[i] = X264_MBINFO_CONSTANT;
        in.prop.mb_info = map_.data();
    }
    x264_picture_t encoded;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264_encoder_encode(encoder_, &nals, &count, &in, &encoded);
    if (bytes < 0) return AVERROR_EXTERNAL;
    // No output is not a failure of the encoder; the caller gets EAGAIN and the packet stays
    // untouched.
    if (bytes == 0 || count <= 0) return AVERROR(EAGAIN);
    // libx264 lays an access unit's NAL units out one after the other.
    const int status = av_new_packet(out, bytes);
    if (status < 0) return status;
    std::memcpy(out->data, nals[0].p_payload, size_t(bytes));
    out->flags = encoded.b_keyframe ? AV_PKT_FLAG_KEY : 0;
    return 0;
}

}  // namespace velkora
