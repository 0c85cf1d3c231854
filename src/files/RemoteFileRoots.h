#pragma once
// The folders a device's request may name by a root id: the shared folders the owner picked (stored under
// "remoteFilesRoots"), or, for a grant of everything accessible, the home folder, its standard folders and
// the mounted volumes.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/FilePathRules.h"

namespace velkora {

class UserDefaults;

struct RemoteFileRoot {
    std::string id;
    std::string path;
    bool operator==(const RemoteFileRoot&) const = default;
};

// The shared folders that still may be shared; absent or unreadable data gives none.
std::vector<RemoteFileRoot> loadRemoteFileRoots(const UserDefaults& defaults, const FileRules& rules);
void saveRemoteFileRoots(UserDefaults& defaults, const std::vector<RemoteFileRoot>& roots);

// What the places of this computer are made of.
struct HostPlaces {
    std::map<std::string, std::string> userFolders;  // root id ("desktop", ... "movies") -> folder
    std::vector<std::string> mountPoints;            // every mount point, in the system's order
    // Read from the XDG user folders (user-dirs.dirs in the program's config home) and
    // /proc/self/mountinfo.
    static HostPlaces read(const std::string& home);
};

// The user folders named by a user-dirs.dirs text; a folder the file leaves out is the usual one below the
// home ("Desktop", ..., "Videos" for "movies"), and one set to the home itself is left out.
std::map<std::string, std::string> parseUserFolders(std::string_view userDirs, const std::string& home);

// "home", the standard folders that exist, then the volumes ("vol:" + folder name): at most 32 roots.
std::vector<RemoteFileRoot> allAccessibleRoots(const FileRules& rules, const HostPlaces& places);

// The name the file manager shows for a root's folder.
std::string rootDisplayName(const std::string& path);

}  // namespace velkora
