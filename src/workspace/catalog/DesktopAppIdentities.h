#pragma once
// Which application owns a window: the desktop entry whose StartupWMClass is the window's WM_CLASS, else
// the one whose file ID is that class, else the one whose file ID ends in ".<class>", else the one whose
// Exec names the program the owner process runs (/proc/PID/exe). Where several entries match, the
// program's own entry wins over one that opens a part of it (a "Settings" entry, an Exec line with options
// of its own, as "editor --preferences"). The entry's file ID is the application's identifier and its Name the application's
// name (in the user's language); a window no entry claims goes by its WM_CLASS class. The entries are
// the walk of the "applications" folders (desktopentries/), each read by GIO, so an entry GIO refuses (its TryExec or
// Exec program missing) claims nothing; they are read again when one of the folders changed. Safe from any
// thread: one lock guards the index, held while the entries are read (files, no other process).
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkora {

struct AppIdentity {
    std::string bundleID;  // empty when nothing names the application
    std::string name;
    bool operator==(const AppIdentity&) const = default;
};

class DesktopAppIdentities {
public:
    // The program process `pid` runs, with links resolved; empty when it cannot be read.
    using ExecutableOf = std::function<std::string(int32_t pid)>;
    static std::string processExecutable(int32_t pid);

    // `dataFolders`: "$XDG_DATA_HOME", then "$XDG_DATA_DIRS"; `path`: the search path of Exec lines.
    DesktopAppIdentities(std::vector<std::string> dataFolders, std::string path, ExecutableOf executableOf = processExecutable);

    AppIdentity identify(int32_t pid, const std::string& instance, const std::string& windowClass);
    // Windows a device is never shown whatever their kind: authentication agents and screen lockers.
    static bool isHiddenClass(const std::string& instance, const std::string& windowClass);

private:
    struct Entry {
        std::string id, name;
        int withOptions = 0;  // 1: its Exec line passes the program options of its own
        int settings = 0;     // 1: a "Settings" entry
        // Lower ranks first: the program's own entry before one that opens a part of it.
        std::pair<int, int> rank() const { return {settings, withOptions}; }
    };
    void refreshLocked();
    std::vector<timespec> folderTimes() const;

    std::vector<std::string> folders_;
    std::vector<std::string> searchPath_;
    ExecutableOf executableOf_;
    std::mutex mutex_;
    std::vector<timespec> times_;
    bool loaded_ = false;
    std::vector<Entry> entries_;
    // Lower-case WM_CLASS, lower-case file ID without ".desktop", its last dot-separated part, and program
    // path: an entry's index.
    std::unordered_map<std::string, size_t> byWindowClass_, byFileID_, byLastIDPart_, byProgram_;
};

}  // namespace velkora
