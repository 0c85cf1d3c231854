#include "receiver/media/PictureRgbConverter.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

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
    // A picture shown at another size, grown or shrunk by less than half, is first scaled by libyuv in its
    // own layout (bilinear, which at such a size covers each target pixel's footprint and keeps a flat
    // colour exactly), into bytes kept while the sizes stay. libswscale then only converts, at the shown
    // size: libyuv's own conversion puts saturated colours up to 8 levels off, and libswscale's scaled
    // conversion costs several times libyuv's scale and its own conversion together. A picture shrunk to
    // half or less is left to libswscale's scaled conversion, which averages over the whole footprint (so
    // that a desktop's fine text does not break up) where libyuv's bilinear skips rows and its box filter
    // rounds a flat colour differently from row to row.
    DecodedPicture scaled;
    std::vector<uint8_t> split;  // an NV12 picture's chroma pairs split into planes, at its own size
    // `picture` at width x height in `scaled`, planar; false where it is left to libswscale or libyuv
    // refuses (sides past its limits).
    bool scale(const DecodedPicture& picture, int width, int height) {
        const auto filter = libyuv::kFilterBilinear;
        if (width * 2 <= picture.width || height * 2 <= picture.height) return false;
        const uint8_t* cb = picture.planes[1];
        const uint8_t* cr = picture.planes[2];
        int cbStride = picture.strides[1], crStride = picture.strides[2];
        if (picture.layout == PictureLayout::nv12) {
            // libyuv scales interleaved chroma only bilinearly: split, the box filter takes both planes.
            const int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
            split.resize(size_t(chromaWidth) * size_t(chromaHeight) * 2);
            uint8_t* splitCb = split.data();
            uint8_t* splitCr = splitCb + size_t(chromaWidth) * size_t(chromaHeight);
            libyuv::SplitUVPlane(picture.planes[1], picture.strides[1], splitCb, chromaWidth, splitCr, chromaWidth,
                                 chromaWidth, chromaHeight);
            cb = splitCb, cr = splitCr, cbStride = crStride = chromaWidth;
        }
        // Rows padded to 32 bytes, as an NV12 picture's are.
        const int lumaStride = (width + 31) & ~31, chromaStride = ((width + 1) / 2 + 31) & ~31;
        const size_t luma = size_t(lumaStride) * size_t(height), chroma = size_t(chromaStride) * size_t((height + 1) / 2);
        scaled.width = width;
        scaled.height = height;
        scaled.layout = PictureLayout::planar;
        scaled.matrix = picture.matrix;
        scaled.bytes.resize(luma + 2 * chroma);
        uint8_t* bytes = scaled.bytes.data();
        scaled.planes[0] = bytes, scaled.planes[1] = bytes + luma, scaled.planes[2] = bytes + luma + chroma;
        scaled.strides[0] = lumaStride, scaled.strides[1] = scaled.strides[2] = chromaStride;
        scaled.planeBytes[0] = luma, scaled.planeBytes[1] = scaled.planeBytes[2] = chroma;
        return libyuv::I420Scale(picture.planes[0], picture.strides[0], cb, cbStride, cr, crStride, picture.width,
                                 picture.height, bytes, lumaStride, bytes + luma, chromaStride, bytes + luma + chroma,
                                 chromaStride, width, height, filter) == 0;
    }

    SwsContext* scaler = nullptr;
    int from[2] = {0, 0}, to[2] = {0, 0};
    AVPixelFormat fromFormat = AV_PIX_FMT_NONE;
    PictureMatrix fromMatrix = PictureMatrix::bt601;
    AVFrame* source = av_frame_alloc();
    AVFrame* target = av_frame_alloc();
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&source);
        av_frame_free(&target);
    }
    // A converter for these sizes and colours, made again only when they change.
    bool prepare(AVPixelFormat sourceFormat, PictureMatrix matrix, int sourceWidth, int sourceHeight, int width, int height) {
        if (scaler && fromFormat == sourceFormat && fromMatrix == matrix && from[0] == sourceWidth && from[1] == sourceHeight &&
            to[0] == width && to[1] == height)
            return true;
        sws_freeContext(scaler);
        // Bilinear averages over the whole footprint of each target pixel when it shrinks, so a desktop's
        // fine text does not break up; at the same size the library converts without scaling.
        int status = 0;
        scaler = makeSlicedScaler({sourceWidth, sourceHeight, sourceFormat, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR}, status);
        if (!scaler) return false;
        // Video-range luma and chroma by the picture's matrix, to full-range RGB (the library's own default
        // is BT.601 both ways).
        const int* decode = sws_getCoefficients(matrix == PictureMatrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        if (sws_setColorspaceDetails(scaler, decode, 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16) < 0) {
            sws_freeContext(scaler);
            scaler = nullptr;
            return false;
        }
        fromFormat = sourceFormat;
        fromMatrix = matrix;
        from[0] = sourceWidth, from[1] = sourceHeight, to[0] = width, to[1] = height;
        return true;
    }
};

