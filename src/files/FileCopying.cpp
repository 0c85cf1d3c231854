#include "files/FileCopying.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "files/FileOpening.h"

namespace velkora {
namespace {

int copyFileBytes(int from, int to) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (copied == 0) return 0;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        break;
    }
    // The kernel cannot copy between these two: plain reads and writes from where it stopped.
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

int copyTree(const std::string& source, const std::string& target, bool top, bool* made = nullptr);

int copyFolderContents(const std::string& source, const std::string& target) {
    DIR* folder = ::opendir(source.c_str());
    if (!folder) return errno;
    int result = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        result = copyTree(source + "/" + name, target + "/" + name, false);
        if (result != 0) break;
    }
    ::closedir(folder);
    return result;
}

// `made` learns whether `target` was created, so a failure removes only what this copy made.
int copyTree(const std::string& source, const std::string& target, bool top, bool* made) {
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0) return errno;
    const mode_t permissions = status.st_mode & 0777;
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> link(size_t(status.st_size) + 2);
        const ssize_t length = ::readlink(source.c_str(), link.data(), link.size() - 1);
        if (length < 0) return errno;
        if (::symlink(std::string(link.data(), size_t(length)).c_str(), target.c_str()) != 0) return errno;
        if (made) *made = true;
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {
        if (::mkdir(target.c_str(), 0700) != 0) return errno;
        if (made) *made = true;
        if (const int failed = copyFolderContents(source, target)) return failed;
        ::chmod(target.c_str(), permissions);
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }
    if (!S_ISREG(status.st_mode)) return top ? ENOTSUP : 0;
    OwnedFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!from) return errno;
    OwnedFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return errno;
    if (made) *made = true;
    if (const int failed = copyFileBytes(from.get(), to.get())) return failed;
    ::fchmod(to.get(), permissions);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(to.get(), times);
    return ::close(to.release()) == 0 ? 0 : errno;
}

}  // namespace

int copyItem(const std::string& source, const std::string& target) {
    bool made = false;
    const int result = copyTree(source, target, true, &made);
    if (result != 0 && made) {
        std::error_code ignored;
        std::filesystem::remove_all(target, ignored);
    }
    return result;
}

int moveItem(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EXDEV) return errno;
    if (const int failed = copyItem(source, target)) return failed;
    std::error_code error;
    std::filesystem::remove_all(source, error);
    return error ? error.value() : 0;
}

}  // namespace velkora
