#pragma once
// Moving test content on an X screen, with a frame counter: a band across the top shows the counter as
// 16 black or white cells (most significant bit first), below it a grey ramp with three coloured squares
// that move with every frame. In full motion the ramp gives way to a textured page that scrolls by every
// frame, so the whole picture changes each time (as a playing video or a scrolled page does). Each frame is
// drawn into a pixmap and copied onto a full-screen window in one request, so a capture never sees half a
// frame. Runs on its own thread until paused or destroyed.
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "EndToEndRig.h"

namespace velkora::testing {

class TestScene {
public:
    static constexpr int kBits = 16;

    enum class Motion { little, full };

    TestScene(const std::string& display, int x, int y, int width, int height, int framesPerSecond = 30,
              Motion motion = Motion::little)
        : width_(width), height_(height), interval_(std::chrono::microseconds(1'000'000 / framesPerSecond)),
          motion_(motion) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {0, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, pixmap_, window_, uint16_t(width), uint16_t(height));
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        if (motion_ == Motion::full) drawPage(screen->root_depth);
        xcb_map_window(c_, window_);
        draw();
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                next += interval_;
                std::this_thread::sleep_until(next);
                if (!paused_) {
                    ++counter_;
                    draw();
                }
            }
        });
    }
    ~TestScene() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (c_) xcb_disconnect(c_);
    }
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    // Holds the current frame (after the one being drawn is on screen) or moves on again.
    void pause(bool paused) {
        paused_ = paused;
        std::this_thread::sleep_for(interval_ * 2);
    }
    uint32_t counter() const { return counter_; }
    // The full-screen window the scene is shown in.
    xcb_window_t window() const { return window_; }
    // When the frame showing `counter` was on the screen (the server had drawn it), if it was drawn.
    std::optional<std::chrono::steady_clock::time_point> drawnAt(uint32_t counter) const {
        std::lock_guard lock(timesLock_);
        const auto at = drawnAt_[counter % drawnAt_.size()];
        if (at.first != counter) return std::nullopt;
        return at.second;
    }

    // The row of a picture of height `height` that runs through the middle of the counter's cells.
    static int counterRow(int height) { return bandHeight(height) / 2; }
    // The counter in that row (the picture's full width), from the centres of its cells; none when a
    // cell is neither clearly black nor clearly white (no scene in the picture).
    static std::optional<uint32_t> readCounter(const Image& row, int y = 0) {
        uint32_t value = 0;
        const int cell = row.width / kBits;
        for (int bit = 0; bit < kBits; ++bit) {
            const uint8_t* p = row.at(bit * cell + cell / 2, y);
            const int level = (p[0] + p[1] + p[2]) / 3;
            if (level > 64 && level < 192) return std::nullopt;
            value = value << 1 | uint32_t(level >= 192);
        }
        return value;
    }

private:
    static int bandHeight(int height) { return height / 12; }

    void fill(int x, int y, int width, int height, uint32_t rgb) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
        xcb_poly_fill_rectangle(c_, pixmap_, gc_, 1, &r);
    }

    // The page of full motion: blocks of many greys with dark lines of "text", a period wider than the screen.
    void drawPage(uint8_t depth) {
        page_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth, page_, window_, uint16_t(width_ + kPagePeriod), uint16_t(height_));
        std::swap(page_, pixmap_);  // `fill` draws into the page for now
        uint32_t seed = 12345;
        for (int y = 0; y < height_; y += 16)
            for (int x = 0; x < width_ + kPagePeriod; x += 16) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t level = 60 + (seed >> 16) % 160;
                fill(x, y, 16, 16, level << 16 | (level * 7 / 8) << 8 | (255 - level));
                if ((seed >> 8) % 3 == 0) fill(x + 2, y + 6, 12, 2, 0x101010);
            }
        std::swap(page_, pixmap_);
    }

    void draw() {
        const uint32_t n = counter_;
        const int band = bandHeight(height_), cell = width_ / kBits, stripe = 16;
        if (motion_ == Motion::full) {
            // The page, scrolled on by 12 pixels a frame.
            const int offset = int((n * 12) % uint32_t(kPagePeriod));
            xcb_copy_area(c_, page_, pixmap_, gc_, int16_t(offset), int16_t(band), 0, int16_t(band), uint16_t(width_),
                          uint16_t(height_ - band));
        } else {
            // A slow grey ramp under everything, in stripes.
            for (int x = 0; x < width_; x += stripe) {
                const uint32_t level = uint32_t(40 + 160 * x / width_);
                fill(x, band, stripe, height_ - band, level << 16 | level << 8 | level);
            }
        }
        for (int bit = 0; bit < kBits; ++bit)
            fill(bit * cell, 0, cell, band, (n >> (kBits - 1 - bit) & 1) ? 0xffffff : 0x000000);
        if (width_ > kBits * cell) fill(kBits * cell, 0, width_ - kBits * cell, band, 0x000000);
        const int size = height_ / 6, travel = width_ - size;
        const uint32_t colours[] = {0xd02020, 0x20b040, 0x2040e0};
        for (int i = 0; i < 3; ++i) {
            const int step = int((n * (4 + 3 * i)) % uint32_t(2 * travel));
            const int x = step < travel ? step : 2 * travel - step;
            fill(x, band + size / 2 + i * (size + size / 2), size, size, colours[i]);
        }
        xcb_copy_area(c_, pixmap_, window_, gc_, 0, 0, 0, 0, uint16_t(width_), uint16_t(height_));
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        std::lock_guard lock(timesLock_);
        drawnAt_[n % drawnAt_.size()] = {n, std::chrono::steady_clock::now()};
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    static constexpr int kPagePeriod = 768;
    xcb_pixmap_t pixmap_ = 0;
    xcb_pixmap_t page_ = 0;
    xcb_gcontext_t gc_ = 0;
    int width_, height_;
    std::chrono::microseconds interval_;
    Motion motion_;
    std::atomic<uint32_t> counter_{1};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex timesLock_;
    std::array<std::pair<uint32_t, std::chrono::steady_clock::time_point>, 4096> drawnAt_{};
    std::thread thread_;
};

}  // namespace velkora::testing