PictureRgbConverter::PictureRgbConverter() : state_(std::make_unique<State>()) {}
PictureRgbConverter::~PictureRgbConverter() = default;

bool PictureRgbConverter::convert(const DecodedPicture& shown, uint8_t* pixels, int stride, int width, int height) {
    const DecodedPicture* picture = &shown;
    if (!validPlanes(shown) || width <= 0 || height <= 0 || stride < width * 4 || !pixels) return false;
    if ((width != shown.width || height != shown.height) && state_->scale(shown, width, height)) picture = &state_->scaled;
    return convertByLibswscale(*picture, pixels, stride, width, height);
}

bool PictureRgbConverter::validPlanes(const DecodedPicture& picture) {
    const int sourceWidth = picture.width, sourceHeight = picture.height;
    if (sourceWidth <= 0 || sourceHeight <= 0) return false;
    const bool planar = picture.layout == PictureLayout::planar;
    const int planes = planar ? 3 : 2;
    for (int plane = 0; plane < planes; ++plane) {
        // NV12's chroma rows hold a Cb/Cr pair per two pixels, planar ones one byte.
        const int rowBytes = plane == 0 || !planar ? sourceWidth : (sourceWidth + 1) / 2;
        const int rows = plane == 0 ? sourceHeight : (sourceHeight + 1) / 2;
        if (!picture.planes[plane] || picture.strides[plane] < rowBytes ||
            picture.planeBytes[plane] < size_t(picture.strides[plane]) * size_t(rows))
            return false;
    }
    return true;
}

bool PictureRgbConverter::convertByLibswscale(const DecodedPicture& picture, uint8_t* pixels, int stride, int width,
                                              int height) {
    const int sourceWidth = picture.width, sourceHeight = picture.height;
    const bool planar = picture.layout == PictureLayout::planar;
    const int planes = planar ? 3 : 2;
    const AVPixelFormat format = planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    if (!state_->source || !state_->target || !state_->prepare(format, picture.matrix, sourceWidth, sourceHeight, width, height)) return false;
    AVFrame* source = state_->source;
    AVFrame* target = state_->target;
    source->format = format;
    source->width = sourceWidth;
    source->height = sourceHeight;
    target->format = AV_PIX_FMT_BGRA;
    target->width = width;
    target->height = height;
    target->linesize[0] = stride;
    bool borrowed = borrow(target, pixels, size_t(stride) * size_t(height), 0);
    for (int plane = 0; plane < planes && borrowed; ++plane) {
        source->linesize[plane] = picture.strides[plane];
        borrowed = borrow(source, picture.planes[plane], picture.planeBytes[plane], plane);
    }
    const bool converted = borrowed && sws_scale_frame(state_->scaler, target, source) >= 0;
    av_frame_unref(source);
    av_frame_unref(target);
    return converted;
}

}  // namespace velkora
