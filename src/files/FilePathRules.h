#pragma once
// Which names and places a device may reach: the name rules, the protected places of the user's home, the
// places where a file makes the desktop run something, the folders that may be shared, and the walk that
// turns a root and a device's path components into a real path that stays inside that root. Pure
// functions of the file system as it is now; any thread.
//
// The inside-root tests compare paths as written (with their case): on a case-sensitive file system a
// folder "Docs" does not contain "docs". The protected-place tests ignore case, the stricter side.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// The prefix of the temporary files of uploads in progress: never listed, found or named.
inline constexpr std::string_view kUploadTempPrefix = ".radevirozez-";

// `path` with every byte but letters, digits, "/", "-", "_", "." and "~" written as %XX, as trash records
// and file URLs carry it.
std::string percentEncodedPath(std::string_view path);

// The non-empty pieces of `path` between its slashes.
std::vector<std::string_view> pathPieces(std::string_view path);

struct FileRules {
    std::string home;                        // the user's home folder
    std::string usersFolder = "/home";       // where every user's home folder lives
    std::vector<std::string> volumeFolders;  // folders whose direct children are mounted volumes
    // The program's own folders (its data with the keychain, its config with the defaults, its state with
    // the log, its runtime folder), wherever the XDG variables put them: protected like the home's
    // credential folders, by where they really are and not by their names.
    std::vector<std::string> programFolders;
    // The places no change by a device reaches, wherever the XDG variables put them: the session's own
    // folders (the config, data and state homes, and the config and data folders it adds in a home), each
    // with everything below it whatever the names inside, and the shell's, the session's and the window
    // managers' start files and folders in each home. A file in any of them can make the desktop run
    // something. A device may list and download them as the owner shared them, but never change them,
    // anything below them, or a folder that holds one; none of them can be shared as a root.
    std::vector<std::string> launchPlaces;
    bool homeIsResolved = false;  // `home`, `programFolders` and `launchPlaces` have their links resolved already

    // Where the user's session keeps what it reads and runs: the homes (the account's and $HOME),
    // $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME, the entries of $XDG_CONFIG_DIRS and
    // $XDG_DATA_DIRS, and $ZDOTDIR (empty when unset).
    struct SessionFolders {
        std::vector<std::string> homes;
        std::string configHome;
        std::string dataHome;
        std::string stateHome;
        std::vector<std::string> configDirs;
        std::vector<std::string> dataDirs;
        std::string zdotDir;
    };
    // The launch places of `folders`: the config, data and state homes, the config and data folders
    // that lie under a home, and the start files and folders in each home and in `zdotDir`.
    static std::vector<std::string> launchPlacesOf(const SessionFolders& folders);

    // A copy with the links of the home, the program's folders and the launch places resolved once, for
    // the many checks of one listing or walk.
    FileRules withHomeResolved() const;

    // The rules of the user running this program: the home folder of its account in the password
    // database (whatever $HOME says), /home, the volumes under /media/USER, /run/media/USER and /mnt, and
    // the program's folders and the launch places of paths::folders().
    static FileRules forCurrentUser();

    // A name the device may see or give: UTF-8, not empty, under 256 bytes, not "." or "..", no "/", NUL
    // or ":", not an upload's temporary file, and (unless `allowHidden`) not beginning with ".".
    static bool isValidName(std::string_view name, bool allowHidden);

    // A place nobody reaches: the home's Library, its credential and history folders (".ssh", ".gnupg",
    // ...), the program's own folders, and other users' home folders; each with everything below it.
    bool isProtected(const std::string& path) const;
    // Whether the real path `path` is one of the program's folders or a folder that holds one: an item
    // that no change, copy, move, trash or archive may take, since what it holds is protected.
    bool holdsProgramFolder(const std::string& path) const;
    // Whether the real path `path` is a launch place, lies below one, or is a folder that holds one: a
    // place no upload, new folder, rename, move, copy, trash, restore or unpacking by a device may change.
    bool touchesLaunchPlace(const std::string& path) const;
    // Whether `path` (its links resolved) is a launch place or lies below one.
    bool isInLaunchPlace(const std::string& path) const;
    // A folder the owner may share: the home itself, a folder below it that is neither protected, hidden
    // nor in a launch place, or a mounted volume (or a folder on one) with no hidden component.
    bool isShareableRoot(const std::string& path) const;
    // The real path that `components` name below `root`, or none: a bad component, more than 64 of them, a
    // place outside the root once links are resolved, a protected place, or (unless `showHidden`) a
    // hidden place. A path whose tail does not exist yet resolves to where it would be; a dangling link on
    // the way resolves to nothing, since where it leads cannot be checked.
    std::optional<std::string> resolve(const std::string& root, const std::vector<std::string>& components,
                                       bool showHidden) const;
    // As `resolve`, for a path made of a root whose links are resolved (`base`) and components that passed
    // the name rules.
    std::optional<std::string> resolveBelow(const std::string& base, const std::string& path, bool showHidden) const;
    // Whether the real path of an opened item lies inside `root` and is neither protected nor (unless
    // `showHidden`) hidden below it.
    bool isInsideRoot(const std::string& realPath, const std::string& root, bool showHidden) const;

    // `path` with its links resolved as far as it exists; none when a dangling link or an unreadable
    // folder stands in the way.
    static std::optional<std::string> realPath(const std::string& path);
};

}  // namespace velkora
