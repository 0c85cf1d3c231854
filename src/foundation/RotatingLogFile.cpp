/*
 * Appends entries to the current log and moves it aside when the next entry would pass the cap.
 * Public operations go through `withFileLock`, which takes the in-process mutex and then the lock
 * shared between processes. Inside it, `write` reopens the file if its path now names another one,
 * seeks to the end, rotates if needed and writes. `write`, `rotate` and use of `handle_` rely on
 * that lock being held. Failures go to the error reporter, not to the caller.
 */
#include "foundation/RotatingLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Paths.h"

namespace velkora {

namespace {

void reportToStandardError(const std::string& text) {
    std::string line = "Velkora log: " + text + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Gives up silently, as there is nowhere left to report to.
        if (n <= 0) return;
        done += size_t(n);
    }
}

// True when the open descriptor still refers to the file now at `path` (same device and inode).
bool sameFile(int fd, const std::filesystem::path& path) {
    struct stat open{}, named{};
    // `lstat` looks at the name itself, so a symbolic link put at the path does not match and
    // makes the caller reopen. A missing file counts as different too.
    if (fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Status writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            return failure(paths::errnoText(err), err);
        }
        done += size_t(n);
    }
    return {};
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path directory, ErrorReporter reportError)
    : directory_(std::move(directory)),
      fileURL_(directory_ / "ferrowinkle.log"),
      rotatedURL_(directory_ / "ferrowinkle-previous.log"),
      lockURL_(directory_ / ".ferrowinkle.lock"),
      reportError_(reportError ? std::move(reportError) : ErrorReporter(reportToStandardError)) {}

RotatingLogFile::~RotatingLogFile() {
    closeHandle();
    if (lockHandle_ >= 0) close(lockHandle_);
}

void RotatingLogFile::append(std::string_view entry) { appendAll({std::string(entry)}); }

void RotatingLogFile::appendAll(const std::vector<std::string>& entries) {
    std::vector<std::string_view> cut;
    cut.reserve(entries.size());
    for (std::string_view entry : entries) {
        if (entry.size() > kMaxBytes) {
            // Keeps the tail. After this cut an entry always fits into an empty file, so one
            // rotation is enough to make room for it.
            entry = entry.substr(entry.size() - kMaxBytes);
            reportError_("entry exceeded the log cap; only its newest " + std::to_string(kMaxBytes) +
                         " bytes were kept");
        }
        cut.push_back(entry);
    }
    withFileLock([&] {
        for (std::string_view entry : cut) {
            if (auto written = write(entry); !written.ok()) {
                // Dropping the handle makes the next entry start from a fresh open. The remaining
                // entries are still tried.
                closeHandle();
                // The reporter is called with `mutex_` held, so it must not log through this same
                // object: the mutex is not recursive.
                reportError_("could not append to " + fileURL_.string() + ": " + written.error().message);
            }
        }
    });
}

std::vector<std::filesystem::path> RotatingLogFile::prepareReveal() {
    std::vector<std::filesystem::path> files;
    withFileLock([&] {
        // Opened for its side effect of creating the file. If this or the lock fails, the returned
        // list is empty.
        if (auto opened = openHandle(handle_, fileURL_, O_WRONLY); !opened.ok()) {
            reportError_("could not prepare logs for the file manager: " + opened.error().message);
            return;
        }
        struct stat st{};
        for (const auto& path : {fileURL_, rotatedURL_}) {
            if (lstat(path.c_str(), &st) == 0) files.push_back(path);
        }
    });
    return files;
}

bool RotatingLogFile::withFileLock(const std::function<void()>& body) {
    // `flock` belongs to the open file description, which all threads here share through
    // `lockHandle_`, so it cannot keep them apart; the mutex does that.
    std::lock_guard guard(mutex_);
    if (auto opened = openHandle(lockHandle_, lockURL_, O_RDWR); !opened.ok()) {
        reportError_("could not open the log lock: " + opened.error().message);
        return false;
    }
    int rc;
    do rc = flock(lockHandle_, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        reportError_("could not lock the log: " + paths::errnoText(errno));
        return false;
    }
    body();
    if (flock(lockHandle_, LOCK_UN) != 0) reportError_("could not unlock the log: " + paths::errnoText(errno));
    return true;
}

// Opens (creating when needed) the file at `path` unless `handle` still refers to it. The folder is
// created first; files are 0600 and never reached through a link.
Status RotatingLogFile::openHandle(int& handle, const std::filesystem::path& path, int mode) {
    if (auto made = paths::ensurePrivateDirectory(directory_); !made.ok()) return made;
    if (handle >= 0 && sameFile(handle, path)) return {};
    if (handle >= 0) close(handle);
    // Reset before the open, so that a failure does not leave a closed descriptor number behind
    // that could later name another file.
    handle = -1;
    int fd = open(path.c_str(), mode | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        return failure(paths::errnoText(err), err);
    }
    handle = fd;
    return {};
}

void RotatingLogFile::closeHandle() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
}

Status RotatingLogFile::write(std::string_view entry) {
    if (auto opened = openHandle(handle_, fileURL_, O_WRONLY); !opened.ok()) return opened;
    // Another process may have appended since the last write, and the file is not opened with
    // O_APPEND, so the end is sought anew each time. The offset found is also the size tested
    // below.
    off_t size = lseek(handle_, 0, SEEK_END);
    if (size < 0) return failure(paths::errnoText(errno), errno);
    // Reaching the cap exactly is allowed: at 8,388,600 bytes an 8-byte entry still fits, while a
    // 10-byte one rotates first.
    if (uint64_t(size) + entry.size() > kMaxBytes) {
        if (auto rotated = rotate(); !rotated.ok()) return rotated;
        if (auto opened = openHandle(handle_, fileURL_, O_WRONLY); !opened.ok()) return opened;
        if (lseek(handle_, 0, SEEK_END) < 0) return failure(paths::errnoText(errno), errno);
    }
    return writeAll(handle_, entry);
}

Status RotatingLogFile::rotate() {
    // The descriptor would follow the renamed file, so it is closed and the path opened again to
    // get the new one.
    closeHandle();
    // rename() replaces an existing previous log in one step.
    if (::rename(fileURL_.c_str(), rotatedURL_.c_str()) == 0) return openHandle(handle_, fileURL_, O_WRONLY);
    // When the rename fails, the current log is emptied in place: its old entries are lost, but
    // the size stays within the cap and logging goes on.
    reportError_("could not rotate " + fileURL_.string() + ": " + paths::errnoText(errno));
    if (auto opened = openHandle(handle_, fileURL_, O_WRONLY); !opened.ok()) return opened;
    if (ftruncate(handle_, 0) != 0) return failure(paths::errnoText(errno), errno);
    return openHandle(handle_, fileURL_, O_WRONLY);
}

}  // namespace velkora
