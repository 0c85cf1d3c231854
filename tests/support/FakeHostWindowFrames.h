#pragma once
// The window manager's side of moving and resizing the windows of a FakeHostWindows desktop: its monitors,
// each window's size hints and decorations, and what it does with a new frame (by default: it takes it,
// kept at or above the window's least size). `stuck` windows do not move at all.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/desktop/HostWindowFrames.h"
#include "support/FakeHostWindows.h"

namespace velkora::testing {

class FakeHostWindowFrames final : public HostWindowFrames {
public:
    explicit FakeHostWindowFrames(std::shared_ptr<FakeHostWindows> windows) : windows_(std::move(windows)) {}

    std::vector<FrameScreen> screens() override {
        std::lock_guard guard(lock);
        return monitors;
    }
    std::optional<WindowSizing> sizing(uint32_t window) override {
        if (!windows_->describe(window)) return std::nullopt;
        std::lock_guard guard(lock);
        const auto found = sizings.find(window);
        return found == sizings.end() ? WindowSizing{} : found->second;
    }
    bool requestFrame(uint32_t window, const PixelRect& frame, const WindowSizing& sized) override {
        {
            std::lock_guard guard(lock);
            requests.push_back({window, frame});
            if (stuck.contains(window)) return true;
        }
        PixelRect placed = frame;
        placed.width = std::max(placed.width, sized.minWidth);
        placed.height = std::max(placed.height, sized.minHeight);
        std::lock_guard guard(windows_->lock);
        for (auto& w : windows_->windows)
            if (w.windowID == window) w.frame = placed;
        return true;
    }

    struct Request {
        uint32_t window = 0;
        PixelRect frame;
    };
    std::mutex lock;
    std::vector<FrameScreen> monitors;
    std::map<uint32_t, WindowSizing> sizings;
    std::set<uint32_t> stuck;
    std::vector<Request> requests;

private:
    std::shared_ptr<FakeHostWindows> windows_;
};

}  // namespace velkora::testing
