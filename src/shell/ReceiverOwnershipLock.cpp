/*
 * Takes and releases an flock on one file, and words the failures for the log and the user.
 * Acquiring walks from the root through the listed folders, opening each one relative to its
 * parent's descriptor, creating it if missing and checking its type, owner and mode; then the file
 * is opened, checked and locked. The descriptor doubles as the state: it stays open while the lock
 * is held and is -1 otherwise. A failed step comes back as a problem naming the path it stopped
 * at, while a lock held by someone else is a separate outcome.
 */
#include "shell/ReceiverOwnershipLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace velkora {

namespace {

using Reason = ReceiverLockProblem::Reason;

std::string homeFolder() {
    // An empty folder name counts as missing in both sources.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0]) return pw->pw_dir;
    const char* home = getenv("HOME");
    return home && home[0] ? home : "/";
}

// How an open or create failure reads: the same mapping at every step.
ReceiverLockProblem mapped(const std::string& path, int err) {
    switch (err) {
        case EPERM:
        case EACCES:
        case EROFS: return {path, Reason::permissionDenied, 0};
        case ENOTDIR: return {path, Reason::notADirectory, 0};
        case ELOOP: return {path, Reason::symbolicLink, 0};
        // Errors without a reason of their own keep their number, so a full disk (ENOSPC) still
        // reads as such in the text.
        default: return ReceiverLockProblem::systemError(path, err);
    }
}

// Expects `st` from fstat on an open descriptor, so that the folder checked is the very one the
// next step works in, even if the path is renamed meanwhile.
std::optional<ReceiverLockProblem> checkOwnedDirectory(const std::string& path, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return ReceiverLockProblem{path, Reason::notADirectory, 0};
    if (st.st_uid != getuid()) return ReceiverLockProblem{path, Reason::ownedByAnotherUser, 0};
    // 022 covers the write bits of group and others: 0775 leaves 020 and is refused, 0755 leaves 0
    // and passes.
    if (st.st_mode & 022) return ReceiverLockProblem{path, Reason::writableByOthers, 0};
    return std::nullopt;
}

// Owns one descriptor and closes it at the end of its scope, so the many early returns in
// openOwnedLockFile leak nothing. It can't be copied, since two owners would close the same number
// twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    // Hands the descriptor over without closing it; the new owner must close it.
    int take() {
        int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

std::string ReceiverLockProblem::caseName() const {
    switch (reason) {
        case Reason::system: return "system(" + std::to_string(code) + ")";
        case Reason::symbolicLink: return "symbolicLink";
        case Reason::notADirectory: return "notADirectory";
        case Reason::notARegularFile: return "notARegularFile";
        case Reason::ownedByAnotherUser: return "ownedByAnotherUser";
        case Reason::writableByOthers: return "writableByOthers";
        case Reason::hardLinked: return "hardLinked";
        case Reason::permissionDenied: return "permissionDenied";
    }
    return "";
}

std::string ReceiverLockProblem::reasonText() const {
    switch (reason) {
        case Reason::system: {
            char buffer[256];
            // This strerror_r returns a pointer to the text, which need not lie in `buffer`, so
            // the return value is what counts. It is copied into the string before `buffer` goes
            // away.
            return strerror_r(code, buffer, sizeof buffer);
        }
        case Reason::symbolicLink: return "is a symbolic link";
        case Reason::notADirectory: return "is not a folder";
        case Reason::notARegularFile: return "is not a regular file";
        case Reason::ownedByAnotherUser: return "belongs to another user";
        case Reason::writableByOthers: return "can be changed by other users";
        case Reason::hardLinked: return "has more than one name (a hard link)";
        case Reason::permissionDenied: return "can't be opened (permission denied)";
    }
    return "";
}

ReceiverOwnershipLock::ReceiverOwnershipLock() : fileName_("receiver.lock") {
    const std::filesystem::path dataHome = paths::dataHome();
    const std::string home = homeFolder();
    // With the default data folder the walk starts at the home folder, so ".local" and "share" are
    // created and checked too. Any other data folder becomes the root itself and must already
    // exist, because the root is never created.
    if (dataHome != std::filesystem::path(home) / ".local/share") {
        root_ = dataHome.string();
        directories_ = {"Velkora"};
    } else {
        root_ = home;
        directories_ = {".local", "share", "Velkora"};
    }
}

ReceiverOwnershipLock::ReceiverOwnershipLock(std::string root, std::vector<std::string> directories, std::string fileName)
    : root_(std::move(root)), directories_(std::move(directories)), fileName_(std::move(fileName)) {}

ReceiverOwnershipLock::~ReceiverOwnershipLock() { release(); }

std::string ReceiverOwnershipLock::lockFilePath() const {
    std::string path = root_;
    for (const auto& d : directories_) path += "/" + d;
    return path + "/" + fileName_;
}

// On success the descriptor is open but not yet locked, and the caller has to close it.
std::variant<int, ReceiverLockProblem> ReceiverOwnershipLock::openOwnedLockFile() const {
    std::string path = root_;
    // The root may itself be reached through a symbolic link, as O_NOFOLLOW is not set here; the
    // folders below it may not.
    Fd current(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.fd < 0) return mapped(path, errno);
    struct stat st{};
    if (fstat(current.fd, &st) != 0) return ReceiverLockProblem::systemError(path, errno);
    if (auto problem = checkOwnedDirectory(path, st)) return *problem;

    for (const auto& name : directories_) {
        path += "/" + name;
        // EEXIST is the usual case on later runs. It says nothing about what has that name, which
        // the open and the checks below decide.
        if (mkdirat(current.fd, name.c_str(), 0700) != 0 && errno != EEXIST) return mapped(path, errno);
        Fd next(openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            // A symbolic link opened with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, which
            // would read as "not a folder", so the entry itself is looked at to name the link. The
            // error is saved first because fstatat may overwrite errno.
            int err = errno;
            struct stat entry{};
            if (fstatat(current.fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
                return ReceiverLockProblem{path, Reason::symbolicLink, 0};
            return mapped(path, err);
        }
        // The parent can be closed only now that the child has been opened through it. take()
        // empties `next`, whose destructor would otherwise close the descriptor `current` has just
        // received.
        current.reset(next.take());
        if (fstat(current.fd, &st) != 0) return ReceiverLockProblem::systemError(path, errno);
        if (auto problem = checkOwnedDirectory(path, st)) return *problem;
    }

    path += "/" + fileName_;
    // Reading is enough for flock. O_NONBLOCK keeps the open from waiting for a writer when the
    // name is a FIFO, so the regular-file check is reached; with O_NOFOLLOW a symbolic link fails
    // with ELOOP, which maps to symbolicLink.
    Fd file(openat(current.fd, fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return mapped(path, errno);
    if (fstat(file.fd, &st) != 0) return ReceiverLockProblem::systemError(path, errno);
    if (!S_ISREG(st.st_mode)) return ReceiverLockProblem{path, Reason::notARegularFile, 0};
    if (st.st_uid != getuid()) return ReceiverLockProblem{path, Reason::ownedByAnotherUser, 0};
    if (st.st_nlink != 1) return ReceiverLockProblem{path, Reason::hardLinked, 0};
    // Loose permissions on the file itself are repaired, not refused.
    if (st.st_mode & 077) (void)fchmod(file.fd, 0600);
    return file.take();
}

ReceiverLockAcquisition ReceiverOwnershipLock::acquireReceiverOwnershipLock() {
    // Opening the file again would make a second, independent flock owner that conflicts with the
    // lock already held, so a repeated call just reports success.
    if (descriptor_ != -1) return ReceiverLockAcquisition::acquired();
    auto opened = openOwnedLockFile();
    if (auto* problem = std::get_if<ReceiverLockProblem>(&opened)) {
        log("receiver ownership lock unusable: " + problem->path + ": " + problem->caseName());
        return ReceiverLockAcquisition::failed(*problem);
    }
    int fd = std::get<int>(opened);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        int err = errno;
        ::close(fd);
        // The holder may be another process or another lock object in this one, since flock
        // belongs to the open file and not to the process.
        if (err == EWOULDBLOCK) return ReceiverLockAcquisition::heldElsewhere();
        return ReceiverLockAcquisition::failed(ReceiverLockProblem::systemError(lockFilePath(), err));
    }
    descriptor_ = fd;
    return ReceiverLockAcquisition::acquired();
}

// Harmless when nothing is held, so the destructor can follow an explicit release. The file stays
// on disk: if it were deleted, one process could hold the old file's lock while another locked a
// new file of the same name.
void ReceiverOwnershipLock::release() {
    if (descriptor_ == -1) return;
    flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

std::string receiverLockProblemText(const ReceiverLockProblem& problem) {
    return "This computer can't be a display: " + problem.path + " " + problem.reasonText() +
           ". Velkora uses it to make sure only one receiver runs at a time. Remove or fix it, then click Try Again.";
}

std::optional<std::string> receiverPortProblemText(const std::vector<ReceiverPortFailure>& failures) {
    auto find = [&](uint16_t port) -> const ReceiverPortFailure* {
        for (const auto& f : failures)
            if (f.port == port) return &f;
        return nullptr;
    };
    // When both ports failed, only this text is returned: without the media port no computer can
    // connect, so pairing makes no difference.
    if (const auto* media = find(9001)) {
        std::string port = std::to_string(media->port);
        if (media->addressInUse)
            return "Port " + port + " is in use by another app or another user on this computer, so no computer can connect. Quit it, and this computer becomes available by itself.";
        return "Port " + port + " couldn't be opened, so no computer can connect. Velkora keeps trying.";
    }
    if (const auto* pairing = find(9002)) {
        std::string port = std::to_string(pairing->port);
        if (pairing->addressInUse)
            return "Port " + port + " is in use by another app or another user on this computer, so new computers can't pair. Paired computers can still connect.";
        return "Port " + port + " couldn't be opened, so new computers can't pair. Paired computers can still connect.";
    }
    return std::nullopt;
}

}  // namespace velkora
