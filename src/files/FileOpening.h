#pragma once
// Opening an item a device named: read-only, never through a link in its last component, and only when
// the kernel's own name for the opened file still lies inside the root the device may reach.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

namespace velkora {

struct FileRules;

// A file descriptor closed when released.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    ~OwnedFd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct OpenedItem {
    OwnedFd fd;
    std::string realPath;
    struct stat status {};
};
// `path` (resolved already) opened and checked against `root`; none when it cannot be opened, is not a
// regular file while `regularOnly`, or its real path is outside the root, protected or (unless
// `showHidden`) hidden.
std::optional<OpenedItem> openInsideRoot(const FileRules& rules, const std::string& path, const std::string& root,
                                         bool showHidden, bool regularOnly);

}  // namespace velkora
