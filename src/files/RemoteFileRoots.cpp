/*
 * Builds the list of root ids and folders from two sources: the owner's stored picks, or the
 * places found on this computer. For the second, HostPlaces::read gathers the user folders and
 * mount points, and allAccessibleRoots turns them into home, standard folders and volumes, in that
 * order. The standard folder table links the two steps, as its ids are the keys of the parsed map.
 * Stored picks and volumes must pass the rules' isShareableRoot each time a list is built; home
 * and the standard folders are added without that check.
 */
#include "files/RemoteFileRoots.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "foundation/MountInfo.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/text/Utf8Text.h"

namespace velkora {
namespace {

struct StandardFolder {
    std::string_view id;
    std::string_view xdgKey;
    std::string_view usual;
};
// The order here is the order in which the standard folders appear among the roots.
constexpr std::array<StandardFolder, 6> kStandardFolders{{
    {"desktop", "XDG_DESKTOP_DIR", "Desktop"},
    {"documents", "XDG_DOCUMENTS_DIR", "Documents"},
    {"downloads", "XDG_DOWNLOAD_DIR", "Downloads"},
    {"pictures", "XDG_PICTURES_DIR", "Pictures"},
    {"movies", "XDG_VIDEOS_DIR", "Videos"},
    {"music", "XDG_MUSIC_DIR", "Music"},
}};
constexpr size_t kMostRoots = 32;
constexpr const char* kRootsKey = "remoteFilesRoots";

// A file that cannot be opened gives an empty text. For the user folders this means that each one
// falls back to its usual name below the home.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<RemoteFileRoot> loadRemoteFileRoots(const UserDefaults& defaults, const FileRules& rules) {
    std::vector<RemoteFileRoot> roots;
    auto stored = defaults.value(kRootsKey);
    if (!stored || !stored->is_array()) return roots;
    for (const auto& item : *stored) {
        // A malformed entry discards the whole list, including roots already read, while a
        // well-formed folder that may no longer be shared is only left out.
        if (!item.is_object()) return {};
        auto id = item.find("id");
        auto path = item.find("path");
        if (id == item.end() || path == item.end() || !id->is_string() || !path->is_string()) return {};
        RemoteFileRoot root{id->get<std::string>(), path->get<std::string>()};
        if (rules.isShareableRoot(root.path)) roots.push_back(std::move(root));
    }
    return roots;
}

void saveRemoteFileRoots(UserDefaults& defaults, const std::vector<RemoteFileRoot>& roots) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& root : roots) list.push_back({{"id", root.id}, {"path", root.path}});
    defaults.set(kRootsKey, list);
}

std::map<std::string, std::string> parseUserFolders(std::string_view userDirs, const std::string& home) {
    std::map<std::string, std::string> given;
    std::istringstream lines{std::string(userDirs)};
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        // Only values in double quotes count, and the size check keeps a lone quote from passing
        // as both the opening and the closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // With home "/home/ana", "$HOME/Music" becomes "/home/ana/Music". Other values must be
        // absolute paths, or the line is ignored. When a key appears twice, the later line wins.
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        else if (value.empty() || value.front() != '/') continue;
        given[key] = value;
    }
    std::map<std::string, std::string> folders;
    for (const auto& folder : kStandardFolders) {
        auto it = given.find(std::string(folder.xdgKey));
        std::string path = it != given.end() ? it->second : home + "/" + std::string(folder.usual);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // Trailing slashes are cut first so that "$HOME/" is also recognised as the home, which
        // already has a root of its own.
        if (path == home) continue;
        folders[std::string(folder.id)] = path;
    }
    return folders;
}

HostPlaces HostPlaces::read(const std::string& home) {
    const std::string userDirs = (paths::folders().configHome / "user-dirs.dirs").string();
    return HostPlaces{parseUserFolders(fileText(userDirs), home),
                      parseMountPoints(fileText("/proc/self/mountinfo"))};
}

std::vector<RemoteFileRoot> allAccessibleRoots(const FileRules& rules, const HostPlaces& places) {
    std::vector<RemoteFileRoot> roots{{"home", rules.home}};
    std::error_code error;
    for (const auto& folder : kStandardFolders) {
        auto it = places.userFolders.find(std::string(folder.id));
        // Passing an error code keeps a folder that cannot be examined from throwing; it is left
        // out instead.
        if (it != places.userFolders.end() && std::filesystem::exists(it->second, error))
            roots.push_back({std::string(folder.id), it->second});
    }
    std::set<std::string> seen;
    for (const auto& point : places.mountPoints) {
        // Home and the six standard folders take at most 7 places, so at least 25 remain for
        // volumes.
        if (roots.size() >= kMostRoots) break;
        const size_t slash = point.find_last_of('/');
        // Skips "/" itself, which has no name after its last slash.
        if (slash == std::string::npos || slash + 1 >= point.size()) continue;
        const std::string parent = slash == 0 ? "/" : point.substr(0, slash);
        bool underVolumes = false;
        for (const auto& folder : rules.volumeFolders) underVolumes = underVolumes || parent == folder;
        // Only direct children of a volume folder count: if "/media" is one, "/media/usb" becomes
        // "vol:usb", but "/media/usb/data" is skipped. A path mounted more than once is listed
        // once.
        if (!underVolumes || !isWellFormedUtf8(point) || !seen.insert(point).second || !rules.isShareableRoot(point)) continue;
        roots.push_back({"vol:" + point.substr(slash + 1), point});
    }
    return roots;
}

std::string rootDisplayName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // "/home/ana/Music/" gives "Music".
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace velkora
