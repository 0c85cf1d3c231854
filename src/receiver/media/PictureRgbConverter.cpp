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

bool PictureRgbConverter::convert(const DecodedPicture& picture, uint8_t* pixels, int stride) {
    const int width = picture.width, height = picture.height;
    if (width <= 0 || height <= 0 || picture.lumaStride < width || picture.chromaStride < width ||
        picture.luma.size() < size_t(picture.lumaStride) * size_t(height) ||
        picture.chroma.size() < size_t(picture.chromaStride) * size_t((height + 1) / 2))
        return false;
    state_->scaler = sws_getCachedContext(state_->scaler, width, height, AV_PIX_FMT_NV12, width, height, AV_PIX_FMT_BGR0,
                                          SWS_POINT, nullptr, nullptr, nullptr);
    if (!state_->scaler) return false;
    const uint8_t* source[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int sourceStrides[4] = {picture.lumaStride, picture.chromaStride, 0, 0};
    uint8_t* target[4] = {pixels, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {stride, 0, 0, 0};
    if (sws_scale(state_->scaler, source, sourceStrides, 0, height, target, targetStrides) != height) return false;
    // The padding byte is left as the scaler wrote it; make every pixel opaque.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
    }
    return true;
}

}  // namespace velkora
