#include "files/HomeTrash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "files/FilePathRules.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Moves the item `name` in the folder open at `folder` (AT_FDCWD: `name` is a path), whose path is
// `path`, into the trash folder `trash` (with its "files" and "info" below), under a free name.
TrashOutcome moveIntoTrashFolder(int folder, const std::string& name, const std::string& path, const fs::path& trash) {
    std::error_code error;
    fs::create_directories(trash / "files", error);
    fs::create_directories(trash / "info", error);
    const std::string base = fs::path(path).filename().string();
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + percentEncodedPath(path) + "\nDeletionDate=" + date + "\n";
    for (int n = 1; n < 10'000; ++n) {
        const std::string kept = n == 1 ? base : base + "." + std::to_string(n);
        // The record is made first and exclusively: it reserves the name in the trash.
        const std::string info = (trash / "info" / (kept + ".trashinfo")).string();
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {errno, {}};
        }
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
        ::close(fd);
        const std::string keptPath = (trash / "files" / kept).string();
        if (written && ::renameat2(folder, name.c_str(), AT_FDCWD, keptPath.c_str(), RENAME_NOREPLACE) == 0)
            return {0, keptPath};
        const int failure = written ? errno : EIO;
        ::unlink(info.c_str());
        if (failure != EEXIST) return {failure, {}};
    }
    return {EEXIST, {}};
}

// The top folder of the volume holding `path`: the last folder upwards still on its device.
fs::path volumeTop(const fs::path& path, dev_t device) {
    fs::path top = path.parent_path();
    while (top.has_parent_path() && top != top.root_path()) {
        struct stat status {};
        if (::stat(top.parent_path().c_str(), &status) != 0 || status.st_dev != device) break;
        top = top.parent_path();
    }
    return top;
}

}  // namespace

bool moveToHomeTrash(const std::string& path, const std::string& dataHome) {
    return moveIntoTrashFolder(AT_FDCWD, path, path, fs::path(dataHome) / "Trash").error == 0;
}

TrashOutcome moveToTrash(int folder, const std::string& name, const std::string& path, const std::string& dataHome) {
    struct stat item {};
    if (::fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return {errno, {}};
    const fs::path homeTrash = fs::path(dataHome) / "Trash";
    std::error_code ignored;
    fs::create_directories(homeTrash, ignored);
    struct stat home {};
    if (::stat(homeTrash.c_str(), &home) == 0 && home.st_dev == item.st_dev)
        return moveIntoTrashFolder(folder, name, path, homeTrash);
    const fs::path top = volumeTop(path, item.st_dev);
    const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
    if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return {errno, {}};
    struct stat own {};
    // Someone else's folder, or a link planted under that name, is no trash of ours.
    if (::lstat(trash.c_str(), &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != ::getuid()) return {EACCES, {}};
    return moveIntoTrashFolder(folder, name, path, trash);
}

int restoreFromTrash(const std::string& trashedPath, const std::string& original) {
    if (::renameat2(AT_FDCWD, trashedPath.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE) != 0) return errno;
    const fs::path kept(trashedPath);
    const fs::path info = kept.parent_path().parent_path() / "info" / (kept.filename().string() + ".trashinfo");
    ::unlink(info.c_str());
    return 0;
}

}  // namespace velkora
