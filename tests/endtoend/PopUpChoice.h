#pragma once
// An item picked from a pop-up of a program's page with the pointer, as a person picks it. A pop-up lets
// a release go by for a moment after it opened (a press that opened it may be dragged onto an item), and a
// page whose rows change under it closes it: the click is made again, on the pop-up opened again if need be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ReceiverDesktop.h"
#include "support/AccessibleTree.h"

namespace velkora::testing {

// Clicks `pick` in the open pop-up of the box of program `pid` that shows `current`, opening it with `open`
// when it is not open; false when no box shows `current` or its item never showed.
inline bool clickPopUpItem(const AccessibleTree& tree, pid_t pid, const std::function<void(int x, int y)>& clickAt,
                           const std::string& current, const std::string& pick, const std::function<void()>& open) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto combo = tree.waitFor(pid, "combo box", current, std::chrono::seconds(2));
        if (!combo) return false;
        // The open pop-up's item, over its box: the lists of closed pop-ups are read too, elsewhere (but a
        // list once opened keeps its place: the caller opens it again first).
        auto item = tree.waitFor(pid, [&](const AccessibleElement& e) {
            return e.role == "list item" && e.name == pick && std::abs(e.x - combo->x) < combo->height;
        }, std::chrono::seconds(2));
        if (!item) {
            open();
            if (::testing::Test::HasFatalFailure()) return false;
            continue;
        }
        // An item reads wider than the pop-up shows it; the pop-up is as wide as its box at least.
        clickAt(item->x + std::min(item->width, combo->width) / 2, item->centreY());
        return true;
    }
    return false;
}

// Picks `pick` from the pop-up of program `pid` whose box shows `current`, with `clickAt` clicking a point
// of the program's screen; `open` opens the pop-up (a click on its box, brought onto the screen if need
// be), which is closed when this is called. True once a box shows `pick`.
inline bool choosePopUpItemWith(const AccessibleTree& tree, pid_t pid, const std::function<void(int x, int y)>& clickAt,
                                const std::string& current, const std::string& pick, const std::function<void()>& open) {
    auto chosen = [&](std::chrono::milliseconds limit) {
        return tree.waitUntil(pid, [&](const std::vector<AccessibleElement>& shown) {
            return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == "combo box" && e.name == pick; });
        }, limit);
    };
    // No pop-up is open yet: the first turn opens it rather than wait for an item of it. A box no longer
    // showing `current` may show `pick` already: the next turn tells.
    for (int attempt = 0; attempt < 20 && !chosen(std::chrono::milliseconds(attempt == 0 ? 0 : 500)); ++attempt) {
        if (attempt == 0) open();
        if (!::testing::Test::HasFatalFailure()) clickPopUpItem(tree, pid, clickAt, current, pick, open);
        if (::testing::Test::HasFatalFailure()) return false;
    }
    return chosen(std::chrono::seconds(20));
}

// As `choosePopUpItemWith`, with clicks made up on the X server of `c`.
inline bool choosePopUpItem(const AccessibleTree& tree, pid_t pid, xcb_connection_t* c, uint32_t root,
                            const std::string& current, const std::string& pick, const std::function<void()>& open) {
    return choosePopUpItemWith(tree, pid, [c, root](int x, int y) { click(c, root, x, y); }, current, pick, open);
}

}  // namespace velkora::testing
