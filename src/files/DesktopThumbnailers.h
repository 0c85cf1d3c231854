#pragma once
// The desktop's thumbnailers: the "[Thumbnailer Entry]" files ("*.thumbnailer") in the "thumbnailers"
// folder of each of the system's data folders, each naming a tool (Exec, TryExec) and the MIME types it
// draws. A file of a higher-ranked folder hides one of the same name further down; an entry whose tool is
// not installed counts as none.
//
// What a device may have written is never read or run: an entry counts only when its file, its folder
// and every folder on the way from "/" are the system's (no one but root may change them), and lies in
// none of the user's own folders (the homes, the data home); its tool likewise, found by an absolute
// path or in the system's program folders, never through $PATH.
//
// A tool runs in a sandbox (bubblewrap), never beside this program: no network and no other namespace of
// this session, the system's programs and libraries read-only, the file to draw read-only at a path of
// its own (bound from the descriptor the caller checked, so nothing put in its place since is read), a
// private /tmp, and only the folder for its picture writable; within an address-space limit and a CPU
// limit. Its outputs go to /dev/null; it runs in a process group of its own that is killed once it ends
// or its time limit passes, so helpers it started end with it. It writes its picture into a private
// folder made for that one run and removed after it; only a bounded number of bytes is read back. Without
// the sandbox no tool runs at all.
//
// Any thread; no state changes after construction. `render` blocks its caller up to the time limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct ThumbnailerEntry {
    std::string file;                  // where it was read from
    std::vector<std::string> command;  // the Exec line split into arguments, its field codes (%s %u %i %o) kept
    std::vector<std::string> mimeTypes;
};

// Whether no one but root can change `path` or any folder on the way to it: each, from "/" on, owned by
// root and writable by neither its group nor others (links followed to where they lead). False for a path
// that does not exist.
bool isChangeableOnlyBySystem(const std::string& path);

class DesktopThumbnailers {
public:
    struct Setup {
        std::vector<std::string> dataFolders;  // highest rank first
        std::string workFolder;                // made private (0700) when missing; each run makes a folder in it
        std::chrono::milliseconds timeLimit{4000};
        size_t mostPictureBytes = size_t(16) << 20;
        // bubblewrap and the tool that sets a program's resource limits (util-linux's prlimit), by their
        // absolute paths; without either no tool runs.
        std::string sandbox;
        std::string limiter;
        uint64_t mostToolMemoryBytes = uint64_t(1) << 30;  // the tool's address space
        // Folders whose entries and tools are never taken, with everything below them: the user's homes
        // and data home.
        std::vector<std::string> userFolders;
        // Whether the user cannot change a file or folder; `isChangeableOnlyBySystem` unless a test says.
        std::function<bool(const std::string&)> isSystems = isChangeableOnlyBySystem;
    };
    explicit DesktopThumbnailers(Setup setup);
    // The program's: the XDG data folders (/usr/local/share and /usr/share when the environment names
    // none), never the data home; bubblewrap and prlimit from the system's program folders; the homes and
    // the data home as the user's; runs in the program's runtime folder.
    static Setup standardSetup();

    // The installed entries in rank order, by file name within a folder.
    std::vector<ThumbnailerEntry> entries() const;
    // The first installed entry that draws `mimeType`.
    std::optional<ThumbnailerEntry> entryFor(const std::string& mimeType) const;
    // Whether a tool may run at all: the sandbox and the limiter are there.
    bool runsTools() const { return !setup_.sandbox.empty() && !setup_.limiter.empty(); }
    // The picture file (as the tool wrote it, usually PNG) that the tool for `mimeType` made, in the
    // sandbox, of the open regular file `fd` named `name` (its extension is kept for the tool) for a
    // square of `size` pixels; none when no tool draws the type, none may run, it could not start,
    // failed, outlived the time limit, or wrote nothing or more than the bound.
    std::optional<std::vector<uint8_t>> render(int fd, std::string_view name, const std::string& mimeType, int size) const;

private:
    // The program an Exec or TryExec names, as an absolute path of the system's; none when it is not
    // installed there.
    std::optional<std::string> systemProgram(const std::string& name) const;
    std::optional<ThumbnailerEntry> readEntry(const std::string& file) const;
    // Whether `path` may be taken: the system's, and in none of the user's folders.
    bool isTrusted(const std::string& path) const;
    // The sandbox's command line around the tool's `command`.
    std::vector<std::string> sandboxed(const std::vector<std::string>& command, const std::string& runFolder,
                                       const std::string& source) const;

    Setup setup_;
};

}  // namespace velkora
