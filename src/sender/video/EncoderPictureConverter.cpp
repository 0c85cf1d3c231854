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
#include <atomic>
#include <cstdint>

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

// `rect` of `picture` (starting on even coordinates and ending on even ones or at the picture's edge) into
// the same rectangle of `frame`'s planes.
int rectToFrame(const PixelBuffer& picture, const PixelBufferRect& rect, AVFrame* frame) {
    const uint8_t* from = picture.base + size_t(rect.y) * size_t(picture.bytesPerRow) + size_t(rect.x) * 4;
    uint8_t* y = frame->data[0] + size_t(rect.y) * size_t(frame->linesize[0]) + size_t(rect.x);
    const size_t chromaRow = size_t(rect.y / 2) * size_t(frame->linesize[1]);
    if (frame->format == AV_PIX_FMT_NV12)
        return libyuv::ARGBToNV12(from, picture.bytesPerRow, y, frame->linesize[0], frame->data[1] + chromaRow + size_t(rect.x),
                                  frame->linesize[1], rect.width, rect.height);
    const size_t planarRow = size_t(rect.y / 2) * size_t(frame->linesize[2]);
    return libyuv::ARGBToI420(from, picture.bytesPerRow, y, frame->linesize[0], frame->data[1] + chromaRow + size_t(rect.x / 2),
                              frame->linesize[1], frame->data[2] + planarRow + size_t(rect.x / 2), frame->linesize[2],
                              rect.width, rect.height);
}

// Marks on frames, unique in the process: a frame another converter marked is never taken for one of ours.
std::atomic<uintptr_t> lastMark{0};

}  // namespace

int EncoderPictureConverter::convert(const PixelBuffer& picture, AVFrame* frame) {
    if (picture.isEmpty() || !frame) return AVERROR(EINVAL);
    const auto format = AVPixelFormat(frame->format);
    if (format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
    if (picture.width == frame->width && picture.height == frame->height && picture.changes)
        return convertChanges(picture, frame);
    frame->opaque = nullptr;  // what the frame holds now is no picture of a run
    if (picture.width != frame->width || picture.height != frame->height) return scale(picture, frame);
    return toFrame(picture.base, picture.bytesPerRow, picture.width, picture.height, frame);
}

int EncoderPictureConverter::convertChanges(const PixelBuffer& picture, AVFrame* frame) {
    const PixelChanges& changes = *picture.changes;
    const int width = picture.width, height = picture.height, format = frame->format;
    // The run's recent changes: this picture follows the newest, is that one again (a refinement of it), or
    // starts them anew.
    const bool sameRun = !recent_.empty() && recentRun_ == changes.run && recentWidth_ == width && recentHeight_ == height;
    if (sameRun && changes.sequence == newest_ + 1) {
        recent_.push_back(changes.changed);
        if (recent_.size() > kRecentPictures) recent_.pop_front();
        newest_ = changes.sequence;
    } else if (!sameRun || changes.sequence != newest_) {
        recent_.assign(1, changes.changed);
        recentRun_ = changes.run;
        recentWidth_ = width;
        recentHeight_ = height;
        newest_ = changes.sequence;
    }
    const uint64_t oldest = newest_ + 1 - recent_.size();
    // The picture of the run the frame holds, if it holds one we know of whose changes since are all known.
    std::optional<uint64_t> holds;
    const auto mark = reinterpret_cast<uintptr_t>(frame->opaque);
    for (const Held& held : held_)
        if (mark && held.mark == mark && held.run == changes.run && held.width == width && held.height == height &&
            held.format == format && held.sequence + 1 >= oldest && held.sequence <= newest_)
            holds = held.sequence;
    // What changed since, out to whole 2x2 chroma blocks, within the picture; all of it for a frame of none.
    std::vector<PixelBufferRect> rects;
    double area = 0;
    for (uint64_t sequence = holds ? *holds + 1 : newest_ + 1; sequence <= newest_; ++sequence)
        for (const PixelBufferRect& rect : recent_[size_t(sequence - oldest)]) {
            const int x0 = std::max(0, rect.x) & ~1, y0 = std::max(0, rect.y) & ~1;
            const int x1 = std::min(width, (std::min(width, rect.x + rect.width) + 1) & ~1);
            const int y1 = std::min(height, (std::min(height, rect.y + rect.height) + 1) & ~1);
            if (x1 <= x0 || y1 <= y0) continue;
            rects.push_back(PixelBufferRect{x0, y0, x1 - x0, y1 - y0});
            area += double(x1 - x0) * double(y1 - y0);
        }
    // Rectangles that cover most of the picture between them (or overlap) cost more than the whole.
    int status = 0;
    if (!holds || area > kWholeShare * double(width) * double(height)) {
        status = toFrame(picture.base, picture.bytesPerRow, width, height, frame);
    } else {
        for (const PixelBufferRect& rect : rects)
            if ((status = rectToFrame(picture, rect, frame)) != 0) break;
        if (status != 0) status = AVERROR(EINVAL);
    }
    if (status != 0) {
        frame->opaque = nullptr;
        return status;
    }
    const uintptr_t next = ++lastMark;
    frame->opaque = reinterpret_cast<void*>(next);
    held_.push_back(Held{next, changes.run, changes.sequence, width, height, format});
    if (held_.size() > kHeldFrames) held_.pop_front();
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
