#pragma once
// The menus of this computer's programs as their accessibility trees publish them: one level of a
// program's menu bar read by a path of child indices (the first index picks a menu of the bar, each
// further one an item inside the menu the previous one opens), and the press of an item, going ahead only
// while every title along its path still matches. Calls block on the program for a bounded time: never
// call them where a slow program must not hold things up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct AppMenuItem {
    int index = 0;  // the item's place among its menu's children
    std::string title;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool hasSubmenu = false;
    std::optional<std::string> shortcut;
    bool operator==(const AppMenuItem&) const = default;
};

struct AppMenuLevel {
    std::string app;  // the program's name; empty when unknown
    std::vector<AppMenuItem> items;
    bool operator==(const AppMenuLevel&) const = default;
};

class AppMenus {
public:
    virtual ~AppMenus() = default;
    // Whether menus can be read at all (an accessibility bus is there to ask).
    virtual bool accessible() = 0;
    // The level at `path` of the menu bar of the program with process `pid`; none when it publishes no
    // menu bar, the path leads nowhere, or the program does not answer.
    virtual std::optional<AppMenuLevel> read(int pid, const std::vector<int>& path) = 0;
    // Presses the item at `path` when `titles` still name the items along it; true when it was pressed.
    virtual bool press(int pid, const std::vector<int>& path, const std::vector<std::string>& titles) = 0;
};

}  // namespace velkora
