#pragma once
// One decoded picture in NV12 (8-bit, video range): a full-size luma plane, then a half-size plane of
// interleaved Cb/Cr pairs. Immutable once made; shared by pointer between the decoder, the presenter and
// whatever paints it.
#include <cstdint>
#include <memory>
#include <vector>

namespace velkora {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int lumaStride = 0;
    int chromaStride = 0;
    std::vector<uint8_t> luma;    // height rows of lumaStride bytes
    std::vector<uint8_t> chroma;  // (height + 1) / 2 rows of chromaStride bytes

    const uint8_t* lumaRow(int y) const { return luma.data() + size_t(y) * size_t(lumaStride); }
    const uint8_t* chromaRow(int y) const { return chroma.data() + size_t(y / 2) * size_t(chromaStride); }
};

using DecodedPictureRef = std::shared_ptr<const DecodedPicture>;

}  // namespace velkora
