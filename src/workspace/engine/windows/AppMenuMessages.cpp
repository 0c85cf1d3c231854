/*
 * Turns the device's menu messages into plain structs and builds the JSON replies. Reading is
 * lenient: a malformed path or title list becomes empty instead of raising an error, and the two
 * path checks then decide whether the result may be used. Callers therefore read first, validate
 * next and only then touch a menu, and even a refused message still yields the "req" its reply
 * echoes.
 */
#include "workspace/engine/windows/AppMenuMessages.h"

#include <algorithm>

#include "foundation/text/Utf8Text.h"
#include "foundation/WireJSON.h"

namespace velkora {
namespace {

constexpr size_t kTileCharacters = 32;
constexpr size_t kTitleCharacters = 120;
constexpr size_t kAppCharacters = 80;
constexpr int kHighestIndex = 499;

// "path" as a list of integers; empty when absent or when any entry is not an integer that fits.
std::vector<int> readPath(const nlohmann::json& message) {
    // One bad entry drops the whole path, since a shortened path would name a different menu. For
    // example [1, 3000000000] reads as empty, because the second number exceeds INT32_MAX.
    std::vector<int> path;
    const nlohmann::json* list = wire::member(message, "path");
    if (!list || !list->is_array()) return path;
    for (const auto& entry : *list) {
        const auto index = wire::integerValue(entry);
        if (!index || *index < INT32_MIN || *index > INT32_MAX) return {};
        path.push_back(int(*index));
    }
    return path;
}

std::optional<std::string> readTile(const nlohmann::json& message) {
    auto tile = wire::readString(message, "tile");
    // The text is repaired before the cut, so that characters are counted in valid UTF-8.
    if (tile) *tile = wire::prefixCharacters(repairedUtf8(*tile), kTileCharacters);
    return tile;
}

bool indicesInRange(const std::vector<int>& path) {
    // Index 0 is refused only in first place: {1, 0} passes, {0, 1} does not, and an empty path
    // passes.
    return std::all_of(path.begin(), path.end(), [](int i) { return i >= 0 && i <= kHighestIndex; }) &&
           (path.empty() || path.front() >= 1);
}

}  // namespace

AppMenuRequest AppMenuRequest::read(const nlohmann::json& message) {
    return AppMenuRequest{readTile(message), readPath(message), wire::readInteger(message, "req")};
}

AppMenuPress AppMenuPress::read(const nlohmann::json& message) {
    AppMenuPress press{readTile(message), readPath(message), {}, wire::readInteger(message, "req")};
    if (const nlohmann::json* titles = wire::member(message, "titles"); titles && titles->is_array()) {
        for (const auto& title : *titles) {
            if (!title.is_string()) {
                // Emptying the list makes its size differ from that of a non-empty path, so
                // validMenuPressPath() refuses the press.
                press.titles.clear();
                break;
            }
            press.titles.push_back(wire::prefixCharacters(repairedUtf8(title.get<std::string>()), kTitleCharacters));
        }
    }
    return press;
}

bool menuRequestPathIsValid(const std::vector<int>& path) { return path.size() <= 3 && indicesInRange(path); }

bool validMenuPressPath(const std::vector<int>& path, const std::vector<std::string>& titles) {
    // One index more than a request may have: a menu read at a path of 3 lists items whose own
    // index is the fourth.
    return !path.empty() && path.size() <= 4 && titles.size() == path.size() && indicesInRange(path);
}

nlohmann::ordered_json encodeAppMenuItem(const AppMenuItem& item) {
    nlohmann::ordered_json out;
    out["i"] = item.index;
    // A separator carries its index and "sep" alone.
    if (item.separator) {
        out["sep"] = true;
        return out;
    }
    out["t"] = item.title;
    // Flags are written only when they differ from the usual: an enabled, unmarked item 2 titled
    // "Open" becomes {"i":2,"t":"Open"}.
    if (!item.enabled) out["on"] = false;
    if (item.checked) out["mark"] = true;
    if (item.hasSubmenu) out["sub"] = true;
    if (item.shortcut) out["key"] = *item.shortcut;
    return out;
}

nlohmann::ordered_json menuReply(const std::string& tile, const AppMenuRequest& request, const AppMenuLevel& level) {
    nlohmann::ordered_json out;
    out["type"] = "menu";
    out["ok"] = true;
    out["tile"] = tile;
    out["path"] = request.path;
    out["app"] = wire::prefixCharacters(level.app, kAppCharacters);
    auto items = nlohmann::ordered_json::array();
    for (const auto& item : level.items) items.push_back(encodeAppMenuItem(item));
    out["items"] = std::move(items);
    if (request.req) out["req"] = *request.req;
    return out;
}

nlohmann::ordered_json menuFailure(const AppMenuRequest& request, const std::string& error) {
    nlohmann::ordered_json out;
    out["type"] = "menu";
    out["ok"] = false;
    out["error"] = error;
    out["path"] = request.path;
    if (request.tile) out["tile"] = *request.tile;
    if (request.req) out["req"] = *request.req;
    return out;
}

nlohmann::ordered_json menuResult(std::optional<int64_t> req, bool ok, std::optional<std::string> error) {
    nlohmann::ordered_json out;
    out["type"] = "menuResult";
    out["ok"] = ok;
    // An error given along with success is left out, so callers may pass one unconditionally, as
    // handlePress() does.
    if (!ok && error) out["error"] = *error;
    if (req) out["req"] = *req;
    return out;
}

}  // namespace velkora
