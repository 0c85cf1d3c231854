#include "sender/video/EncoderPictureConverter.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>

namespace velkora {

namespace {

// Above this share of the picture changed, it is converted whole.
constexpr double kWholeShare = 0.6;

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

// Planes of `width` x `height` in one block: luma rows of `width`, then chroma rows of (width + 1) / 2
// samples, NV12's pairs in one plane or planar U and then V. The strides as an AVFrame's.
struct PackedPlanes {
    uint8_t* data[3] = {};
    int linesize[3] = {};
    int format = 0;
};

PackedPlanes packedPlanes(std::vector<uint8_t>& block, int width, int height, int format) {
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    block.resize(size_t(width) * size_t(height) + size_t(chromaWidth) * size_t(chromaHeight) * 2);
    PackedPlanes planes;
    planes.format = format;
    planes.data[0] = block.data();
    planes.linesize[0] = width;
    planes.data[1] = block.data() + size_t(width) * size_t(height);
    if (format == AV_PIX_FMT_NV12) {
        planes.linesize[1] = 2 * chromaWidth;
    } else {
        planes.linesize[1] = planes.linesize[2] = chromaWidth;
        planes.data[2] = planes.data[1] + size_t(chromaWidth) * size_t(chromaHeight);
    }
    return planes;
}

// The BGRA pixels of `rect` of `picture` into the same rectangle of `planes`; `rect` starts on even
// coordinates and ends on even ones or at the picture's edge.
int rectToPlanes(const PixelBuffer& picture, const PixelBufferRect& rect, const PackedPlanes& planes) {
    const uint8_t* from = picture.base + size_t(rect.y) * size_t(picture.bytesPerRow) + size_t(rect.x) * 4;
    uint8_t* y = planes.data[0] + size_t(rect.y) * size_t(planes.linesize[0]) + size_t(rect.x);
    const size_t chromaRow = size_t(rect.y / 2) * size_t(planes.linesize[1]);
    if (planes.format == AV_PIX_FMT_NV12)
        return libyuv::ARGBToNV12(from, picture.bytesPerRow, y, planes.linesize[0], planes.data[1] + chromaRow + size_t(rect.x),
                                  planes.linesize[1], rect.width, rect.height);
    return libyuv::ARGBToI420(from, picture.bytesPerRow, y, planes.linesize[0], planes.data[1] + chromaRow + size_t(rect.x / 2),
                              planes.linesize[1], planes.data[2] + chromaRow + size_t(rect.x / 2), planes.linesize[2],
                              rect.width, rect.height);
}

}  // namespace

int EncoderPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame) {
    if (picture.isEmpty() || !frame) return AVERROR(EINVAL);
    const auto format = AVPixelFormat(frame->format);
    if (format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
    if (picture.width != frame->width || picture.height != frame->height) {
        kept_.reset();
        return scale(picture, frame);
    }
    if (picture.changes) return convertChanges(picture, frame);
    kept_.reset();
    return toFrame(picture.base, picture.bytesPerRow, picture.width, picture.height, frame);
}

int EncoderPictureConverter::convertChanges(const PixelBuffer& picture, AVFrame* frame) {
    const PixelChanges& changes = *picture.changes;
    const int width = picture.width, height = picture.height;
    // The kept picture is the one before this (or this one again, for a refinement of it): only what changed.
    const bool follows = kept_ && kept_->run == changes.run && kept_->width == width && kept_->height == height &&
                         kept_->format == frame->format &&
                         (changes.sequence == kept_->sequence + 1 || changes.sequence == kept_->sequence);
    const bool again = follows && changes.sequence == kept_->sequence;
    if (!follows) kept_ = Kept{changes.run, changes.sequence, width, height, frame->format, {}};
    // What changed, out to whole 2x2 chroma blocks, within the picture; all of it for a picture of its own.
    std::vector<PixelBufferRect> rects;
    double area = 0;
    for (const PixelBufferRect& rect : changes.changed) {
        if (!follows || again) break;
        const int x0 = std::max(0, rect.x) & ~1, y0 = std::max(0, rect.y) & ~1;
        const int x1 = std::min(width, (std::min(width, rect.x + rect.width) + 1) & ~1);
        const int y1 = std::min(height, (std::min(height, rect.y + rect.height) + 1) & ~1);
        if (x1 <= x0 || y1 <= y0) continue;
        rects.push_back(PixelBufferRect{x0, y0, x1 - x0, y1 - y0});
        area += double(x1 - x0) * double(y1 - y0);
    }
    // Rectangles that cover most of the picture between them (or overlap) cost more than the whole.
    if (area > kWholeShare * double(width) * double(height)) rects.assign(1, PixelBufferRect{0, 0, width, height});
    if (!follows) rects.assign(1, PixelBufferRect{0, 0, width, height});
    const PackedPlanes planes = packedPlanes(kept_->planes, width, height, frame->format);
    int status = 0;
    for (const PixelBufferRect& rect : rects)
        if ((status = rectToPlanes(picture, rect, planes)) != 0) break;
    if (status != 0) {
        kept_.reset();
        return AVERROR(EINVAL);
    }
    kept_->sequence = changes.sequence;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    libyuv::CopyPlane(planes.data[0], planes.linesize[0], frame->data[0], frame->linesize[0], width, height);
    if (frame->format == AV_PIX_FMT_NV12) {
        libyuv::CopyPlane(planes.data[1], planes.linesize[1], frame->data[1], frame->linesize[1], 2 * chromaWidth, chromaHeight);
    } else {
        libyuv::CopyPlane(planes.data[1], planes.linesize[1], frame->data[1], frame->linesize[1], chromaWidth, chromaHeight);
        libyuv::CopyPlane(planes.data[2], planes.linesize[2], frame->data[2], frame->linesize[2], chromaWidth, chromaHeight);
    }
    return 0;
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
