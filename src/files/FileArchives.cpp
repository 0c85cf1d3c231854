/*
 * Packs items of a folder into a new zip and unpacks a zip below a folder, streaming both through
 * libarchive. Packing walks each item recursively from an open folder descriptor and deletes the
 * archive again if a step fails. Unpacking reads one member header at a time, checks its name,
 * kind and size, then has a writer make its folders and file step by step from descriptors. Both
 * directions stop with false at the first failure and test the deadline once per item. The limits
 * are shared by reference throughout, so they must outlive the call.
 */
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

// Unique pointers over these deleters free the libarchive handles on every early return; a null
// handle is never passed to them.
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

// Tested between items only, so a large file already being copied runs to its end. The exact
// moment of the deadline counts as past.
bool archivePastDeadline(const ArchiveLimits& limits) { return std::chrono::steady_clock::now() >= limits.deadline; }

// An empty result means the space is unknown, and the callers then go on as if there were enough.
// A function set in the limits replaces the system call.
std::optional<int64_t> archiveFreeSpace(const ArchiveLimits& limits, const std::string& folder) {
    if (limits.freeSpace) return limits.freeSpace(folder);
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
    // Blocks open to unprivileged users times the fragment size they are counted in: 1000 blocks
    // of 4096 bytes give 4,096,000.
    return int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
}

// ---- packing ----

class ZipPacker {
public:
    // The one buffer serves every file of the walk. That works because only the regular-file
    // branch uses it, and that branch never recurses.
    ZipPacker(archive* writer, const ArchiveLimits& limits) : writer_(writer), limits_(limits), buffer_(kArchiveBuffer) {}

    // Adds the item `name` in the folder open at `folder`, named `relative` in the archive, with
    // everything below it.
    bool add(int folder, const std::string& name, const std::string& relative) {
        if (archivePastDeadline(limits_)) return false;
        struct stat status {};
        // Links are looked at themselves, not followed, so a link is packed as a link and cannot
        // pull in what it points to.
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        ArchiveEntry entry(archive_entry_new());
        archive_entry_copy_pathname(entry.get(), relative.c_str());
        archive_entry_set_mode(entry.get(), status.st_mode);
        archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        if (S_ISLNK(status.st_mode)) {
            std::vector<char> target(size_t(status.st_size) + 2);
            const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size() - 1);
            if (length < 0) return false;
            // readlinkat writes no terminator, so the string is cut by the returned length.
            archive_entry_copy_symlink(entry.get(), std::string(target.data(), size_t(length)).c_str());
            return archive_write_header(writer_, entry.get()) == ARCHIVE_OK;
        }
        if (S_ISDIR(status.st_mode)) {
            const OwnedFd inner = openFolderIn(folder, name);
            // The folder's own entry goes in before its children, so an empty folder is kept too.
            if (!inner || archive_write_header(writer_, entry.get()) != ARCHIVE_OK) return false;
            return addChildren(inner.get(), relative);
        }
        if (!S_ISREG(status.st_mode)) return true;  // pipes, sockets and devices are not packed
        // The name may have come to mean something else since it was looked at: a link is refused,
        // a pipe cannot block the opening, and the fstat below confirms a regular file.
        OwnedFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat opened {};
        if (!file || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
        // The size comes from the opened descriptor and must be set before the header is written,
        // because the header precedes the data.
        archive_entry_set_size(entry.get(), opened.st_size);
        if (archive_write_header(writer_, entry.get()) != ARCHIVE_OK) return false;
        for (;;) {
            const ssize_t got = ::read(file.get(), buffer_.data(), buffer_.size());
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // A write that takes fewer bytes than were read counts as a failure of the whole
            // packing.
            if (archive_write_data(writer_, buffer_.data(), size_t(got)) != got) return false;
        }
    }

private:
    bool addChildren(int folder, const std::string& relative) {
        std::vector<std::string> names;
        // The listing gets a descriptor of its own, since closedir closes the one it was given.
        // The caller's stays open for adding the children by name.
        const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!listing) {
            // A failed fdopendir leaves the descriptor with us, so it is closed here.
            if (copy >= 0) ::close(copy);
            return false;
        }
        while (const dirent* child = ::readdir(listing)) {
            const std::string_view name = child->d_name;
            if (name == "." || name == "..") continue;
            // Upload temporaries stay out even when hidden files are shown. Both name filters
            // apply to children only, not to the names the caller asked to pack.
            if (name.starts_with(kUploadTempPrefix)) continue;
            if (name.starts_with('.') && !limits_.showHidden) continue;
            names.emplace_back(name);
        }
        ::closedir(listing);
        // readdir gives no fixed order; sorting makes the archive's order depend on the names
        // alone.
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            if (!add(folder, name, relative + "/" + name)) return false;
        return true;
    }

    archive* writer_;
    const ArchiveLimits& limits_;
    std::vector<char> buffer_;
};

