#include "receiver/media/PictureRgbConverter.h"

#include "foundation/SlicedScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace velkora {

namespace {

// `frame` borrows `size` bytes at `data` for one call; nothing is freed with it.
bool borrow(AVFrame* frame, const uint8_t* data, size_t size, int plane) {
    frame->buf[plane] = av_buffer_create(const_cast<uint8_t*>(data), size, [](void*, uint8_t*) {}, nullptr, 0);
    frame->data[plane] = const_cast<uint8_t*>(data);
    return frame->buf[plane] != nullptr;
}

}  // namespace

struct PictureRgbConverter::State {
    SwsContext* scaler = nullptr;
    int from[2] = {0, 0}, to[2] = {0, 0};
    AVFrame* source = av_frame_alloc();
    AVFrame* target = av_frame_alloc();
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&source);
        av_frame_free(&target);
    }
    // A converter for these sizes, made again only when they change.
    bool prepare(int sourceWidth, int sourceHeight, int width, int height) {
        if (scaler && from[0] == sourceWidth && from[1] == sourceHeight && to[0] == width && to[1] == height) return true;
        sws_freeContext(scaler);
        // Bilinear averages over the whole footprint of each target pixel when it shrinks, so a desktop's
        // fine text does not break up; at the same size the library converts without scaling.
        int status = 0;
        scaler = makeSlicedScaler({sourceWidth, sourceHeight, AV_PIX_FMT_NV12, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR},
                                  status);
        if (!scaler) return false;
        from[0] = sourceWidth, from[1] = sourceHeight, to[0] = width, to[1] = height;
        return true;
    }
};

PictureRgbConverter::PictureRgbConverter() : state_(std::make_unique<State>()) {}
PictureRgbConverter::~PictureRgbConverter() = default;

bool PictureRgbConverter::convert(const DecodedPicture& picture, uint8_t* pixels, int stride, int width, int height) {
    const int sourceWidth = picture.width, sourceHeight = picture.height;
    if (sourceWidth <= 0 || sourceHeight <= 0 || picture.lumaStride < sourceWidth || picture.chromaStride < sourceWidth ||
        picture.luma.size() < size_t(picture.lumaStride) * size_t(sourceHeight) ||
        picture.chroma.size() < size_t(picture.chromaStride) * size_t((sourceHeight + 1) / 2))
        return false;
    if (width <= 0 || height <= 0 || stride < width * 4 || !pixels) return false;
    if (!state_->source || !state_->target || !state_->prepare(sourceWidth, sourceHeight, width, height)) return false;
    AVFrame* source = state_->source;
    AVFrame* target = state_->target;
    source->format = AV_PIX_FMT_NV12;
    source->width = sourceWidth;
    source->height = sourceHeight;
    source->linesize[0] = picture.lumaStride;
    source->linesize[1] = picture.chromaStride;
    target->format = AV_PIX_FMT_BGRA;
    target->width = width;
    target->height = height;
    target->linesize[0] = stride;
    const bool borrowed = borrow(source, picture.luma.data(), picture.luma.size(), 0) &&
                          borrow(source, picture.chroma.data(), picture.chroma.size(), 1) &&
                          borrow(target, pixels, size_t(stride) * size_t(height), 0);
    const bool converted = borrowed && sws_scale_frame(state_->scaler, target, source) >= 0;
    av_frame_unref(source);
    av_frame_unref(target);
    return converted;
}

}  // namespace velkora
