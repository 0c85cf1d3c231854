#pragma once
// One top-level window of a program as a screen reader lists it, and the shown elements found in it: a
// program with several windows names the same pages and buttons in each.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/AccessibleTree.h"

namespace velkora::testing::windowelements {

using Elements = std::vector<AccessibleElement>;

// The elements of the top-level window titled `title`: from its frame to the next titled frame (a page's
// sections are frames without a name).
inline Elements inWindow(const Elements& shown, const std::string& title) {
    auto frame = std::find_if(shown.begin(), shown.end(), [&](const auto& e) { return e.role == "frame" && e.name == title; });
    if (frame == shown.end()) return {};
    auto end = std::find_if(frame + 1, shown.end(), [](const auto& e) { return e.role == "frame" && !e.name.empty(); });
    return Elements(frame, end);
}
inline std::optional<AccessibleElement> find(const Elements& shown, const std::string& role, const std::string& name) {
    for (const auto& e : shown)
        if (e.role == role && e.name == name && e.showing) return e;
    return std::nullopt;
}
inline bool has(const Elements& shown, const std::string& role, const std::string& name) { return find(shown, role, name).has_value(); }
// Where to turn the wheel to scroll a page in `frame`: a point of its right half, near its middle, over
// none of the shown pop-ups, for a wheel turned over a pop-up changes its choice instead.
inline std::pair<int, int> wheelPoint(const Elements& shown, const AccessibleElement& frame, int top, int bottom) {
    const int x = frame.x + frame.width * 3 / 4, middle = (top + bottom) / 2;
    for (int step = 0; step < 20; ++step) {
        const int y = middle + (step % 2 ? 1 : -1) * (step + 1) / 2 * 24;
        const bool overPopUp = std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
            return e.role == "combo box" && x >= e.x && x < e.x + e.width && y >= e.y && y < e.y + e.height;
        });
        if (!overPopUp && y >= top && y < bottom) return {x, y};
    }
    return {x, middle};
}
// The panes of a receiver's Window view: panels named "<title> pane", in reading order.
inline Elements panes(const Elements& shown) {
    Elements out;
    const std::string suffix = " pane";
    for (const auto& e : shown)
        if (e.role == "panel" && e.showing && e.name.size() > suffix.size() &&
            e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e);
    return out;
}
// A button named `name`, plain or with a menu.
inline std::optional<AccessibleElement> control(const Elements& shown, const std::string& name) {
    for (const auto& e : shown)
        if (e.role.find("button") != std::string::npos && e.name == name && e.showing) return e;
    return std::nullopt;
}
// The "Add …" button on the picker's card `card` (each card's button is named by its app, so two windows
// of one app are told apart by the card the button lies on).
inline std::optional<AccessibleElement> addOnCard(const Elements& shown, const AccessibleElement& card) {
    for (const auto& e : shown)
        if (e.role == "push button" && e.showing && e.name.rfind("Add ", 0) == 0 && e.centreX() >= card.x &&
            e.centreX() < card.x + card.width && e.centreY() >= card.y && e.centreY() < card.y + card.height)
            return e;
    return std::nullopt;
}
// Whether the label `value` sits on the line of the label `title`.
inline bool beside(const Elements& shown, const std::string& title, const std::string& value) {
    auto label = find(shown, "label", title);
    return label && std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
               return e.role == "label" && e.name == value && e.x > label->x && std::abs(e.centreY() - label->centreY()) < label->height;
           });
}

}  // namespace velkora::testing::windowelements
