/*
 * Lends out a fixed set of pixel buffers, each one memory mapped here and attached to the X server
 * as a shared segment. A slot is reserved, then either given back unused or lent as a PixelBuffer
 * that frees it when its last holder goes.
 */
#include "platform/linux/x11/capture/ShmPixelPool.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velkora {

// Owned jointly by the pool and each buffer on loan, so the memory stays mapped until the last of
// them is gone. The three vectors run in parallel, indexed by slot; `lock` guards the `free`
// flags, as a loan may end on another thread.
struct ShmPixelPool::Storage {
    std::mutex lock;
    size_t bytes = 0;
    std::vector<void*> mappings;
    std::vector<uint32_t> segments;
    std::vector<bool> free;

    ~Storage() {
        for (void* mapping : mappings)
            if (mapping && mapping != MAP_FAILED) munmap(mapping, bytes);
    }
    void release(int index) {
        std::lock_guard guard(lock);
        free[size_t(index)] = true;
    }
};

Result<std::unique_ptr<ShmPixelPool>> ShmPixelPool::create(xcb_connection_t* connection, int count, int width,
                                                           int height) {
    if (count < 1 || width < 1 || height < 1) return failure("empty pixel pool", EINVAL);
    auto storage = std::make_shared<Storage>();
    // Four bytes a pixel: 1920 by 1080 takes 8294400 bytes. The factors are widened first so that
    // the product is not computed in int.
    storage->bytes = size_t(width) * size_t(height) * 4;
    for (int i = 0; i < count; ++i) {
        int fd = memfd_create("velkora-capture", MFD_CLOEXEC);
        if (fd < 0) return failure("memfd_create failed", errno);
        if (ftruncate(fd, off_t(storage->bytes)) != 0) {
            // Saved before close, which may overwrite errno.
            int error = errno;
            close(fd);
            return failure("cannot size a capture buffer", error);
        }
        void* mapping = mmap(nullptr, storage->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED) {
            int error = errno;
            close(fd);
            return failure("cannot map a capture buffer", error);
        }
        // Recorded before the attach, so that a refusal still leaves it to Storage to unmap.
        storage->mappings.push_back(mapping);
        const uint32_t segment = xcb_generate_id(connection);
        // The server takes the descriptor; libxcb closes our copy once the request is sent.
        auto* error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0));
        if (error) {
            free(error);
            // The refused segment is not in the list yet, so only those attached before it are
            // detached.
            for (uint32_t attached : storage->segments) xcb_shm_detach(connection, attached);
            return failure("the X server refused a shared-memory buffer");
        }
        storage->segments.push_back(segment);
        storage->free.push_back(true);
    }
    return std::unique_ptr<ShmPixelPool>(new ShmPixelPool(connection, std::move(storage), width, height));
}

ShmPixelPool::ShmPixelPool(xcb_connection_t* connection, std::shared_ptr<Storage> storage, int width, int height)
    : connection_(connection), storage_(std::move(storage)), width_(width), height_(height) {}

ShmPixelPool::~ShmPixelPool() { detach(); }

// Ends the server's use of the segments but leaves the mappings alone, so buffers still on loan
// stay readable. Calls after the first do nothing.
void ShmPixelPool::detach() {
    if (detached_) return;
    detached_ = true;
    if (xcb_connection_has_error(connection_)) return;
    for (uint32_t segment : storage_->segments) xcb_shm_detach(connection_, segment);
    xcb_flush(connection_);
}

// Takes the lowest free slot, or returns none at once instead of waiting.
std::optional<ShmPixelPool::Slot> ShmPixelPool::reserve() {
    std::lock_guard guard(storage_->lock);
    for (size_t i = 0; i < storage_->free.size(); ++i) {
        if (!storage_->free[i]) continue;
        storage_->free[i] = false;
        return Slot{int(i), storage_->segments[i], static_cast<uint8_t*>(storage_->mappings[i])};
    }
    return std::nullopt;
}

void ShmPixelPool::giveBack(const Slot& slot) { storage_->release(slot.index); }

// The deleter frees no memory, it only marks the slot free, and its copy of `storage_` lets it do
// so after the pool is destroyed. A lent slot must not also go through giveBack, or it could be
// reserved again while still being read.
PixelBuffer ShmPixelPool::lend(const Slot& slot) {
    std::shared_ptr<const void> owner(slot.pixels, [storage = storage_, index = slot.index](const void*) {
        storage->release(index);
    });
    return PixelBuffer{std::move(owner), slot.pixels, width_, height_, width_ * 4};
}

// A count for the moment only: a loan ending on another thread can raise it right after.
int ShmPixelPool::freeCount() const {
    std::lock_guard guard(storage_->lock);
    int count = 0;
    for (bool isFree : storage_->free) count += isFree ? 1 : 0;
    return count;
}

}  // namespace velkora
