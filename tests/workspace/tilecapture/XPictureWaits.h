#pragma once
// What the tests of tile streams on a real X desktop share: waiting for a state the server reaches by
// itself, starting a tile capture and waiting for its answer, and reading a pixel of a captured picture.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/PixelBuffer.h"
#include "workspace/engine/capture/WindowTileCapture.h"

namespace velkora::testing {

// Polls `done` until it holds; false after 20 s (a limit only for a broken capture, never a measure).
inline bool eventually(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Starts `capture` of 320 x 200 at `fps` and waits for it to answer; a failed start fails the test.
inline void startAndWait(WindowTileCapture& capture, const WindowTileCapture::StreamMaker& source, int64_t fps) {
    std::mutex lock;
    std::optional<std::optional<Error>> started;
    capture.start(source, fps, 320, 200, [&](std::optional<Error> error) {
        std::lock_guard guard(lock);
        started = error;
    });
    EXPECT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return started.has_value();
    }));
    std::lock_guard guard(lock);
    EXPECT_TRUE(started && !*started) << (started && *started ? (*started)->message : "no answer");
}

// 0xRRGGBB of a BGRA pixel.
inline uint32_t pixelAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.base + size_t(y) * size_t(buffer.bytesPerRow) + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace velkora::testing
