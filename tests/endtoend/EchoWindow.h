#pragma once
// The echo window of the tests and benchmarks that type on the receiver's screen and watch what comes
// back: an X window whose grey picture moves every 1/60 s while it moves, with a square in its middle that
// shows one of six pure colours, the next one drawn at once on each key it gets (or on a client message of
// the benchmark's own); it notes when each was drawn (the server answered a request sent after the
// drawing). With a counter it also shows, as `TestScene` does, the number of each moving frame in a band
// of black and white cells across its top, and notes when each frame was drawn. It runs on a thread of its
// own, on a connection of its own. Beside it, the window dressing a window manager reads, and the reading
// of the square off the receiver's screen.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EndToEndRig.h"
#include "ReceiverDesktop.h"
#include "TestScene.h"

namespace velkora::testing {

inline xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

inline void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Makes `window` one a window listing shows as a program's (title, class, owner) and asks the manager to
// leave off its frame and put it at `place`.
inline void dress(xcb_connection_t* c, xcb_window_t window, const Rect& place, const std::string& title) {
    auto set = [&](xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count, const void* data) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
    };
    set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
    set(atomOf(c, "_NET_WM_NAME"), atomOf(c, "UTF8_STRING"), 8, uint32_t(title.size()), title.data());
    const std::string windowClass("motion\0BenchMotion\0", 19);
    set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(windowClass.size()), windowClass.data());
    const uint32_t pid = uint32_t(getpid());
    set(atomOf(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const uint32_t noDecorations[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
    const xcb_atom_t motif = atomOf(c, "_MOTIF_WM_HINTS");
    set(motif, motif, 32, 5, noDecorations);
    const uint32_t geometry[] = {uint32_t(place.x), uint32_t(place.y), uint32_t(place.width), uint32_t(place.height)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    xcb_flush(c);
}

// Asks the manager to keep `window` above the windows that open later (the program's own settings window).
inline void keepAbove(xcb_connection_t* c, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atomOf(c, "_NET_WM_STATE");
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = atomOf(c, "_NET_WM_STATE_ABOVE");
    event.data.data32[3] = 1;  // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

class EchoWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kPalette[] = {0xe02020, 0x20e020, 0x2020e0, 0xe0e020, 0x20e0e0, 0xe020e0};
    static uint32_t colourOf(size_t mark) { return kPalette[mark % std::size(kPalette)]; }
    static constexpr int kMarkSide = 240;  // the square
    static constexpr int kMargin = 200;    // how far the picture moves
    static constexpr int kFrameRate = 60;  // how often the picture moves, unless told

    // `framesPerSecond`: how often the picture moves while it moves.
    EchoWindow(const std::string& display, const Rect& place, bool counter = false, int framesPerSecond = kFrameRate)
        : place_(place), counter_(counter), interval_(std::chrono::nanoseconds(1'000'000'000 / std::max(1, framesPerSecond))) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {0, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(place.x), int16_t(place.y),
                          uint16_t(place.width), uint16_t(place.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        markAtom_ = atomOf(c_, "VELKORA_BENCH_MARK");
        const int width = place.width + kMargin, height = place.height + kMargin;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, pixmap_, window_, uint16_t(width), uint16_t(height));
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, pixmap_, 0, nullptr);
        constexpr int kRows = 16;
        std::vector<uint8_t> rows(size_t(width) * kRows * 4);
        for (int top = 0; top < height; top += kRows) {
            const int count = std::min(kRows, height - top);
            for (int y = top; y < top + count; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = &rows[(size_t(y - top) * width + x) * 4];
                    p[0] = p[1] = p[2] = uint8_t(40 + ((x / 9) * 37 + (y / 13) * 11) % 160), p[3] = 255;
                }
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, uint16_t(width), uint16_t(count), 0, int16_t(top), 0,
                          screen->root_depth, uint32_t(size_t(width) * count * 4), rows.data());
        }
        xcb_map_window(c_, window_);
        roundTrip(c_);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoWindow() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (c_) xcb_disconnect(c_);
    }
    EchoWindow(const EchoWindow&) = delete;
    EchoWindow& operator=(const EchoWindow&) = delete;

    bool ok() const { return c_ && !xcb_connection_has_error(c_) && window_ != 0; }
    xcb_window_t window() const { return window_; }
    void setMoving(bool moving) { moving_ = moving; }
    // Asks for the next mark as a key would give it, through another client's connection.
    void askForMark(xcb_connection_t* other) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window_;
        event.type = markAtom_;
        xcb_send_event(other, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(other);
    }
    // The marks drawn so far; the one showing is colourOf(marks()).
    size_t marks() const {
        std::lock_guard lock(lock_);
        return drawn_.size();
    }
    // When mark `n` (counting from 1) was drawn, once it was.
    std::optional<Clock::time_point> drawnAt(size_t n) const {
        std::lock_guard lock(lock_);
        return n >= 1 && n <= drawn_.size() ? std::optional(drawn_[n - 1]) : std::nullopt;
    }
    size_t presses() const { return presses_; }
    // With a counter: the number of the last moving frame drawn, and when frame `n` was on the screen.
    uint32_t frame() const { return uint32_t(frame_); }
    std::optional<Clock::time_point> frameDrawnAt(uint32_t n) const {
        std::lock_guard lock(lock_);
        const auto& at = frames_[n % frames_.size()];
        return at.first == n && n != 0 ? std::optional(at.second) : std::nullopt;
    }

private:
    void run() {
        auto next = Clock::now();
        const auto interval = interval_;
        while (!quit_ && !xcb_connection_has_error(c_)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS) mark();
                if (type == XCB_CLIENT_MESSAGE && reinterpret_cast<xcb_client_message_event_t*>(event)->type == markAtom_) mark();
                if (type == XCB_BUTTON_PRESS) ++presses_;
                if (type == XCB_EXPOSE) paint(uint32_t(frame_)), xcb_flush(c_);  // a still window shows its picture too
                std::free(event);
            }
            const auto now = Clock::now();
            if (moving_ && now >= next) {
                step();
                next += interval;
                if (next < now) next = now + interval;
            }
            const int wait = moving_ ? int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()))
                                     : 20;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, wait);
        }
    }
    void fill(uint32_t colour, int x, int y, int width, int height) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t area{int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &area);
    }
    void fillMark() {
        fill(colourOf(drawn_.size()), (place_.width - kMarkSide) / 2, (place_.height - kMarkSide) / 2, kMarkSide, kMarkSide);
    }
    // The frame's number as `TestScene` draws it: 16 cells, most significant bit first, white for a one.
    void fillCounter(uint32_t n) {
        const int band = place_.height / 12, cell = place_.width / TestScene::kBits;
        for (int bit = 0; bit < TestScene::kBits; ++bit)
            fill((n >> (TestScene::kBits - 1 - bit) & 1) ? 0xffffff : 0x000000, bit * cell, 0, cell, band);
        if (place_.width > TestScene::kBits * cell)
            fill(0x000000, TestScene::kBits * cell, 0, place_.width - TestScene::kBits * cell, band);
    }
    // Frame `n` of the moving picture, with the square (and the counter) over it.
    void paint(uint32_t n) {
        const int dx = int(n * 3) % kMargin, dy = int(n * 2) % kMargin;
        xcb_copy_area(c_, pixmap_, window_, gc_, int16_t(dx), int16_t(dy), 0, 0, uint16_t(place_.width), uint16_t(place_.height));
        fillMark();
        if (counter_) fillCounter(n);
    }
    void step() {
        const uint32_t n = uint32_t(++frame_);
        paint(n);
        if (!counter_) return xcb_flush(c_), void();
        roundTrip(c_);
        const auto at = Clock::now();
        std::lock_guard lock(lock_);
        frames_[n % frames_.size()] = {n, at};
    }
    void mark() {
        {
            std::lock_guard lock(lock_);
            drawn_.push_back({});  // the colour of the mark being drawn
        }
        fillMark();
        roundTrip(c_);
        const auto at = Clock::now();
        std::lock_guard lock(lock_);
        drawn_.back() = at;
    }

    Rect place_;
    const bool counter_;
    const std::chrono::nanoseconds interval_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_atom_t markAtom_ = XCB_ATOM_NONE;
    std::atomic<uint32_t> frame_{0};
    std::atomic<bool> quit_{false}, moving_{false};
    std::atomic<size_t> presses_{0};
    mutable std::mutex lock_;
    std::vector<Clock::time_point> drawn_;
    std::array<std::pair<uint32_t, Clock::time_point>, 8192> frames_{};
    std::thread thread_;
};

