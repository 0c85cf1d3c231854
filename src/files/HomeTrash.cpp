#include "files/HomeTrash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>

#include "files/FileCopying.h"
#include "files/FileOpening.h"
#include "files/FilePathRules.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// The folder `name` in the folder open at `folder`, made (0700) when missing: a real folder of this user,
// never a link; none otherwise.
OwnedFd ownFolderIn(int folder, const char* name) {
    if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) return OwnedFd();
    OwnedFd own = openFolderIn(folder, name);
    struct stat status {};
    if (!own || ::fstat(own.get(), &status) != 0 || status.st_uid != ::getuid()) {
        errno = EACCES;
        return OwnedFd();
    }
    return own;
}

// Moves the item `name` in the folder open at `folder`, whose path is
// `path`, into the trash folder open at `trash` (its path `trashPath`), with its "files" and "info"
// below, under a free name.
TrashOutcome moveIntoTrashFolder(int folder, const std::string& name, const std::string& path, int trash,
                                 const std::string& trashPath) {
    const OwnedFd files = ownFolderIn(trash, "files"), info = ownFolderIn(trash, "info");
    if (!files || !info) return {errno, {}};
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
        const std::string infoName = kept + ".trashinfo";
        const int fd = ::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {errno, {}};
        }
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
        ::close(fd);
        const int failure = written ? renameWithoutReplacing(folder, name, files.get(), kept) : EIO;
        if (failure == 0) return {0, trashPath + "/files/" + kept};
        ::unlinkat(info.get(), infoName.c_str(), 0);
        if (failure != EEXIST) return {failure, {}};
    }
    return {EEXIST, {}};
}

// The top folder of the volume `device` holding the folder open at `folder`: the last folder upwards,
// by "..", still on that device.
OwnedFd volumeTop(int folder, dev_t device) {
    OwnedFd top(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; top && depth < 4096; ++depth) {
        OwnedFd up(::openat(top.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat here {}, above {};
        if (!up || ::fstat(top.get(), &here) != 0 || ::fstat(up.get(), &above) != 0 || above.st_dev != device ||
            (above.st_ino == here.st_ino && above.st_dev == here.st_dev))
            break;
        top = std::move(up);
    }
    return top;
}

// "$topdir/.Trash/UID" below the top folder open at `top`, made when missing, when "$topdir/.Trash" is a
// real folder (not a link) with the sticky bit; none otherwise.
OwnedFd sharedTopTrash(int top) {
    const OwnedFd shared = openFolderIn(top, ".Trash");
    struct stat status {};
    if (!shared || ::fstat(shared.get(), &status) != 0 || (status.st_mode & S_ISVTX) == 0) return OwnedFd();
    return ownFolderIn(shared.get(), std::to_string(::getuid()).c_str());
}

}  // namespace

TrashOutcome moveToTrash(int folder, const std::string& name, const std::string& path, const std::string& dataHome) {
    struct stat item {};
    if (::fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return {errno, {}};
    const fs::path homeTrash = fs::path(dataHome) / "Trash";
    std::error_code ignored;
    fs::create_directories(homeTrash, ignored);
    const OwnedFd home(::open(homeTrash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat homeStatus {};
    if (home && ::fstat(home.get(), &homeStatus) == 0 && homeStatus.st_dev == item.st_dev)
        return moveIntoTrashFolder(folder, name, path, home.get(), homeTrash.string());
    const OwnedFd top = volumeTop(folder, item.st_dev);
    const auto topPath = top ? realPathOf(top.get()) : std::nullopt;
    if (!topPath) return {errno ? errno : ENOENT, {}};
    const std::string uid = std::to_string(::getuid());
    const std::string above = *topPath == "/" ? std::string() : *topPath;
    if (const OwnedFd shared = sharedTopTrash(top.get()))
        return moveIntoTrashFolder(folder, name, path, shared.get(), above + "/.Trash/" + uid);
    // Someone else's folder, or a link planted under that name, is no trash of ours.
    const std::string own = ".Trash-" + uid;
    const OwnedFd trash = ownFolderIn(top.get(), own.c_str());
    if (!trash) return {EACCES, {}};
    return moveIntoTrashFolder(folder, name, path, trash.get(), above + "/" + own);
}

int restoreFromTrash(const std::string& trashedPath, int folder, const std::string& name) {
    if (const int error = renameWithoutReplacing(AT_FDCWD, trashedPath, folder, name)) return error;
    const fs::path kept(trashedPath);
    const fs::path info = kept.parent_path().parent_path() / "info" / (kept.filename().string() + ".trashinfo");
    ::unlink(info.c_str());
    return 0;
}

}  // namespace velkora
