#pragma once
// The settings search: a fixed table of searchable entries (one per page, then single settings), a ranked
// search over it, the sidebar's row type and the rule that picks the selected row. Main actor only.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/window/SettingsCategory.h"

namespace velkora {

struct SettingsSearchItem {
    std::string id;     // stable, e.g. "displays.arrange"
    std::string title;  // what the result row shows
    SettingsCategory category = SettingsCategory::overview;  // the page choosing it opens
    std::optional<std::string> subtitle;  // the page's title; none for the entries that stand for a page
    std::vector<std::string> keywords;    // lower case
    std::string systemImage;
    bool operator==(const SettingsSearchItem&) const = default;
};

// One sidebar row: a page, or a search result.
struct SidebarItem {
    std::variant<SettingsCategory, SettingsSearchItem> value;
    // "cat:" + the page's raw value, or "search:" + the result's id.
    std::string identifier() const;
    bool operator==(const SidebarItem&) const = default;
};

// The table, built once on first use.
const std::vector<SettingsSearchItem>& settingsSearchItems();

// The receiver settings window's table, built once on first use.
const std::vector<SettingsSearchItem>& receiverSettingsSearchItems();

// Whether `text` starts a search: it is not empty once Unicode white space and line breaks are trimmed.
bool isSettingsSearch(std::string_view text);

// The entries of `items` that match `query`, best first; nothing for an empty query.
std::vector<SettingsSearchItem> searchSettings(std::string_view query, const std::vector<SettingsSearchItem>& items);

// The sidebar's selected row: the current page's row when not searching; while searching the result the
// person picked last (by id) while it is listed, else the first result of the current page, else none.
std::optional<SidebarItem> sidebarSelection(SettingsCategory current, bool searching,
                                            const std::vector<SettingsSearchItem>& results,
                                            const std::optional<std::string>& pickedID);

}  // namespace velkora
