#pragma once
// Opening an item a device named: by its path below a descriptor of its root, so that no link swapped in
// on the way leads out of that root between the check of the path and its opening; read-only, never
// through a link in its last component, and only when the kernel's own name for the opened file still
// lies inside the root the device may reach.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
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

// `relative` opened below the folder `folderFd` with openat2: a ".." past that folder, an absolute path,
// or a link (on the way or, without O_NOFOLLOW, at the end) that leads out of it is refused with EXDEV,
// a /proc link with ELOOP. A kernel without openat2 (before Linux 5.6) refuses every path with ENOSYS
// and the program says so in its log once. An empty `relative` or "." is the folder itself. Returns an
// empty descriptor with errno set when refused.
OwnedFd openBeneath(int folderFd, std::string_view relative, int flags, mode_t mode = 0);

// The folder `name` (one name) in the folder open at `folder`, opened to read, never through a link; an
// empty descriptor with errno set when it cannot be.
OwnedFd openFolderIn(int folder, const std::string& name);

// A place below a root, by the root's descriptor and the path under it: looked at again without a path
// from "/", so a link swapped in later on the way cannot lead out of the root.
struct PlaceBeneath {
    OwnedFd root;
    std::string relative;
    // The status of what is at the place now, without following a link at its end; none when nothing is
    // there or the way leaves the root.
    std::optional<struct stat> status() const;
};

// The real path of the file or folder open at `fd`, as the kernel names it; none when it cannot be told.
std::optional<std::string> realPathOf(int fd);

// `path` as a path below the folder `base` ("" for `base` itself); none when it is not below it.
std::optional<std::string> pathBelow(const std::string& base, const std::string& path);

// The descriptor of the folder `root` and its path as the kernel names it; none when it cannot be opened.
std::optional<std::pair<OwnedFd, std::string>> openRootFolder(const std::string& root);

struct OpenedItem {
    OwnedFd fd;
    std::string realPath;
    struct stat status {};
    PlaceBeneath place;
};
// `path` (resolved already, below the real path of `root`) opened below `root`'s descriptor and checked
// against `root`; none when it is not below the root, cannot be opened (a link now on the way leads out
// of the root, or one is now at its end), is not a regular file while `regularOnly`, or its real path is
// outside the root, protected or (unless `showHidden`) hidden.
// `flags` are those of the opening, O_NOFOLLOW added; O_PATH opens an item that cannot be read.
std::optional<OpenedItem> openInsideRoot(const FileRules& rules, const std::string& path, const std::string& root,
                                         bool showHidden, bool regularOnly,
                                         int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY);

}  // namespace velkora
