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

// Picks `pick` from the pop-up of program `pid` whose box shows `current`, with clicks on the X server of
// `c`; `open` opens the pop-up (a click on its box, brought onto the screen if need be). True once a box
// shows `pick`.
inline bool choosePopUpItem(const AccessibleTree& tree, pid_t pid, xcb_connection_t* c, uint32_t root,
                            const std::string& current, const std::string& pick, const std::function<void()>& open) {
    auto chosen = [&](std::chrono::milliseconds limit) {
        return tree.waitUntil(pid, [&](const std::vector<AccessibleElement>& shown) {
            return std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.role == "combo box" && e.name == pick; });
        }, limit);
    };
    for (int attempt = 0; attempt < 20 && !chosen(std::chrono::milliseconds(500)); ++attempt) {
        auto combo = tree.waitFor(pid, "combo box", current, std::chrono::seconds(2));
        if (!combo) continue;
        // The open pop-up's item, over its box: the lists of closed pop-ups are read too, elsewhere.
        auto item = tree.waitFor(pid, [&](const AccessibleElement& e) {
            return e.role == "list item" && e.name == pick && std::abs(e.x - combo->x) < combo->height;
        }, std::chrono::seconds(2));
        if (!item) {
            open();
            if (::testing::Test::HasFatalFailure()) return false;
            continue;
        }
        // An item reads wider than the pop-up shows it; the pop-up is as wide as its box at least.
        click(c, root, item->x + std::min(item->width, combo->width) / 2, item->centreY());
    }
    return chosen(std::chrono::seconds(20));
}

}  // namespace velkora::testing
