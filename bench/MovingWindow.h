#pragma once
// A window of an X server whose whole picture moves every frame: a picture larger than the window lives in
// a server pixmap, and each step, on a queue of its own at the frame rate, copies a shifted part of it onto
// the window. What the picture shows is the caller's (`paint` gives each pixel's BGRA bytes).
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Executor.h"

namespace velkora::bench {

class MovingWindow {
public:
    struct Shape {
        int x = 0, y = 0, width = 0, height = 0;
        int margin = 0;            // how far the picture shifts, at most, each way
        int frameRate = 60;
        bool overrideRedirect = false;  // kept from the window manager (a full-screen cover)
    };
    using Paint = std::function<void(int x, int y, uint8_t* bgra)>;

    MovingWindow(const std::string& display, Shape shape, const Paint& paint)
        : shape_(shape), queue_(std::make_shared<SerialQueue>("bench.mover")) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {0, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(shape.x), int16_t(shape.y),
                          uint16_t(shape.width), uint16_t(shape.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | (shape.overrideRedirect ? uint32_t(XCB_CW_OVERRIDE_REDIRECT) : 0u), values);
        xcb_map_window(connection_, window_);
        const int width = shape.width + shape.margin, height = shape.height + shape.margin;
        pixmap_ = xcb_generate_id(connection_);
        xcb_create_pixmap(connection_, screen->root_depth, pixmap_, window_, uint16_t(width), uint16_t(height));
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, pixmap_, 0, nullptr);
        constexpr int kRows = 16;  // a band a request, within the server's request size
        std::vector<uint8_t> rows(size_t(width) * kRows * 4);
        for (int top = 0; top < height; top += kRows) {
            const int count = std::min(kRows, height - top);
            for (int y = top; y < top + count; ++y)
                for (int x = 0; x < width; ++x) paint(x, y, &rows[(size_t(y - top) * width + x) * 4]);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, uint16_t(width), uint16_t(count), 0,
                          int16_t(top), 0, screen->root_depth, uint32_t(size_t(width) * count * 4), rows.data());
        }
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~MovingWindow() {
        stop();
        xcb_disconnect(connection_);
    }
    MovingWindow(const MovingWindow&) = delete;
    MovingWindow& operator=(const MovingWindow&) = delete;

    xcb_window_t window() const { return window_; }

    void start() {
        running_ = true;
        next_ = ContinuousClock::now();
        queue_->post([this] { step(); });
    }
    void stop() {
        if (!running_.exchange(false)) return;
        queue_->sync([] {});
        if (timer_) timer_->cancel();
        queue_->sync([] {});
    }

private:
    void step() {
        if (!running_) return;
        ++frame_;
        const int dx = (frame_ * 3) % shape_.margin, dy = (frame_ * 2) % shape_.margin;
        xcb_copy_area(connection_, pixmap_, window_, gc_, int16_t(dx), int16_t(dy), 0, 0, uint16_t(shape_.width),
                      uint16_t(shape_.height));
        xcb_flush(connection_);
        next_ += std::chrono::nanoseconds(1'000'000'000 / shape_.frameRate);
        const auto now = ContinuousClock::now();
        timer_ = queue_->schedule(next_ > now ? next_ - now : Duration(0), [this] { step(); });
    }

    Shape shape_;
    std::shared_ptr<SerialQueue> queue_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::atomic<bool> running_{false};
    Instant next_;
    Timer timer_;
    int frame_ = 0;
};

}  // namespace velkora::bench
