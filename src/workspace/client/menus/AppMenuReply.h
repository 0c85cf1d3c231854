#pragma once
// The sender's answer to a menu request ("menu"): the menu at a path of the app that owns a tile. Every
// field reads on its own and the reply never fails as a whole: a field of the wrong kind takes its
// default, the path keeps its first 8 indices, the items their first 160 (items without an index from 0
// to 499, or without a title unless they are separators, are dropped). Pure; any thread.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct AppMenuEntry {
    int64_t index = 0;   // the item's place among its menu's children on the sender
    std::string title;   // at most 120 characters; empty for a separator
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool hasSubmenu = false;
    std::optional<std::string> shortcut;  // at most 12 characters, as the sender wrote it
    bool operator==(const AppMenuEntry&) const = default;

    static std::optional<AppMenuEntry> decode(const nlohmann::json& item);
};

struct AppMenuReply {
    std::optional<std::string> tile;  // at most 32 characters
    std::vector<int64_t> path;
    std::string app;  // at most 80 characters
    std::vector<AppMenuEntry> items;
    bool ok = true;
    std::optional<std::string> error;  // at most 32 characters
    std::optional<int64_t> req;
    bool operator==(const AppMenuReply&) const = default;

    static AppMenuReply decode(const nlohmann::json& message);
};

}  // namespace velkora
