#pragma once
// One decoded picture (8-bit, video range, chroma at half the size both ways, colours by the matrix its
// stream states), in the layout it was decoded
// in: planar (a luma plane, a Cb plane and a Cr plane, as the decoder writes its frames, read where the
// decoder wrote them) or NV12 (a luma plane, then one plane of interleaved Cb/Cr pairs, in bytes of its
// own). Immutable once made; shared by pointer between the decoder, the presenter and whatever paints it,
// and whoever holds it keeps its bytes alive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkora {

enum class PictureLayout { planar, nv12 };
// How luma and chroma make colours: BT.601 unless the stream states BT.709 (as high-definition encoders
// of other systems do).
enum class PictureMatrix { bt601, bt709 };

struct DecodedPicture {
    DecodedPicture() = default;
    // Not copied: the planes of a copy would still point into the bytes of the original.
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;
    DecodedPicture(DecodedPicture&&) = default;
    DecodedPicture& operator=(DecodedPicture&&) = default;

    int width = 0;
    int height = 0;
    PictureLayout layout = PictureLayout::planar;
    PictureMatrix matrix = PictureMatrix::bt601;
    // Luma, then Cb and Cr (planar) or the Cb/Cr pairs (NV12, the third unused): where each plane starts,
    // the bytes from one row to the next and how many bytes it holds from its start.
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    size_t planeBytes[3] = {0, 0, 0};
    std::vector<uint8_t> bytes;  // the planes of a picture made in its own bytes

    // Makes this an NV12 picture of that size in its own bytes (rows padded to 32 bytes), keeping the room
    // it had; the planes' contents are left as they were.
    void makeNv12(int pictureWidth, int pictureHeight) {
        width = pictureWidth;
        height = pictureHeight;
        layout = PictureLayout::nv12;
        const int stride = (pictureWidth + 31) & ~31;
        const size_t luma = size_t(stride) * size_t(pictureHeight), chroma = size_t(stride) * size_t((pictureHeight + 1) / 2);
        bytes.resize(luma + chroma);
        planes[0] = bytes.data();
        planes[1] = bytes.data() + luma;
        planes[2] = nullptr;
        strides[0] = strides[1] = stride;
        strides[2] = 0;
        planeBytes[0] = luma;
        planeBytes[1] = chroma;
        planeBytes[2] = 0;
    }
    // A plane of a picture in its own bytes, to write.
    uint8_t* ownPlane(int plane) { return bytes.data() + (planes[plane] - bytes.data()); }

    uint8_t lumaAt(int x, int y) const { return planes[0][size_t(y) * size_t(strides[0]) + size_t(x)]; }
    uint8_t cbAt(int x, int y) const { return chromaAt(x, y, 0); }
    uint8_t crAt(int x, int y) const { return chromaAt(x, y, 1); }

private:
    uint8_t chromaAt(int x, int y, int which) const {
        if (layout == PictureLayout::nv12) return planes[1][size_t(y / 2) * size_t(strides[1]) + size_t(x / 2) * 2 + size_t(which)];
        return planes[1 + which][size_t(y / 2) * size_t(strides[1 + which]) + size_t(x / 2)];
    }
};

using DecodedPictureRef = std::shared_ptr<const DecodedPicture>;

}  // namespace velkora
