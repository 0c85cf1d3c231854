#include "files/FileArchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "files/FileOpening.h"
#include "files/FilePathRules.h"

namespace velkora {
namespace {

struct ReaderFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderFree>;
using ArchiveWriter = std::unique_ptr<archive, WriterFree>;
using ArchiveEntry = std::unique_ptr<archive_entry, EntryFree>;

constexpr size_t kArchiveBuffer = size_t(1) << 20;

bool archivePastDeadline(const ArchiveLimits& limits) { return std::chrono::steady_clock::now() >= limits.deadline; }

std::optional<int64_t> archiveFreeSpace(const ArchiveLimits& limits, const std::string& folder) {
    if (limits.freeSpace) return limits.freeSpace(folder);
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
    return int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
}

// ---- packing ----

class ZipPacker {
public:
    ZipPacker(archive* writer, const std::string& folder, const ArchiveLimits& limits)
        : writer_(writer), folder_(folder), limits_(limits), buffer_(kArchiveBuffer) {}

    // Adds the item `relative` below the folder, with everything below it.
    bool add(const std::string& relative) {
        if (archivePastDeadline(limits_)) return false;
        const std::string path = folder_ + "/" + relative;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return false;
        ArchiveEntry entry(archive_entry_new());
        archive_entry_copy_pathname(entry.get(), relative.c_str());
        archive_entry_set_mode(entry.get(), status.st_mode);
        archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        if (S_ISLNK(status.st_mode)) {
            std::vector<char> target(size_t(status.st_size) + 2);
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
            if (length < 0) return false;
            archive_entry_copy_symlink(entry.get(), std::string(target.data(), size_t(length)).c_str());
            return archive_write_header(writer_, entry.get()) == ARCHIVE_OK;
        }
        if (S_ISDIR(status.st_mode)) {
            if (archive_write_header(writer_, entry.get()) != ARCHIVE_OK) return false;
            return addChildren(relative, path);
        }
        if (!S_ISREG(status.st_mode)) return true;  // pipes, sockets and devices are not packed
        OwnedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!file) return false;
        archive_entry_set_size(entry.get(), status.st_size);
        if (archive_write_header(writer_, entry.get()) != ARCHIVE_OK) return false;
        for (;;) {
            const ssize_t got = ::read(file.get(), buffer_.data(), buffer_.size());
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (archive_write_data(writer_, buffer_.data(), size_t(got)) != got) return false;
        }
    }

private:
    bool addChildren(const std::string& relative, const std::string& path) {
        std::vector<std::string> names;
        if (DIR* folder = ::opendir(path.c_str())) {
            while (const dirent* child = ::readdir(folder)) {
                const std::string_view name = child->d_name;
                if (name == "." || name == "..") continue;
                if (name.starts_with(kUploadTempPrefix)) continue;
                if (name.starts_with('.') && !limits_.showHidden) continue;
                names.emplace_back(name);
            }
            ::closedir(folder);
        } else {
            return false;
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            if (!add(relative + "/" + name)) return false;
        return true;
    }

    archive* writer_;
    const std::string& folder_;
    const ArchiveLimits& limits_;
    std::vector<char> buffer_;
};

// ---- unpacking ----

// A member's name made relative and checked: leading "/" and "./" dropped; none when it is empty or
// climbs with "..".
std::optional<std::string> memberName(const char* raw) {
    if (!raw) return std::nullopt;
    std::string name = raw;
    std::string cleaned;
    for (const auto piece : pathPieces(name)) {
        if (piece == ".") continue;
        if (piece == "..") return std::nullopt;
        if (!cleaned.empty()) cleaned.push_back('/');
        cleaned.append(piece);
    }
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

bool copyMemberData(archive* reader, archive* writer, const std::string& into, const ArchiveLimits& limits) {
    constexpr int64_t kCheckEvery = int64_t(64) << 20;
    int64_t sinceCheck = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return true;
        if (status != ARCHIVE_OK) return false;
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return false;
        sinceCheck += int64_t(size);
        if (sinceCheck >= kCheckEvery) {
            sinceCheck = 0;
            const auto free = archiveFreeSpace(limits, into);
            if (free && *free < limits.reserve) return false;
        }
    }
}

}  // namespace

bool packZip(const std::string& folder, const std::string& archiveName, const std::vector<std::string>& names,
             const ArchiveLimits& limits) {
    const std::string path = folder + "/" + archiveName;
    OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return false;
    bool packed = false;
    {
        ArchiveWriter writer(archive_write_new());
        if (writer && archive_write_set_format_zip(writer.get()) == ARCHIVE_OK &&
            archive_write_open_fd(writer.get(), file.get()) == ARCHIVE_OK) {
            ZipPacker packer(writer.get(), folder, limits);
            packed = std::all_of(names.begin(), names.end(), [&](const std::string& name) { return packer.add(name); });
            packed = archive_write_close(writer.get()) == ARCHIVE_OK && packed;
        }
    }
    if (::close(file.release()) != 0) packed = false;
    if (!packed) ::unlink(path.c_str());
    return packed;
}

bool unpackArchive(const std::string& archivePath, const std::string& into, const ArchiveLimits& limits) {
    ArchiveReader reader(archive_read_new());
    ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer) return false;
    // Zip alone, the one kind the feature names, and no filter around it: a tar, an ISO image or any other
    // kind named ".zip" finds no reader and is refused at the opening, before a member is read.
    if (archive_read_support_format_zip(reader.get()) != ARCHIVE_OK) return false;
    // Members are written by absolute paths below `into` (a real path: no link on its way), made from names
    // checked here; the writer still refuses ".." and any link on the way below it.
    constexpr int kFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
    archive_write_disk_set_options(writer.get(), kFlags);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) return false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
        if (archivePastDeadline(limits)) return false;
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) continue;
        const auto name = memberName(archive_entry_pathname(entry));
        if (!name) return false;
        archive_entry_copy_pathname(entry, (into + "/" + *name).c_str());
        if (hardlink) {
            const auto linked = memberName(hardlink);
            if (!linked) return false;
            archive_entry_copy_hardlink(entry, (into + "/" + *linked).c_str());
        }
        const auto free = archiveFreeSpace(limits, into);
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (free && *free - size < limits.reserve) return false;
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return false;
        if (archive_entry_size(entry) > 0 && !copyMemberData(reader.get(), writer.get(), into, limits)) return false;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

int sanitizeExtracted(const std::string& folder, const std::function<void(const std::string& path)>& mark) {
    namespace fs = std::filesystem;
    std::vector<fs::path> links;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path path = walk->path();
        std::error_code unread;
        const auto status = walk->symlink_status(unread);
        if (!unread && fs::is_symlink(status)) {
            links.push_back(path);
            continue;
        }
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0 && !S_ISLNK(own.st_mode) && (own.st_mode & 07000) != 0)
            ::chmod(path.c_str(), own.st_mode & 0777);
        if (!unread && (fs::is_regular_file(status) || fs::is_directory(status)) && mark) mark(path.string());
    }
    int removed = 0;
    for (const auto& link : links)
        if (::unlink(link.c_str()) == 0) ++removed;
    return removed;
}

}  // namespace velkora
