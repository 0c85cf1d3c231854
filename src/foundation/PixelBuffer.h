#pragma once
// One captured picture: 8-bit BGRA rows, shared cheaply between the capture, the held and last frames
// and the encoder. The pixels are never changed once the buffer is handed on. A maker that draws each
// picture over the one before may say what it drew: a consumer that kept what it made of that picture
// need only redo those rectangles.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velkora {

struct PixelBufferRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Picture `sequence` of the maker's run `run` (a number no other run of any maker in the process has), the
// same as picture `sequence - 1` of that run but within `changed`.
struct PixelChanges {
    uint64_t run = 0;
    uint64_t sequence = 0;
    std::vector<PixelBufferRect> changed;

    // A run number for a maker starting a run of pictures.
    static uint64_t newRun() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }
};

struct PixelBuffer {
    std::shared_ptr<const void> owner;  // keeps the pixels alive
    const uint8_t* base = nullptr;      // first byte of the top row
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    // None: the maker does not say what changed. A buffer made from another's pixels leaves it out.
    std::shared_ptr<const PixelChanges> changes;

    bool isEmpty() const { return !base || width <= 0 || height <= 0 || bytesPerRow < width * 4; }

    // A zero-filled, tightly packed buffer; `pixels` gives its bytes to fill before it is handed on.
    static PixelBuffer allocate(int width, int height, uint8_t** pixels) {
        auto storage = std::shared_ptr<uint8_t[]>(new uint8_t[size_t(width) * size_t(height) * 4]());
        if (pixels) *pixels = storage.get();
        return PixelBuffer{storage, storage.get(), width, height, width * 4};
    }
};

}  // namespace velkora
