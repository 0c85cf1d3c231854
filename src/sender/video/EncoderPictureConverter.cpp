#include "sender/video/EncoderPictureConverter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

namespace velkora {

namespace {

// `width` x `height` BGRA pixels at `base` into `frame`'s planes: libyuv's "ARGB" is BGRA in memory order;
// its 4:2:0 is BT.601 in studio range, each chroma sample the mean of its four pixels.
int toFrame(const uint8_t* base, int bytesPerRow, int width, int height, AVFrame* frame) {
    const int status =
        frame->format == AV_PIX_FMT_NV12
            ? libyuv::ARGBToNV12(base, bytesPerRow, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                 width, height)
            : libyuv::ARGBToI420(base, bytesPerRow, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                 frame->data[2], frame->linesize[2], width, height);
    return status == 0 ? 0 : AVERROR(EINVAL);
}

}  // namespace

int EncoderPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame) {
    if (picture.isEmpty() || !frame) return AVERROR(EINVAL);
    const auto format = AVPixelFormat(frame->format);
    if (format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
    if (picture.width != frame->width || picture.height != frame->height) return scale(picture, frame);
    return toFrame(picture.base, picture.bytesPerRow, picture.width, picture.height, frame);
}

int EncoderPictureConverter::scale(const PixelBuffer& picture, AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0) return AVERROR(EINVAL);
    // Converted at the picture's own size, then each plane scaled: the planes' filters keep a flat colour's
    // level exactly (the BGRA scaler's lose a level or two of white).
    const int width = picture.width, height = picture.height;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    luma_.resize(size_t(width) * size_t(height));
    chroma_.resize(size_t(chromaWidth) * size_t(chromaHeight) * 2);
    uint8_t* y = luma_.data();
    uint8_t* u = chroma_.data();
    uint8_t* v = u + size_t(chromaWidth) * size_t(chromaHeight);
    const bool nv12 = frame->format == AV_PIX_FMT_NV12;
    int status = nv12 ? libyuv::ARGBToNV12(picture.base, picture.bytesPerRow, y, width, u, 2 * chromaWidth, width, height)
                      : libyuv::ARGBToI420(picture.base, picture.bytesPerRow, y, width, u, chromaWidth, v, chromaWidth,
                                           width, height);
    if (status != 0) return AVERROR(EINVAL);
    // The area filter averages every source pixel a scaled one covers, so fine text keeps its levels.
    status = nv12 ? libyuv::NV12Scale(y, width, u, 2 * chromaWidth, width, height, frame->data[0], frame->linesize[0],
                                      frame->data[1], frame->linesize[1], frame->width, frame->height, libyuv::kFilterBox)
                  : libyuv::I420Scale(y, width, u, chromaWidth, v, chromaWidth, width, height, frame->data[0],
                                      frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                                      frame->linesize[2], frame->width, frame->height, libyuv::kFilterBox);
    return status == 0 ? 0 : AVERROR(EINVAL);
}

}  // namespace velkora