// Whether a pixel of the receiver's screen shows `colour` (0xRRGGBB), near enough for a video picture.
inline bool looksLike(const uint8_t* rgb, uint32_t colour) {
    const int want[3] = {int(colour >> 16 & 0xff), int(colour >> 8 & 0xff), int(colour & 0xff)};
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(rgb[k]) - want[k]) > 48) return false;
    return true;
}

// The block of `colour` in `area` of the screen of `c`: the rows that hold a run of at least 24 pixels of
// it, as wide as those runs are on average, centred on their mean middle.
inline std::optional<Rect> findBlock(xcb_connection_t* c, const Rect& area, uint32_t colour) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto image = grab(c, root, area.x, area.y, area.width, area.height);
    if (!image) return std::nullopt;
    int top = -1, bottom = -1;
    long xs = 0, widths = 0, rows = 0;
    for (int y = 0; y < image->height; ++y) {
        int run = 0, best = 0, bestEnd = 0;
        for (int x = 0; x < image->width; ++x) {
            run = looksLike(image->at(x, y), colour) ? run + 1 : 0;
            if (run > best) best = run, bestEnd = x;
        }
        if (best < 24) continue;
        if (top < 0) top = y;
        bottom = y;
        xs += bestEnd - best / 2;
        widths += best;
        ++rows;
    }
    if (rows < 12) return std::nullopt;
    const int width = int(widths / rows), middle = area.x + int(xs / rows);
    return Rect{middle - width / 2, area.y + top, width, bottom - top + 1};
}

