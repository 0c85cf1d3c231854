#pragma once
// A fixed number of BGRA pixel buffers shared with the X server (MIT-SHM over memfd), so that a screen
// grab lands straight in a buffer the encoder can read. A buffer is lent out as a PixelBuffer and comes
// back to the pool when its last holder drops it; the memory outlives the pool while a holder keeps it.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/Result.h"
#include "platform/capture/PixelBuffer.h"

namespace velkora {

class ShmPixelPool {
public:
    // `count` buffers of width x height pixels, attached to the server of `connection`.
    static Result<std::unique_ptr<ShmPixelPool>> create(xcb_connection_t* connection, int count, int width, int height);
    ~ShmPixelPool();
    ShmPixelPool(const ShmPixelPool&) = delete;
    ShmPixelPool& operator=(const ShmPixelPool&) = delete;

    // A free buffer: the server segment to grab into and the writable pixels. Until it is handed out with
    // `lend`, the slot is reserved; `giveBack` returns it unused.
    struct Slot {
        int index = -1;
        uint32_t segment = 0;
        uint8_t* pixels = nullptr;
    };
    std::optional<Slot> reserve();
    void giveBack(const Slot& slot);
    PixelBuffer lend(const Slot& slot);

    int width() const { return width_; }
    int height() const { return height_; }
    int freeCount() const;
    // Detaches every segment from the server; called before the connection closes.
    void detach();

    struct Storage;

private:
    ShmPixelPool(xcb_connection_t* connection, std::shared_ptr<Storage> storage, int width, int height);

    xcb_connection_t* connection_;
    std::shared_ptr<Storage> storage_;
    int width_;
    int height_;
    bool detached_ = false;
};

}  // namespace velkora
