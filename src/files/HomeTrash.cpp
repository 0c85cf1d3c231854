#include "files/HomeTrash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>

namespace velkora {
namespace {

// `path` with every byte outside the unreserved set and "/" written as %XX, as the trash record wants.
std::string trashEscapedPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace

bool moveToHomeTrash(const std::string& path, const std::string& dataHome) {
    const std::filesystem::path trash = std::filesystem::path(dataHome) / "Trash";
    std::error_code error;
    std::filesystem::create_directories(trash / "files", error);
    std::filesystem::create_directories(trash / "info", error);
    const std::string base = std::filesystem::path(path).filename().string();
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record = "[Trash Info]\nPath=" + trashEscapedPath(path) + "\nDeletionDate=" + date + "\n";
    for (int n = 1; n < 10'000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        // The record is made first and exclusively: it reserves the name in the trash.
        const std::string info = (trash / "info" / (name + ".trashinfo")).string();
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
        ::close(fd);
        const std::string kept = (trash / "files" / name).string();
        if (written && ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return true;
        ::unlink(info.c_str());
        if (!written || errno != EEXIST) return false;
    }
    return false;
}

}  // namespace velkora
