#include "files/FileItemInfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "files/FileKinds.h"
#include "files/FileOpening.h"

namespace velkora {
namespace {

bool isImmutable(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
}

std::optional<std::string> accountName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return std::string(found->pw_name);
}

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
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return std::nullopt;
    ItemInfo info;
    info.isFolder = S_ISDIR(status.stx_mode);
    auto& record = info.record;
    record["name"] = name;
    const auto type = info.isFolder ? std::nullopt : fileTypeOf(name);
    record["kind"] = info.isFolder ? std::string_view("Folder") : type ? type->description : std::string_view();
    record["writable"] = ::faccessat(fd, "", W_OK, AT_EMPTY_PATH) == 0;
    record["locked"] = isImmutable(fd);
    if (status.stx_mask & STATX_BTIME) record["made"] = int64_t(status.stx_btime.tv_sec);
    record["mod"] = int64_t(status.stx_mtime.tv_sec);
    record["used"] = int64_t(status.stx_atime.tv_sec);
    record["perm"] = octalText(status.stx_mode & 07777);
    if (auto owner = accountName(status.stx_uid)) record["owner"] = *owner;
    if (!info.isFolder) record["size"] = int64_t(status.stx_size);
    return info;
}

FolderTotals measureFolder(const std::string& folder, const std::function<bool()>& pastDeadline) {
    namespace fs = std::filesystem;
    FolderTotals totals;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return totals;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) break;
        ++totals.items;
        std::error_code sizeError;
        if (walk->symlink_status(sizeError).type() == fs::file_type::regular) {
            const auto size = walk->file_size(sizeError);
            if (!sizeError) totals.size += int64_t(size);
        }
        if (totals.items % 512 == 0 && pastDeadline && pastDeadline()) {
            totals.complete = false;
            break;
        }
    }
    return totals;
}

}  // namespace velkora
