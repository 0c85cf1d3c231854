#pragma once
// What the engine reads from the device's "menuRequest" and "menuPress" and writes back in "menu" and
// "menuResult": the path checks, the item form, and the replies (optional keys left out, never null).
// Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop/AppMenus.h"

namespace velkora {

struct AppMenuRequest {
    std::optional<std::string> tile;  // cut to 32 characters
    std::vector<int> path;            // empty when absent or not a list of integers
    std::optional<int64_t> req;
    // Read from a request; a "path" of any other kind reads as empty.
    static AppMenuRequest read(const nlohmann::json& message);
};

struct AppMenuPress {
    std::optional<std::string> tile;
    std::vector<int> path;
    std::vector<std::string> titles;  // each cut to 120 characters; empty unless a list of strings
    std::optional<int64_t> req;
    static AppMenuPress read(const nlohmann::json& message);
};

// A path that may be read: at most 3 indices, each 0 to 499, the first at least 1; empty is the bar.
bool menuRequestPathIsValid(const std::vector<int>& path);
// A path that may be pressed: 1 to 4 indices with one title each, each 0 to 499, the first at least 1.
bool validMenuPressPath(const std::vector<int>& path, const std::vector<std::string>& titles);

nlohmann::ordered_json encodeAppMenuItem(const AppMenuItem& item);
// "menu" with the level read at the request's path; the app's name cut to 80 characters.
nlohmann::ordered_json menuReply(const std::string& tile, const AppMenuRequest& request, const AppMenuLevel& level);
// "menu" with "ok": false; `error` is "notFound", "accessibility", "unavailable" or "control".
nlohmann::ordered_json menuFailure(const AppMenuRequest& request, const std::string& error);
nlohmann::ordered_json menuResult(std::optional<int64_t> req, bool ok, std::optional<std::string> error);

}  // namespace velkora
