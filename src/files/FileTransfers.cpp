/*
 * Keeps the open downloads and the running uploads, each known to callers by a number handed out
 * when it begins. A download may be read in any order, and each read first checks that the item is
 * still the one that was opened. An upload grows strictly from its start in a temporary file in
 * the destination folder, is hashed as it is written, and takes its real name only when finished.
 * Starting a transfer first drops those left idle too long. The tables have no lock, so calls must
 * come one at a time.
 */
#include "files/FileTransfers.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>

#include "files/FilePathRules.h"
#include "platform/Quarantine.h"
#include "foundation/ShortDigest.h"
#include "foundation/text/UUIDText.h"

namespace velkora {

namespace {

// Only ENOENT counts as absent: after any other error the name is treated as taken. Links are not
// followed, so a dangling link occupies its name too.
bool existsInFolder(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The same test by path, for freeFileName, which is given no folder descriptor.
bool existsAtPath(const std::string& folder, const std::string& name) {
    struct stat status {};
    const std::string path = folder + "/" + name;
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Goes through unsigned char because tolower is undefined for negative values.
std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// An unknown or missing word means ask, the choice that changes nothing without a further
// decision.
FileConflict fileConflict(std::optional<std::string> text) {
    if (text == "rename") return FileConflict::rename;
    if (text == "replace") return FileConflict::replace;
    if (text == "skip") return FileConflict::skip;
    return FileConflict::ask;
}

// Accepts 16 to 64 hex digits: a whole SHA-256 has 64, and a shorter text is taken as its
// beginning. Anything else gives none.
std::optional<std::string> digestText(std::optional<std::string> text) {
    if (!text || text->size() < 16 || text->size() > 64) return std::nullopt;
    for (char c : *text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return text;
}

// The inode is included so that another file put in the same place is noticed even when its size
// and time are equal.
FileStamp fileStamp(const struct stat& status) {
    return FileStamp{int64_t(status.st_size), status.st_mtim, uint64_t(status.st_ino)};
}

// Finds a numbered name beside the given one: "report.pdf" gives "report 2.pdf", and "report
// 7.pdf" gives "report 8.pdf". The given name itself is not tested, so callers ask only once it is
// taken.
std::string freeFileName(const std::string& folder, const std::string& name) {
    std::string base = name;
    std::string ext;
    const size_t dot = name.find_last_of('.');
    // A leading dot starts no extension: ".profile" becomes ".profile 2". Only the last dot
    // counts, so "a.tar.gz" becomes "a.tar 2.gz".
    if (dot != std::string::npos && dot > 0) {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    int64_t n = 2;
    const size_t space = base.find_last_of(' ');
    if (space != std::string::npos && space + 1 < base.size()) {
        const std::string_view digits = std::string_view(base).substr(space + 1);
        bool allDigits = true;
        for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
        int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Continues an existing number only if it is all digits and can be raised by one. "a -3"
        // or a number too long for 64 bits stays part of the base, so "a -3" becomes "a -3 2".
        if (allDigits && error == std::errc() && end == digits.data() + digits.size() &&
            value != std::numeric_limits<int64_t>::max()) {
            base.resize(space);
            n = value + 1;
        }
    }
    const std::string suffix = ext.empty() ? std::string() : "." + ext;
    for (;; ++n) {
        std::string candidate = base + " " + std::to_string(n) + suffix;
        if (!existsAtPath(folder, candidate)) return candidate;
        // Bounds the search. A name already past the limit gets one try: "photo 20000.jpg" tests
        // "photo 20001.jpg" and then takes a random suffix.
        if (n >= 10'000) break;
    }
    return base + " " + randomUUIDText().substr(0, 8) + suffix;
}

// The descriptor gives the bytes, while the place and the stamp tell whether the item there is
// still the one opened. The size is fixed at opening and bounds each read.
struct FileTransfers::Download {
    PlaceBeneath place;
    OwnedFd file;
    int64_t size = 0;
    FileStamp stamp;
    double used = 0;
};

// The count of written bytes is also the only offset accepted next, and the hasher has seen
// exactly those bytes.
struct FileTransfers::Upload {
    std::string folder;
    OwnedFd folderFd;
    std::string name;
    std::string temp;  // its name in `folder`
    OwnedFd file;
    int64_t size = 0;
    int64_t written = 0;
    Sha256Stream hasher;
    std::optional<std::string> expectedDigest;
    FileConflict conflict = FileConflict::ask;
    std::optional<int64_t> modified;
    double used = 0;
};

FileTransfers::FileTransfers(Hooks hooks) : hooks_(std::move(hooks)) {}

FileTransfers::~FileTransfers() { cancelAll(); }

// Without a hook this is a monotonic clock, so setting the system time neither expires transfers
// nor keeps them.
double FileTransfers::now() const {
    if (hooks_.now) return hooks_.now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs from 1 to 1,000,000,000 and starts again at 1. It never yields 0, which beginUpload returns
// for a skipped file.
int64_t FileTransfers::nextHandle() {
    lastHandle_ = lastHandle_ < 1'000'000'000 ? lastHandle_ + 1 : 1;
    return lastHandle_;
}

// Called as a transfer starts, so idle entries go when the next one needs room. Uploads are erased
// one by one because each must first have its temporary file removed.
void FileTransfers::expireIdle() {
    const double t = now();
    std::erase_if(downloads_, [t](const auto& entry) { return t - entry.second.used > kIdleSeconds; });
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        if (t - it->second.used > kIdleSeconds) {
            discard(it->second);
            it = uploads_.erase(it);
        } else {
            ++it;
        }
    }
}

void FileTransfers::cancelAll() {
    downloads_.clear();
    for (auto& [x, upload] : uploads_) discard(upload);
    uploads_.clear();
}

std::variant<FileTransfers::OpenedDownload, TransferError> FileTransfers::openDownload(OpenedItem item) {
    // Comes before the limit is tested, so that abandoned transfers do not make a new one "busy".
    expireIdle();
    if (downloads_.size() >= size_t(kMaxDownloads)) return TransferError{"busy"};
    if (S_ISDIR(item.status.st_mode)) return TransferError{"notFile"};
    if (!item.fd) return TransferError{"permission"};
    const FileStamp stamp = fileStamp(item.status);
    const int64_t x = nextHandle();
    downloads_[x] = Download{std::move(item.place), std::move(item.fd), stamp.size, stamp, now()};
    return OpenedDownload{x, stamp.size};
}

std::variant<FileTransfers::ReadBytes, TransferError> FileTransfers::read(int64_t x, int64_t offset, int64_t length) {
    const auto found = downloads_.find(x);
    if (found == downloads_.end()) return TransferError{"noTransfer"};
    Download& download = found->second;
    // With a size of 100, offset 99 and length 10 yield one byte, while offset 100 is refused. An
    // empty file therefore has no valid read.
    if (offset < 0 || length < 1 || length > kMaxReadLength || offset >= download.size)
        return TransferError{"badRange"};
    // Asked of the place, not of the open descriptor, which would go on showing the old file after
    // another had replaced it. A mismatch ends the download, so blocks of two versions are never
    // mixed.
    const auto current = download.place.status();
    if (!current || !(fileStamp(*current) == download.stamp)) {
        downloads_.erase(found);
        return TransferError{"changed"};
    }
    ReadBytes result;
    result.bytes.resize(size_t(std::min(length, download.size - offset)));
    const ssize_t got = ::pread(download.file.get(), result.bytes.data(), result.bytes.size(), offset);
    if (got < 0) {
        downloads_.erase(found);
        return TransferError{"readFailed"};
    }
    // Cut to what was really read, so the digest below covers no filler bytes.
    result.bytes.resize(size_t(got));
    download.used = now();
    result.digest = shortDigest(result.bytes);
    return result;
}

void FileTransfers::closeDownload(int64_t x) { downloads_.erase(x); }

// Closes the file and unlinks it through the folder's descriptor, which still reaches it if the
// folder was renamed. The caller removes the table entry.
void FileTransfers::discard(Upload& upload) {
    upload.file = OwnedFd();
    if (upload.folderFd) ::unlinkat(upload.folderFd.get(), upload.temp.c_str(), 0);
}

void FileTransfers::discardUpload(int64_t x) {
    const auto found = uploads_.find(x);
    if (found == uploads_.end()) return;
    discard(found->second);
    uploads_.erase(found);
}

std::optional<std::string> FileTransfers::uploadFolder(int64_t x) const {
    const auto found = uploads_.find(x);
    if (found == uploads_.end()) return std::nullopt;
    return found->second.folder;
}

// All refusals come before the temporary file is created, so a refused upload leaves nothing in
// the folder.
std::variant<FileTransfers::BegunUpload, TransferError> FileTransfers::beginUpload(UploadPlan plan) {
    expireIdle();
    if (uploads_.size() >= size_t(kMaxUploads)) return TransferError{"busy"};
    if (plan.size < 0 || plan.size > kMaxUploadSize) return TransferError{"tooLarge"};
    std::optional<int64_t> free;
    if (hooks_.freeSpace) {
        free = hooks_.freeSpace(plan.folder);
    } else {
        struct statvfs volume {};
        if (::statvfs(plan.folder.c_str(), &volume) == 0) free = int64_t(volume.f_bavail) * int64_t(volume.f_frsize);
    }
    // When the free space could not be found out, the upload is let through, and a full volume
    // shows up in writeChunk instead.
    if (free && *free < plan.size + kSpaceMargin) return TransferError{"noSpace"};

    OwnedFd folder = std::move(plan.folderFd);
    if (!folder) return TransferError{"permission"};
    std::string name = plan.name;
    if (existsInFolder(folder.get(), name)) {
        switch (plan.conflict) {
        case FileConflict::ask: return TransferError{"exists", freeFileName(plan.folder, plan.name)};
        case FileConflict::rename: name = freeFileName(plan.folder, plan.name); break;
        // The existing item stays untouched under its name until finishUpload has the complete
        // file.
        case FileConflict::replace: break;
        case FileConflict::skip: return BegunUpload{0, plan.name};
        }
    }
    Upload upload;
    // Lies in the destination folder itself, so the final step is a rename within one folder and
    // not a copy. O_EXCL below makes sure that no existing item is opened.
    upload.temp = std::string(kUploadTempPrefix) + randomUUIDText() + ".upload";
    upload.file = OwnedFd(::openat(folder.get(), upload.temp.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!upload.file) return TransferError{"permission"};
    // The mode is exact whatever the umask says.
    ::fchmod(upload.file.get(), 0600);
    upload.folder = plan.folder;
    upload.folderFd = std::move(folder);
    upload.name = name;
    upload.size = plan.size;
    upload.hasher = Sha256Stream();
    upload.expectedDigest = plan.expectedDigest;
    upload.conflict = plan.conflict;
    upload.modified = plan.modified;
    upload.used = now();
    const int64_t x = nextHandle();
    uploads_[x] = std::move(upload);
    return BegunUpload{x, name};
}

// Appends one piece and returns the new total. With 1000 of 1500 bytes written, a piece of 500 at
// offset 1000 returns 1500; a piece at 900 ends the upload.
std::variant<int64_t, TransferError> FileTransfers::writeChunk(int64_t x, int64_t offset,
                                                               std::span<const uint8_t> bytes) {
    const auto found = uploads_.find(x);
    if (found == uploads_.end()) return TransferError{"noTransfer"};
    Upload& upload = found->second;
    const int64_t length = int64_t(bytes.size());
    // The offset is compared first: once it equals the written count and the piece is within its
    // limit, the sum cannot overflow.
    if (offset != upload.written || bytes.size() > kMaxUploadPiece || offset + length > upload.size) {
        discardUpload(x);
        return TransferError{"badRange"};
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes or be interrupted by a signal, hence the loop.
        const ssize_t wrote = ::write(upload.file.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // Read before discardUpload, whose system calls may change errno and which also
            // destroys the entry that `upload` refers to.
            const bool full = wrote < 0 && errno == ENOSPC;
            discardUpload(x);
            return TransferError{full ? "noSpace" : "writeFailed"};
        }
        done += size_t(wrote);
    }
    upload.hasher.update(bytes);
    upload.written = offset + length;
    upload.used = now();
    return upload.written;
}

std::variant<std::string, TransferError> FileTransfers::finishUpload(int64_t x, const std::optional<std::string>& digest) {
    const auto found = uploads_.find(x);
    if (found == uploads_.end()) return TransferError{"noTransfer"};
    // Taken out of the table first, so the number is used up whatever follows. From here on each
    // failure must go through `fail`, which removes the temporary file.
    Upload upload = std::move(found->second);
    uploads_.erase(found);
    ::fsync(upload.file.get());
    // Kept open apart from the upload, so the file can still be marked through it after the
    // rename.
    const OwnedFd written = std::move(upload.file);
    auto fail = [&upload](std::string_view code, std::string suggest = {}) {
        discard(upload);
        return TransferError{code, std::move(suggest)};
    };
    if (upload.written != upload.size) return fail("short");
    // A digest sent at the end takes precedence over the one from the beginning; with neither,
    // only the length is checked. The first 16 hex digits of the hash are enough to match, in
    // either letter case.
    if (const auto& wanted = digest ? digest : upload.expectedDigest) {
        const std::string whole = upload.hasher.hexSoFar();
        if (wanted->size() < 16 || !whole.starts_with(lowered(*wanted))) return fail("digest");
    }
    const int folder = upload.folderFd.get();
    // Set after the last write, which would itself change the modification time. UTIME_OMIT leaves
    // the access time alone.
    if (upload.modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*upload.modified), 0}};
        ::utimensat(folder, upload.temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Gives 0 or an errno value, from the hook as from the system call, because the steps below
    // choose their fallback by the error.
    auto renamed = [&](const std::string& from, const std::string& to, unsigned flags) {
        if (hooks_.rename) return hooks_.rename(folder, from, to, flags);
        return ::renameat2(folder, from.c_str(), folder, to.c_str(), flags) == 0 ? 0 : errno;
    };
    // Without a trash hook this reports ENOTSUP, so replacing fails rather than deleting the old
    // item. The path passed along is the item's proper one, even while it bears the temporary
    // name.
    auto trashed = [&](const std::string& item) {
        return hooks_.trash ? hooks_.trash(folder, item, upload.folder + "/" + upload.name).error : ENOTSUP;
    };
    std::string name = upload.name;
    // Looked up again, since the name may have been taken while the bytes arrived. Unless the rule
    // is replace, the file then gets a free name.
    if (existsInFolder(folder, name)) {
        if (upload.conflict != FileConflict::replace) {
            name = freeFileName(upload.folder, upload.name);
        } else {
            // The finished file takes the name and the item there the temporary one, in one step; that
            // item then goes to the trash, or comes back when it cannot.
            const int exchanged = renamed(upload.temp, name, RENAME_EXCHANGE);
            if (exchanged == 0) {
                // After the exchange the temporary name belongs to the old item, so that is the
                // name to trash.
                if (trashed(upload.temp) == 0) {
                    markQuarantined(written.get());
                    return name;
                }
                renamed(upload.temp, name, RENAME_EXCHANGE);
                return fail("writeFailed");
            }
            // A volume that cannot exchange two names: the item goes to the trash first, and the finished
            // file is renamed into its place below.
            if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != EOPNOTSUPP) return fail("writeFailed");
            if (trashed(name) != 0) return fail("writeFailed");
        }
    }
    // Never over an item: one that took the name since the check is left as it is.
    int placed = renamed(upload.temp, name, RENAME_NOREPLACE);
    // A volume whose rename takes no flags: the name is free as checked just now.
    if ((placed == EINVAL || placed == ENOSYS) && !existsInFolder(folder, name)) placed = renamed(upload.temp, name, 0);
    if (placed != 0) {
        // The upload is already gone at this point; the suggested name is for beginning a new one.
        if (placed == EEXIST) return fail("exists", freeFileName(upload.folder, upload.name));
        return fail("writeFailed");
    }
    markQuarantined(written.get());
    return name;
}

}  // namespace velkora
