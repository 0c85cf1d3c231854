#include "receiver/media/PictureRgbConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace velkora {

struct PictureRgbConverter::State {
    SwsContext* scaler = nullptr;
    ~State() { sws_freeContext(scaler); }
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
    // Bilinear averages over the whole footprint of each target pixel when it shrinks, so a desktop's
    // fine text does not break up; at the same size the library converts without scaling.
    state_->scaler = sws_getCachedContext(state_->scaler, sourceWidth, sourceHeight, AV_PIX_FMT_NV12, width, height,
                                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!state_->scaler) return false;
    const uint8_t* source[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int sourceStrides[4] = {picture.lumaStride, picture.chromaStride, 0, 0};
    uint8_t* target[4] = {pixels, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {stride, 0, 0, 0};
    return sws_scale(state_->scaler, source, sourceStrides, 0, sourceHeight, target, targetStrides) == height;
}

}  // namespace velkora
