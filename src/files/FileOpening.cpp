#include "files/FileOpening.h"

#include <fcntl.h>
#include <unistd.h>

#include "files/FilePathRules.h"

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

// The real path of an open descriptor, as the kernel names it.
std::optional<std::string> openedRealPath(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, size_t(length));
}

}  // namespace

std::optional<OpenedItem> openInsideRoot(const FileRules& rules, const std::string& path, const std::string& root,
                                         bool showHidden, bool regularOnly) {
    OpenedItem item;
    item.fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!item.fd || ::fstat(item.fd.get(), &item.status) != 0) return std::nullopt;
    if (regularOnly && !S_ISREG(item.status.st_mode)) return std::nullopt;
    auto real = openedRealPath(item.fd.get());
    if (!real || !rules.isInsideRoot(*real, root, showHidden)) return std::nullopt;
    item.realPath = std::move(*real);
    return item;
}

}  // namespace velkora
