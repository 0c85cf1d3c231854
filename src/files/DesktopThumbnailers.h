#pragma once
// The desktop's thumbnailers: the "[Thumbnailer Entry]" files ("*.thumbnailer") in the "thumbnailers"
// folder of each XDG data folder, each naming a tool (Exec, TryExec) and the MIME types it draws. A file of
// a higher-ranked folder hides one of the same name further down; an entry whose tool is not installed
// counts as none.
//
// A tool runs as a child process with an argument vector (never through a shell): the file's path or URI
// is one argument, its outputs go to /dev/null, and it runs in a process group of its own that is killed
// once it ends or its time limit passes, so helpers it started end with it. It writes its picture into a
// private folder made for that one run and removed after it; only a bounded number of bytes is read back.
//
// Any thread; no state changes after construction. `render` blocks its caller up to the time limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct ThumbnailerEntry {
    std::string file;                  // where it was read from
    std::vector<std::string> command;  // the Exec line split into arguments, its field codes (%s %u %i %o) kept
    std::vector<std::string> mimeTypes;
};

class DesktopThumbnailers {
public:
    struct Setup {
        std::vector<std::string> dataFolders;  // highest rank first
        std::string workFolder;                // made private (0700) when missing; each run makes a folder in it
        std::chrono::milliseconds timeLimit{4000};
        size_t mostPictureBytes = size_t(16) << 20;
    };
    explicit DesktopThumbnailers(Setup setup) : setup_(std::move(setup)) {}
    // The program's: the XDG data home, then the XDG data folders (/usr/local/share and /usr/share when
    // the environment names none); runs in the program's runtime folder.
    static Setup standardSetup();

    // The installed entries in rank order, by file name within a folder.
    std::vector<ThumbnailerEntry> entries() const;
    // The first installed entry that draws `mimeType`.
    std::optional<ThumbnailerEntry> entryFor(const std::string& mimeType) const;
    // The picture file (as the tool wrote it, usually PNG) that the tool for `mimeType` made of the file at
    // `path` for a square of `size` pixels; none when no tool draws the type, it could not start, failed,
    // outlived the time limit, or wrote nothing or more than the bound.
    std::optional<std::vector<uint8_t>> render(const std::string& path, const std::string& mimeType, int size) const;

private:
    Setup setup_;
};

}  // namespace velkora
