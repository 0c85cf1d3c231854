#pragma once
// One captured picture: 8-bit BGRA rows, shared cheaply between the capture, the held and last frames
// and the encoder. The pixels are never changed once the buffer is handed on.
#include <cstdint>
#include <memory>

namespace velkora {

struct PixelBuffer {
    std::shared_ptr<const void> owner;  // keeps the pixels alive
    const uint8_t* base = nullptr;      // first byte of the top row
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;

    bool isEmpty() const { return !base || width <= 0 || height <= 0 || bytesPerRow < width * 4; }

    // A zero-filled, tightly packed buffer; `pixels` gives its bytes to fill before it is handed on.
    static PixelBuffer allocate(int width, int height, uint8_t** pixels) {
        auto storage = std::shared_ptr<uint8_t[]>(new uint8_t[size_t(width) * size_t(height) * 4]());
        if (pixels) *pixels = storage.get();
        return PixelBuffer{storage, storage.get(), width, height, width * 4};
    }
};

}  // namespace velkora
