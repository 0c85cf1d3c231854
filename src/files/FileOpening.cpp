#include "files/FileOpening.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "files/FilePathRules.h"
#include "foundation/Log.h"

namespace velkora {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::atomic<bool> toldOpenat2Missing{false};

}  // namespace

std::optional<std::string> realPathOf(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, size_t(length));
}

OwnedFd openBeneath(int folderFd, std::string_view relative, int flags, mode_t mode) {
    const std::string path(relative.empty() ? std::string_view(".") : relative);
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return OwnedFd();
    }
    struct open_how how {};
    how.flags = uint64_t(unsigned(flags | O_CLOEXEC));
    // openat2 refuses a mode unless it creates.
    how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced a ".." and the kernel could not tell where it led; asking again is safe.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folderFd, path.c_str(), &how, sizeof how);
        if (fd >= 0) return OwnedFd(int(fd));
        if (errno != EAGAIN && errno != EINTR) break;
    }
    if (errno == ENOSYS && !toldOpenat2Missing.exchange(true))
        log("files: this kernel has no openat2 (Linux 5.6 or later has it): no file a device names can be opened");
    return OwnedFd();
}

OwnedFd openFolderIn(int folder, const std::string& name) {
    return OwnedFd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<struct stat> PlaceBeneath::status() const {
    const OwnedFd at = openBeneath(root.get(), relative, O_PATH | O_NOFOLLOW);
    struct stat status {};
    if (!at || ::fstat(at.get(), &status) != 0) return std::nullopt;
    return status;
}

std::optional<std::string> pathBelow(const std::string& base, const std::string& path) {
    if (path == base) return std::string();
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

std::optional<std::pair<OwnedFd, std::string>> openRootFolder(const std::string& root) {
    OwnedFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    auto real = realPathOf(folder.get());
    if (!real) return std::nullopt;
    return std::pair{std::move(folder), std::move(*real)};
}

std::optional<OpenedItem> openInsideRoot(const FileRules& rules, const std::string& path, const std::string& root,
                                         bool showHidden, bool regularOnly, int flags) {
    auto folder = openRootFolder(root);
    if (!folder) return std::nullopt;
    auto relative = pathBelow(folder->second, path);
    if (!relative) return std::nullopt;
    OpenedItem item;
    item.fd = openBeneath(folder->first.get(), *relative, flags | O_NOFOLLOW);
    if (!item.fd || ::fstat(item.fd.get(), &item.status) != 0) return std::nullopt;
    if (regularOnly && !S_ISREG(item.status.st_mode)) return std::nullopt;
    auto real = realPathOf(item.fd.get());
    if (!real || !rules.isInsideRoot(*real, root, showHidden)) return std::nullopt;
    item.realPath = std::move(*real);
    item.place = PlaceBeneath{std::move(folder->first), std::move(*relative)};
    return item;
}

}  // namespace velkora
