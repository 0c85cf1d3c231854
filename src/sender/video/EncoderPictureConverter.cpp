#include "sender/video/EncoderPictureConverter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <memory>

#include "foundation/SlicedScaler.h"

namespace velkora {

EncoderPictureConverter::~EncoderPictureConverter() { sws_freeContext(scaler_); }

int EncoderPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame) {
    if (picture.isEmpty() || !frame) return AVERROR(EINVAL);
    const auto format = AVPixelFormat(frame->format);
    if (format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
    if (picture.width != frame->width || picture.height != frame->height) return scale(picture, frame);
    // libyuv's "ARGB" is BGRA in memory order; its 4:2:0 is BT.601 in studio range, each chroma sample
    // the mean of its four pixels.
    const int status =
        format == AV_PIX_FMT_NV12
            ? libyuv::ARGBToNV12(picture.base, picture.bytesPerRow, frame->data[0], frame->linesize[0], frame->data[1],
                                 frame->linesize[1], picture.width, picture.height)
            : libyuv::ARGBToI420(picture.base, picture.bytesPerRow, frame->data[0], frame->linesize[0], frame->data[1],
                                 frame->linesize[1], frame->data[2], frame->linesize[2], picture.width, picture.height);
    return status == 0 ? 0 : AVERROR(EINVAL);
}

int EncoderPictureConverter::scale(const PixelBuffer& picture, AVFrame* frame) {
    const int shape[5] = {picture.width, picture.height, frame->width, frame->height, frame->format};
    if (!scaler_ || !std::equal(std::begin(shape), std::end(shape), std::begin(scalerShape_))) {
        sws_freeContext(scaler_);
        int status = 0;
        // Bilinear, not the library's fast bilinear: that one's luma is off by several levels on fine
        // black-and-white detail, which caps text at about 30 dB whatever the quantiser.
        scaler_ = makeSlicedScaler({picture.width, picture.height, AV_PIX_FMT_BGRA, frame->width, frame->height,
                                    AVPixelFormat(frame->format), SWS_BILINEAR},
                                   status);
        if (!scaler_) return status;
        std::copy(std::begin(shape), std::end(shape), std::begin(scalerShape_));
    }
    // The source frame borrows the picture's pixels; the buffer reference keeps them alive.
    AVFrame* source = av_frame_alloc();
    if (!source) return AVERROR(ENOMEM);
    auto* keeper = new std::shared_ptr<const void>(picture.owner);
    source->buf[0] = av_buffer_create(const_cast<uint8_t*>(picture.base),
                                      size_t(picture.bytesPerRow) * size_t(picture.height),
                                      [](void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); },
                                      keeper, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0]) {
        delete keeper;
        av_frame_free(&source);
        return AVERROR(ENOMEM);
    }
    source->data[0] = const_cast<uint8_t*>(picture.base);
    source->linesize[0] = picture.bytesPerRow;
    source->width = picture.width;
    source->height = picture.height;
    source->format = AV_PIX_FMT_BGRA;
    const int status = sws_scale_frame(scaler_, frame, source);
    av_frame_free(&source);
    return status < 0 ? status : 0;
}

}  // namespace velkora
