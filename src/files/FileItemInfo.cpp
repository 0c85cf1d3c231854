/*
 * Describes one open item as a JSON record and adds up the contents of a folder. The record is
 * read from the descriptor itself, apart from the kind, which comes from the shown name. Folder
 * totals are a separate, possibly long walk that keeps a stack of open folders and can be stopped
 * by its caller.
 */
#include "files/FileItemInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "files/FileKinds.h"
#include "files/FileOpening.h"

namespace velkora {
namespace {

// A file system without these flags makes the ioctl fail, which reads as not locked.
bool isImmutable(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
}

// `found` points into `buffer`, so the name is copied out before returning. An ID without an
// account yields success with a null `found`.
std::optional<std::string> accountName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return std::string(found->pw_name);
}

// Takes three bits at a time from the low end and puts each digit in front: 420 gives 4, then 4,
// then 6, so "644". The do-while makes zero "0" rather than an empty text.
std::string octalText(unsigned value) {
    std::string text;
    do {
        text.insert(text.begin(), char('0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    return text;
}

}  // namespace

std::optional<ItemInfo> readItemInfo(int fd, const std::string& name) {
    struct statx status {};
    // The empty path with AT_EMPTY_PATH asks about `fd` itself, so renaming the item meanwhile
    // does not matter.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return std::nullopt;
    ItemInfo info;
    info.isFolder = S_ISDIR(status.stx_mode);
    auto& record = info.record;
    // The record is an ordered_json, so the keys are written out in the order of these
    // assignments.
    record["name"] = name;
    const auto type = info.isFolder ? std::nullopt : fileTypeOf(name);
    record["kind"] = info.isFolder ? std::string_view("Folder") : type ? type->description : std::string_view();
    record["writable"] = ::faccessat(fd, "", W_OK, AT_EMPTY_PATH) == 0;
    record["locked"] = isImmutable(fd);
    // Not every file system records a creation time; the key is then absent rather than 0.
    if (status.stx_mask & STATX_BTIME) record["made"] = int64_t(status.stx_btime.tv_sec);
    record["mod"] = int64_t(status.stx_mtime.tv_sec);
    record["used"] = int64_t(status.stx_atime.tv_sec);
    record["perm"] = octalText(status.stx_mode & 07777);
    if (auto owner = accountName(status.stx_uid)) record["owner"] = *owner;
    if (!info.isFolder) record["size"] = int64_t(status.stx_size);
    return info;
}

FolderTotals measureFolder(int folderFd, const std::function<bool()>& pastDeadline) {
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    using DirHandle = std::unique_ptr<DIR, DirCloser>;
    // fdopendir takes over the descriptor only on success, so a failure has to close it here.
    auto opened = [](int at, const char* name) {
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir && fd >= 0) ::close(fd);
        return DirHandle(dir);
    };
    FolderTotals totals;
    // Each folder is opened by its own name in the folder that holds it, never through a link: the count
    // stays below the folder whatever is swapped in meanwhile.
    std::vector<DirHandle> open;
    if (auto top = opened(folderFd, ".")) open.push_back(std::move(top));
    // Depth first: the top of the stack is read until it yields a subfolder, which goes on top.
    // When that is used up, reading its parent resumes where it paused. One descriptor stays open
    // per level.
    while (!open.empty()) {
        DIR* dir = open.back().get();
        const dirent* item = ::readdir(dir);
        if (!item) {
            open.pop_back();
            continue;
        }
        if (item->d_name[0] == '.' && (item->d_name[1] == 0 || (item->d_name[1] == '.' && item->d_name[2] == 0))) continue;
        // Counted before the lookup, so an item that cannot be examined still counts, without a
        // size.
        ++totals.items;
        struct stat status {};
        if (::fstatat(dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(status.st_mode)) totals.size += int64_t(status.st_size);
            if (S_ISDIR(status.st_mode))
                if (auto inner = opened(dirfd(dir), item->d_name)) open.push_back(std::move(inner));
        }
        // Asked at items 512, 1024 and so on; an empty `pastDeadline` lets the count run to its
        // end.
        if (totals.items % 512 == 0 && pastDeadline && pastDeadline()) {
            totals.complete = false;
            break;
        }
    }
    return totals;
}

}  // namespace velkora