// Where the square of `colour` shows in `area` of the screen of `c`: its middle and its side (the block's
// height).
struct ShownSquare {
    int x = 0, y = 0, side = 0;
};
inline std::optional<ShownSquare> findSquare(xcb_connection_t* c, const Rect& area, uint32_t colour) {
    const auto block = findBlock(c, area, colour);
    if (!block) return std::nullopt;
    return ShownSquare{block->x + block->width / 2, block->y + (block->height - 1) / 2, block->height};
}

// The receiver's video window and where the echo window's square shows in it, once it does within `limit`.
struct ShownEcho {
    Rect window;
    ShownSquare square;
};
inline std::optional<ShownEcho> waitForEcho(xcb_connection_t* screen, const EchoWindow& echo,
                                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        if (auto window = findWindow(screen, "Velkora"))
            if (auto square = findSquare(screen, videoArea(*window), EchoWindow::colourOf(echo.marks())))
                return ShownEcho{*window, *square};
    return std::nullopt;
}

// Control of the sender from the receiver's window `window` (the indicator's button at the trailing end of
// the row above the picture), then a click on the echo window's square, again until the window got one
// (the first may come before the sender shows it), which puts the sender's pointer and keyboard there.
// What went wrong; empty once the echo window has them.
inline std::string takeControlOfEcho(xcb_connection_t* screen, const Rect& window, const ShownSquare& square,
                                     const EchoWindow& echo, const ProgramHome& receiver) {
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(screen)).data->root;
    click(screen, root, window.x + window.width - 8 - 12, window.y + kIndicatorHeight / 2);
    if (!receiver.waitForLog("receiverInput: grant allowed", std::chrono::seconds(20))) return "the receiver was not given control";
    for (int attempt = 0; attempt < 20; ++attempt) {
        const size_t before = echo.presses();
        click(screen, root, square.x, square.y);
        for (int i = 0; i < 100; ++i) {
            if (echo.presses() > before) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return "a click on the echo window never reached it";
}

}  // namespace velkora::testing
