#pragma once
// A desktop of windows the test lays out by hand, for what aims input at this computer's windows: the
// windows bottom first, which one is active, and what was asked of them. `onActivate` and `onShowAgain`
// let a test play the window manager (or change its mind half-way). Calls from several threads take turns.
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop/HostWindows.h"

namespace velkora::testing {

class FakeHostWindows final : public HostWindows {
public:
    // A shown window of `pid` at (x, y), `width` x `height`.
    static ListedWindow window(uint32_t id, int32_t pid, int x, int y, int width, int height, std::string title = {}) {
        ListedWindow w;
        w.windowID = id;
        w.processID = pid;
        w.frame = {x, y, width, height};
        w.title = std::move(title);
        w.onScreen = true;
        return w;
    }

    std::optional<std::vector<ListedWindow>> stacking() override {
        std::lock_guard guard(lock);
        ++stackingReads;
        if (unreadable) return std::nullopt;
        return windows;
    }
    std::optional<ListedWindow> describe(uint32_t id) override {
        std::lock_guard guard(lock);
        for (const auto& w : windows)
            if (w.windowID == id) return w;
        return std::nullopt;
    }
    std::optional<uint32_t> activeWindow() override {
        std::lock_guard guard(lock);
        return active;
    }
    bool showAgain(uint32_t id) override {
        std::function<void(uint32_t)> hook;
        {
            std::lock_guard guard(lock);
            shown.push_back(id);
            for (auto& w : windows)
                if (w.windowID == id) {
                    w.minimised = false;
                    w.onScreen = true;
                }
            hook = onShowAgain;
        }
        if (hook) hook(id);
        return true;
    }
    bool activate(uint32_t id) override {
        std::function<void(uint32_t)> hook;
        {
            std::lock_guard guard(lock);
            activated.push_back(id);
            hook = onActivate;
        }
        if (hook) hook(id);
        return true;
    }
    // What the program does with a close request is the test's: `onClose` plays it (a window that closes
    // takes itself out of `windows`). Without `closeAnswer` the request counts as sent.
    CloseAsk askToClose(uint32_t id) override {
        std::function<void(uint32_t)> hook;
        CloseAsk answer = CloseAsk::sent;
        {
            std::lock_guard guard(lock);
            closed.push_back(id);
            hook = onClose;
            answer = closeAnswer;
        }
        if (answer == CloseAsk::sent && hook) hook(id);
        return answer;
    }
    bool minimise(uint32_t id) override {
        std::lock_guard guard(lock);
        minimised.push_back(id);
        for (auto& w : windows)
            if (w.windowID == id) {
                w.minimised = true;
                w.onScreen = false;
            }
        return true;
    }
    // Takes a window off the desktop, as its program closing it does.
    void remove(uint32_t id) {
        std::lock_guard guard(lock);
        std::erase_if(windows, [&](const auto& w) { return w.windowID == id; });
    }
    void add(ListedWindow w) {
        std::lock_guard guard(lock);
        windows.push_back(std::move(w));
    }

    // What a manager does on activation: the window comes to the top and becomes active.
    void raise(uint32_t id) {
        std::lock_guard guard(lock);
        const auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.windowID == id; });
        if (it == windows.end()) return;
        ListedWindow moved = *it;
        windows.erase(it);
        windows.push_back(moved);
        active = id;
    }

    std::mutex lock;
    std::vector<ListedWindow> windows;  // bottom first
    std::optional<uint32_t> active;
    bool unreadable = false;
    std::vector<uint32_t> shown, activated, closed, minimised;
    CloseAsk closeAnswer = CloseAsk::sent;
    std::function<void(uint32_t)> onClose;
    int stackingReads = 0;
    std::function<void(uint32_t)> onActivate, onShowAgain;
};

}  // namespace velkora::testing
