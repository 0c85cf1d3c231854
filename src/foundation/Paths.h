#pragma once
// The user's folders and the private-file rules every store follows: folders 0700, files 0600, opened
// without following links, written to a temporary file and renamed into place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace velkora::paths {

namespace fs = std::filesystem;

// The user's folders of this process. They are read from the environment once, at start, while the
// program has one thread (`useFolders(Folders::fromEnvironment())` in main), and never again: a thread
// of the pool never reads the environment another thread may be changing.
struct Folders {
    fs::path home;
    // The home the password database gives this user, whatever $HOME says; "/" without an account.
    fs::path accountHome;
    fs::path stateHome;   // $XDG_STATE_HOME or ~/.local/state
    fs::path dataHome;    // $XDG_DATA_HOME or ~/.local/share
    fs::path configHome;  // $XDG_CONFIG_HOME or ~/.config
    fs::path runtimeBase; // $XDG_RUNTIME_DIR; empty when unset
    // The absolute entries of $XDG_DATA_DIRS and $XDG_CONFIG_DIRS; empty when unset, since their defaults
    // lie outside any home.
    std::vector<fs::path> dataDirs;
    std::vector<fs::path> configDirs;
    fs::path zdotDir;     // $ZDOTDIR; empty when unset
    static Folders fromEnvironment();
};

// Fixes the folders every reader below sees from now on. Until the first call, they are read from the
// environment on first use.
void useFolders(Folders folders);
Folders folders();

fs::path home();
fs::path stateHome();
fs::path dataHome();
fs::path configHome();
fs::path runtimeDir();   // runtimeBase/velkora, or a private folder in the temporary folder

fs::path appDataDir();    // dataHome()/Velkora
fs::path appConfigDir();  // configHome()/Velkora

// Creates `dir` and its missing parents; the last component gets mode 0700. Fails when the folder is a
// link or not a folder.
Status ensurePrivateDirectory(const fs::path& dir);

// Writes `bytes` to a new temporary file beside `path` (mode 0600) and renames it over `path`.
Status writeFileAtomically(const fs::path& path, std::string_view bytes);

// Reads a whole regular file without following a link. Absent files give an empty optional.
Result<std::optional<std::string>> readPrivateFile(const fs::path& path);

std::string errnoText(int err);

}  // namespace velkora::paths
