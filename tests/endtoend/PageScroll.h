#pragma once
// Looks at and clicks on the pages of a program's windows that scroll: the owner's wheel turns the page
// until the control lies where the screen shows it.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "WindowElements.h"
#include "support/AccessibleTree.h"

namespace velkora::testing {

using namespace std::chrono_literals;
using windowelements::Elements, windowelements::find, windowelements::inWindow;

// An owner scrolls the page of their program's window titled `title` (the program `pid`, on a screen
// `screenHeight` tall) with `wheel` until what `pick` finds there, enabled, lies on the part of the window
// the screen shows and stays there: where it is then, or none when it never came onto the screen.
inline std::optional<AccessibleElement> scrollOnPage(const AccessibleTree& tree, pid_t pid, const std::string& title, int screenHeight,
                                                     const std::function<std::optional<AccessibleElement>(const Elements&)>& pick,
                                                     const std::function<bool(int x, int y, bool down, int notches)>& wheel) {
    for (int turn = 0; turn < 60; ++turn) {
        std::optional<AccessibleElement> frame, target;
        Elements shown;
        tree.waitUntil(pid, [&](const Elements& all) {
            shown = inWindow(all, title);
            frame = find(shown, "frame", title);
            target = pick(shown);
            return frame && target && target->enabled;
        }, 30s);
        if (!frame || !target) return std::nullopt;
        const int top = std::max(frame->y, 0) + 8, bottom = std::min(frame->y + frame->height, screenHeight) - 8;
        if (target->y >= top && target->y + target->height <= bottom) {
            // Held still from one reading to the next: the page may still be scrolling.
            std::this_thread::sleep_for(300ms);
            std::optional<AccessibleElement> again;
            tree.waitUntil(pid, [&](const Elements& all) { return bool(again = pick(inWindow(all, title))); }, 5s);
            if (again && again->y == target->y) return target;
            continue;
        }
        // A notch moves the page three of its 20-pixel steps.
        const int off = target->y < top ? top - target->y : target->y + target->height - bottom;
        const auto [x, y] = windowelements::wheelPoint(shown, *frame, top, bottom);
        if (!wheel(x, y, target->y > top, std::clamp(off / 60 + 1, 1, 5))) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// As `scrollOnPage`, and the owner then clicks the control with `click`; false when it never came onto the
// screen.
inline bool clickOnPage(const AccessibleTree& tree, pid_t pid, const std::string& title, int screenHeight,
                        const std::function<std::optional<AccessibleElement>(const Elements&)>& pick,
                        const std::function<bool(int x, int y, bool down, int notches)>& wheel,
                        const std::function<bool(int x, int y)>& click) {
    const auto target = scrollOnPage(tree, pid, title, screenHeight, pick, wheel);
    return target && click(target->centreX(), target->centreY());
}

}  // namespace velkora::testing
