#pragma once
// A private temporary folder that the program's folders (paths::folders) point into while it lives,
// removed again at the end. It never touches the environment: pool threads may be reading folders
// while a test makes one. Nest them freely; each restores the folders it found.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "foundation/Paths.h"

namespace velkora::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& sub) const { return root_ / sub; }
    // The folders this home points the program at.
    const paths::Folders& folders() const { return folders_; }
    // The environment a child process needs to use these folders (HOME and the XDG variables).
    std::map<std::string, std::string> environment() const;

private:
    std::filesystem::path root_;
    paths::Folders folders_;
    paths::Folders saved_;
};

// The permission bits of a file or folder itself (a link is not followed).
inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace velkora::testing