// ---- unpacking ----

// A member's name made relative and checked, as its pieces: leading "/" and "./" dropped; none when it is
// empty or climbs with "..".
std::optional<std::vector<std::string>> memberPieces(const char* raw) {
    if (!raw) return std::nullopt;
    const std::string name = raw;
    std::vector<std::string> pieces;
    for (const auto piece : pathPieces(name)) {
        if (piece == ".") continue;
        // A climbing name is refused, not resolved: "./docs/a.txt" gives docs and a.txt, while
        // "docs/../a.txt" gives none.
        if (piece == "..") return std::nullopt;
        pieces.emplace_back(piece);
    }
    if (pieces.empty()) return std::nullopt;
    return pieces;
}

// Makes the members of one archive below the folder open at `into`, by names in folders it opened itself.
class MemberWriter {
public:
    MemberWriter(int into, const std::string& intoPath, const ArchiveLimits& limits, Unpacked& unpacked)
        : into_(into), intoPath_(intoPath), limits_(limits), unpacked_(unpacked) {}

    // The folder holding the first `count` pieces below the folder, each made when missing; an empty
    // descriptor when one is something other than a folder, a link among them.
    OwnedFd folderOf(const std::vector<std::string>& pieces, size_t count) {
        // Starts from a separate descriptor, so replacing it on the way down never closes the
        // caller's. With a count of 0, as for a file at the top, this is what is returned.
        OwnedFd at(::openat(into_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string path = intoPath_;
        for (size_t i = 0; at && i < count; ++i) {
            path += "/" + pieces[i];
            const bool made = ::mkdirat(at.get(), pieces[i].c_str(), 0777) == 0;
            // A folder that already exists is fine. If the name belongs to something else, the
            // opening below decides.
            if (!made && errno != EEXIST) return OwnedFd();
            at = openFolderIn(at.get(), pieces[i]);
            // Only what this call made is marked; folders that were there before are not reported.
            if (at && made && unpacked_.mark) unpacked_.mark(at.get(), path);
        }
        return at;
    }

    bool folder(const std::vector<std::string>& pieces) { return bool(folderOf(pieces, pieces.size())); }

    // Needs at least one piece, which memberPieces guarantees; for docs/a.txt the parent is made
    // from the first piece alone.
    bool file(archive* reader, archive_entry* entry, const std::vector<std::string>& pieces) {
        const OwnedFd parent = folderOf(pieces, pieces.size() - 1);
        if (!parent) return false;
        const char* name = pieces.back().c_str();
        // Keeps the plain permission bits only, dropping set-user-ID, set-group-ID and sticky bits
        // from the archive.
        const mode_t mode = archive_entry_perm(entry) & 0777;
        constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        OwnedFd file(::openat(parent.get(), name, kCreate, mode));
        // A later member of the same name takes the place of a file an earlier one made; a folder stays.
        if (!file && errno == EEXIST && ::unlinkat(parent.get(), name, 0) == 0)
            file = OwnedFd(::openat(parent.get(), name, kCreate, mode));
        if (!file) return false;
        // Marked before any data is written, so a file whose copying fails halfway has already
        // been reported.
        if (unpacked_.mark) unpacked_.mark(file.get(), memberPath(pieces));
        if (archive_entry_size(entry) > 0 && !copyData(reader, file.get())) return false;
        // Set after the data, since writing would move the time again. The access time is left
        // alone, and a failure here does not fail the member.
        if (archive_entry_mtime_is_set(entry)) {
            const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            ::futimens(file.get(), times);
        }
        // Released first so the owner does not close it a second time; closed by hand so that a
        // late write error is seen.
        return ::close(file.release()) == 0;
    }

private:
    std::string memberPath(const std::vector<std::string>& pieces) const {
        std::string path = intoPath_;
        for (const auto& piece : pieces) path += "/" + piece;
        return path;
    }

    bool copyData(archive* reader, int file) {
        constexpr int64_t kCheckEvery = int64_t(64) << 20;
        int64_t sinceCheck = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) return true;
            if (status != ARCHIVE_OK) return false;
            for (size_t done = 0; done < size;) {
                // Each block carries its offset in the file, so it is written there and not at a
                // running position. A short write continues from where it stopped.
                const ssize_t put = ::pwrite(file, static_cast<const char*>(block) + done, size - done, offset + off_t(done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                done += size_t(put);
            }
            sinceCheck += int64_t(size);
            // The size in the header may be absent or too small, so the free space is looked at
            // again after every 64 MiB written.
            if (sinceCheck >= kCheckEvery) {
                sinceCheck = 0;
                const auto free = archiveFreeSpace(limits_, intoPath_);
                if (free && *free < limits_.reserve) return false;
            }
        }
    }

    int into_;
    const std::string& intoPath_;
    const ArchiveLimits& limits_;
    Unpacked& unpacked_;
};

}  // namespace

bool packZip(int folder, const std::string& archiveName, const std::vector<std::string>& names, const ArchiveLimits& limits) {
    // An existing file of that name makes the creation fail, and the return comes before the
    // cleanup, so that file is neither overwritten nor deleted.
    OwnedFd file(::openat(folder, archiveName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return false;
    bool packed = false;
    {
        ArchiveWriter writer(archive_write_new());
        if (writer && archive_write_set_format_zip(writer.get()) == ARCHIVE_OK &&
            archive_write_open_fd(writer.get(), file.get()) == ARCHIVE_OK) {
            ZipPacker packer(writer.get(), limits);
            packed = std::all_of(names.begin(), names.end(),
                                 [&](const std::string& name) { return packer.add(folder, name, name); });
            // The close comes first in the expression so that it runs even after a failed item; it
            // writes the zip's directory, and its failure spoils the archive.
            packed = archive_write_close(writer.get()) == ARCHIVE_OK && packed;
        }
    }
    // Reached after the writer is gone, since the writer still uses this descriptor while closing.
    if (::close(file.release()) != 0) packed = false;
    if (!packed) ::unlinkat(folder, archiveName.c_str(), 0);
    return packed;
}

bool packZip(const std::string& folder, const std::string& archiveName, const std::vector<std::string>& names,
             const ArchiveLimits& limits) {
    const OwnedFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened && packZip(opened.get(), archiveName, names, limits);
}

// A false return removes nothing: members made before the failure stay, and the marks told the
// caller of them.
bool unpackArchive(int archiveFd, int into, const std::string& intoPath, const ArchiveLimits& limits, Unpacked& unpacked) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return false;
    // Zip alone, the one kind the feature names, and no filter around it: a tar, an ISO image or any other
    // kind named ".zip" finds no reader and is refused at the opening, before a member is read.
    if (archive_read_support_format_zip(reader.get()) != ARCHIVE_OK) return false;
    if (archive_read_open_fd(reader.get(), archiveFd, 1 << 16) != ARCHIVE_OK) return false;
    MemberWriter writer(into, intoPath, limits, unpacked);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return true;
        // A warning still yields a usable header, so the member is taken; anything worse ends the
        // unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
        if (archivePastDeadline(limits)) return false;
        const auto pieces = memberPieces(archive_entry_pathname(entry));
        if (!pieces) return false;
        const auto type = archive_entry_filetype(entry);
        // Links are counted and not made, so no later member can be led outside the folder through
        // one from the same archive.
        if (archive_entry_hardlink(entry) || type == AE_IFLNK) {
            ++unpacked.leftOutLinks;
            continue;
        }
        if (type == AE_IFDIR) {
            if (!writer.folder(*pieces)) return false;
            continue;
        }
        if (type != AE_IFREG) continue;  // devices, pipes and sockets are left out
        const auto free = archiveFreeSpace(limits, intoPath);
        // An undeclared size counts as 0 here; the repeated check during copying covers what then
        // arrives.
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        // The reserve must remain after the member: with 500 MB free, a 450 MB member and a
        // reserve of 100 MB, 50 MB would be left and it is refused.
        if (free && *free - size < limits.reserve) return false;
        if (!writer.file(reader.get(), entry, *pieces)) return false;
    }
}

// Opens both ends by path and gives back success alone; the count of links left out is dropped
// with the local result.
bool unpackArchive(const std::string& archivePath, const std::string& into, const ArchiveLimits& limits) {
    const OwnedFd archiveFd(::open(archivePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    const OwnedFd folder(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Unpacked unpacked;
    return archiveFd && folder && unpackArchive(archiveFd.get(), folder.get(), into, limits, unpacked);
}

}  // namespace velkora
