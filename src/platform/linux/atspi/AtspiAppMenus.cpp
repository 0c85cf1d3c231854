#include "platform/linux/atspi/AtspiAppMenus.h"

#include <algorithm>
#include <cctype>

#include "foundation/text/Graphemes.h"
#include "foundation/text/Utf8Text.h"
#include "foundation/WireJSON.h"
#include "platform/linux/atspi/AtspiAccess.h"

namespace velkora {
namespace {

using Element = AtspiRef<AtspiAccessible>;

// How far into a program's tree the menu bar is looked for, in levels and in elements.
constexpr int kMenuBarDepth = 8;
constexpr int kMenuBarElements = 2000;
// The most menus of the bar and items of a menu that are read.
constexpr int kTopLevelItems = 24;
constexpr int kMenuItems = 120;
constexpr size_t kTitleCharacters = 120;

std::string takeString(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

int childCount(AtspiAccessible* element) {
    AtspiCallError e;
    const int count = atspi_accessible_get_child_count(element, &e.error);
    return e.failed() ? 0 : std::max(count, 0);
}

Element childAt(AtspiAccessible* element, int index) {
    AtspiCallError e;
    Element child(atspi_accessible_get_child_at_index(element, index, &e.error));
    return e.failed() ? Element() : std::move(child);
}

AtspiRole roleOf(AtspiAccessible* element) {
    AtspiCallError e;
    const AtspiRole role = atspi_accessible_get_role(element, &e.error);
    return e.failed() ? ATSPI_ROLE_INVALID : role;
}

std::string nameOf(AtspiAccessible* element) {
    AtspiCallError e;
    std::string name = takeString(atspi_accessible_get_name(element, &e.error));
    // Names go to the device as they are: a program's text that is not UTF-8 is repaired first.
    return e.failed() ? std::string() : repairedUtf8(name);
}

bool hasState(AtspiAccessible* element, AtspiStateType state, bool unreadable) {
    AtspiRef<AtspiStateSet> states(atspi_accessible_get_state_set(element));
    if (!states) return unreadable;
    return atspi_state_set_contains(states.get(), state);
}

Element applicationOf(int pid) {
    Element desktop(atspi_get_desktop(0));
    if (!desktop) return Element();
    const int applications = childCount(desktop.get());
    for (int a = 0; a < applications; ++a) {
        Element application = childAt(desktop.get(), a);
        if (!application) continue;
        AtspiCallError e;
        const guint owner = atspi_accessible_get_process_id(application.get(), &e.error);
        if (!e.failed() && int(owner) == pid) return application;
    }
    return Element();
}

Element menuBarUnder(AtspiAccessible* element, int depth, int& budget) {
    if (--budget < 0 || depth > kMenuBarDepth) return Element();
    if (depth > 0 && roleOf(element) == ATSPI_ROLE_MENU_BAR)
        return Element(ATSPI_ACCESSIBLE(g_object_ref(element)));
    const int children = childCount(element);
    for (int i = 0; i < children && budget > 0; ++i)
        if (Element child = childAt(element, i))
            if (Element found = menuBarUnder(child.get(), depth + 1, budget)) return found;
    return Element();
}

// The items of the menu `item` opens: the children of its popup menu when it holds one, else its own.
std::vector<Element> menuItemsOf(AtspiAccessible* item) {
    std::vector<Element> items;
    const int count = childCount(item);
    if (count == 0) return items;
    if (Element first = childAt(item, 0); first && roleOf(first.get()) == ATSPI_ROLE_POPUP_MENU) {
        const int inner = childCount(first.get());
        for (int i = 0; i < inner; ++i) items.push_back(childAt(first.get(), i));
        return items;
    }
    for (int i = 0; i < count; ++i) items.push_back(childAt(item, i));
    return items;
}

std::vector<Element> childrenOf(AtspiAccessible* element) {
    std::vector<Element> out;
    const int count = childCount(element);
    for (int i = 0; i < count; ++i) out.push_back(childAt(element, i));
    return out;
}

// The menu bar's item for a top-level index (counted from 1).
Element topLevelItem(AtspiAccessible* bar, int index) {
    if (index < 1 || index > childCount(bar)) return Element();
    return childAt(bar, index - 1);
}

// The items of the menu the path opens; none when the path leads nowhere.
std::optional<std::vector<Element>> menuAt(AtspiAccessible* bar, const std::vector<int>& path) {
    Element item = topLevelItem(bar, path.front());
    if (!item) return std::nullopt;
    std::vector<Element> items = menuItemsOf(item.get());
    for (size_t level = 1; level < path.size(); ++level) {
        if (items.empty() || path[level] < 0 || size_t(path[level]) >= items.size() || !items[size_t(path[level])])
            return std::nullopt;
        Element next = std::move(items[size_t(path[level])]);
        items = menuItemsOf(next.get());
    }
    if (items.empty()) return std::nullopt;
    return items;
}

std::optional<std::string> keyBinding(AtspiAccessible* element) {
    AtspiRef<AtspiAction> action(atspi_accessible_get_action_iface(element));
    if (!action) return std::nullopt;
    AtspiCallError e;
    const int actions = atspi_action_get_n_actions(action.get(), &e.error);
    if (e.failed() || actions < 1) return std::nullopt;
    std::string binding = takeString(atspi_action_get_key_binding(action.get(), 0, &e.error));
    if (e.failed() || binding.empty()) return std::nullopt;
    return binding;
}

AppMenuItem separatorAt(int index) {
    AppMenuItem item;
    item.index = index;
    item.separator = true;
    return item;
}

AppMenuItem readItem(AtspiAccessible* element, int index) {
    if (!element || roleOf(element) == ATSPI_ROLE_SEPARATOR) return separatorAt(index);
    const std::string title = nameOf(element);
    const bool submenu = childCount(element) > 0;
    if (title.empty() && !submenu) return separatorAt(index);
    AppMenuItem item;
    item.index = index;
    item.title = wire::prefixCharacters(title, kTitleCharacters);
    item.enabled = hasState(element, ATSPI_STATE_ENABLED, true);
    item.checked = hasState(element, ATSPI_STATE_CHECKED, false);
    item.hasSubmenu = submenu;
    if (auto binding = keyBinding(element)) item.shortcut = AtspiAppMenus::shortcutFromKeyBinding(*binding);
    return item;
}

bool pathReadable(const std::vector<int>& path) {
    return path.size() <= 3 && (path.empty() || path.front() > 0) &&
           std::all_of(path.begin(), path.end(), [](int i) { return i >= 0; });
}

bool pathPressable(const std::vector<int>& path, const std::vector<std::string>& titles) {
    return path.size() >= 2 && path.size() <= 4 && titles.size() == path.size() && path.front() >= 1 &&
           std::all_of(path.begin(), path.end(), [](int i) { return i >= 0 && i <= 499; });
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<std::string> AtspiAppMenus::shortcutFromKeyBinding(const std::string& binding) {
    // GTK writes "mnemonic;path;accelerator": the accelerator is the last part.
    std::string text = binding;
    if (const auto semicolon = text.rfind(';'); semicolon != std::string::npos) text = text.substr(semicolon + 1);
    bool control = false, alt = false, shift = false, super = false;
    auto modifier = [&](const std::string& name) {
        const std::string word = lower(name);
        if (word == "control" || word == "ctrl" || word == "primary") return control = true;
        if (word == "alt" || word == "mod1" || word == "meta") return alt = true;
        if (word == "shift") return shift = true;
        if (word == "super" || word == "mod4") return super = true;
        return false;
    };
    std::string key;
    if (text.find('<') != std::string::npos) {
        size_t at = 0;
        while (at < text.size() && text[at] == '<') {
            const size_t end = text.find('>', at);
            if (end == std::string::npos) return std::nullopt;
            if (!modifier(text.substr(at + 1, end - at - 1))) return std::nullopt;
            at = end + 1;
        }
        key = text.substr(at);
    } else {
        // "Ctrl+Shift+S"; a "+" key itself is the last part ("Ctrl++").
        size_t at = 0;
        while (true) {
            const size_t plus = text.find('+', at);
            if (plus == std::string::npos || plus + 1 >= text.size()) break;
            if (!modifier(text.substr(at, plus - at))) break;
            at = plus + 1;
        }
        key = text.substr(at);
    }
    if (key.empty()) return std::nullopt;
    if (graphemeCount(key) > 3) return std::nullopt;
    std::string out;
    if (control) out += "\u2303";
    if (alt) out += "\u2325";
    if (shift) out += "\u21E7";
    if (super) out += "\u2318";
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return out + key;
}

bool AtspiAppMenus::accessible() {
    std::lock_guard guard(atspiLock());
    return atspiConnected(addresses_);
}

std::optional<AppMenuLevel> AtspiAppMenus::read(int pid, const std::vector<int>& path) {
    if (!pathReadable(path)) return std::nullopt;
    std::lock_guard guard(atspiLock());
    if (!atspiConnected(addresses_)) return std::nullopt;
    Element application = applicationOf(pid);
    if (!application) return std::nullopt;
    int budget = kMenuBarElements;
    Element bar = menuBarUnder(application.get(), 0, budget);
    if (!bar) return std::nullopt;
    AppMenuLevel level;
    level.app = wire::prefixCharacters(nameOf(application.get()), 80);
    if (path.empty()) {
        const int count = std::min(childCount(bar.get()), kTopLevelItems);
        for (int position = 0; position < count; ++position) {
            Element child = childAt(bar.get(), position);
            if (!child) continue;
            const std::string title = nameOf(child.get());
            if (title.empty()) continue;
            AppMenuItem item;
            item.index = position + 1;
            item.title = wire::prefixCharacters(title, kTitleCharacters);
            item.enabled = hasState(child.get(), ATSPI_STATE_ENABLED, true);
            item.hasSubmenu = true;
            level.items.push_back(std::move(item));
        }
        return level;
    }
    auto items = menuAt(bar.get(), path);
    if (!items) return std::nullopt;
    const size_t count = std::min(items->size(), size_t(kMenuItems));
    for (size_t i = 0; i < count; ++i) level.items.push_back(readItem((*items)[i].get(), int(i)));
    return level;
}

bool AtspiAppMenus::press(int pid, const std::vector<int>& path, const std::vector<std::string>& titles) {
    if (!pathPressable(path, titles)) return false;
    std::lock_guard guard(atspiLock());
    if (!atspiConnected(addresses_)) return false;
    Element application = applicationOf(pid);
    if (!application) return false;
    int budget = kMenuBarElements;
    Element bar = menuBarUnder(application.get(), 0, budget);
    if (!bar) return false;
    // Every title along the path must still be the one the device saw.
    std::vector<Element> candidates = childrenOf(bar.get());
    Element chosen;
    for (size_t level = 0; level < path.size(); ++level) {
        const size_t place = level == 0 ? size_t(path[0] - 1) : size_t(path[level]);
        if (place >= candidates.size() || !candidates[place]) return false;
        chosen = std::move(candidates[place]);
        if (wire::prefixCharacters(nameOf(chosen.get()), kTitleCharacters) != titles[level]) return false;
        if (level + 1 < path.size()) candidates = menuItemsOf(chosen.get());
    }
    if (!hasState(chosen.get(), ATSPI_STATE_ENABLED, true) || childCount(chosen.get()) > 0) return false;
    AtspiRef<AtspiAction> action(atspi_accessible_get_action_iface(chosen.get()));
    if (!action) return false;
    AtspiCallError e;
    const bool pressed = atspi_action_do_action(action.get(), 0, &e.error);
    return pressed && !e.failed();
}

}  // namespace velkora
