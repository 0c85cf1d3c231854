/*
 * Copies, moves and removes items by working down from open folder descriptors, one name at a
 * time, and reports errors as errno values. A move first tries a rename; only when the two folders
 * lie on different volumes does it copy the tree and then remove the source. The copy recurses
 * through folders, while its outermost call notes whether the target was created, which decides
 * whether a failed copy is cleaned up. Removal uses the same listing helper and goes children
 * first.
 */
#include "files/FileCopying.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/FileOpening.h"

namespace velkora {
namespace {

// Returns 0 at the end of `from`, else an errno value. With null offsets the kernel reads and
// advances both descriptors' own positions, so the fallback loop continues exactly where
// copy_file_range stopped.
int copyFileBytes(int from, int to) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (copied == 0) return 0;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        // Only errors meaning that this pair cannot be copied in the kernel lead to the fallback;
        // others, such as ENOSPC, are final.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        break;
    }
    // The kernel cannot copy between these two: plain reads and writes from where it stopped.
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take less than asked: if 1,048,576 bytes were read and 400,000 went out, the
        // next round writes 648,576 from offset 400,000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

// The names in the folder open at `folder`, "." and ".." left out; none when it cannot be read.
bool namesIn(int folder, std::vector<std::string>& names) {
    // closedir closes the descriptor it was given, so the listing gets one of its own. The
    // caller's stays open for reaching the children, and its reading position is untouched.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return false;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return true;
}

// `made` learns whether the target was created, so a failure removes only what this copy made.
int copyTree(int from, const std::string& name, int to, const std::string& toName, bool top, bool* made) {
    struct stat status {};
    if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // Dropping the bits above 0777 turns 04755 into 0755.
    const mode_t permissions = status.st_mode & 0777;
    if (S_ISLNK(status.st_mode)) {
        // readlinkat adds no terminating zero, so the text is built from the returned length.
        std::vector<char> link(size_t(status.st_size) + 2);
        const ssize_t length = ::readlinkat(from, name.c_str(), link.data(), link.size() - 1);
        if (length < 0) return errno;
        if (::symlinkat(std::string(link.data(), size_t(length)).c_str(), to, toName.c_str()) != 0) return errno;
        if (made) *made = true;
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {
        const OwnedFd source = openFolderIn(from, name);
        if (!source) return errno;
        // The folder starts as 0700 so that children can be made in it even when the source is,
        // say, 0555; its real permissions follow after the last child. A taken name ends here with
        // EEXIST, before `made` is set.
        if (::mkdirat(to, toName.c_str(), 0700) != 0) return errno;
        if (made) *made = true;
        const OwnedFd target = openFolderIn(to, toName);
        if (!target) return errno;
        std::vector<std::string> names;
        if (!namesIn(source.get(), names)) return errno;
        // Children pass no `made`: the topmost target is removed whole on failure, so nothing
        // below it needs tracking.
        for (const auto& child : names)
            if (const int failed = copyTree(source.get(), child, target.get(), child, false, nullptr)) return failed;
        ::fchmod(target.get(), permissions);
        // Times come last because creating children changes the folder's modification time.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(target.get(), times);
        return 0;
    }
    // A pipe, socket or device is an error when asked for by itself, but is skipped inside a
    // folder so that the rest still gets copied.
    if (!S_ISREG(status.st_mode)) return top ? ENOTSUP : 0;
    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a pipe.
    const OwnedFd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source) return errno;
    struct stat opened {};
    // What was opened is the file looked at, not a pipe or device put in its place since.
    if (::fstat(source.get(), &opened) != 0) return errno;
    if (!S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev)
        return top ? ENOTSUP : 0;
    OwnedFd target(::openat(to, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target) return errno;
    if (made) *made = true;
    if (const int failed = copyFileBytes(source.get(), target.get())) return failed;
    ::fchmod(target.get(), permissions);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(target.get(), times);
    // Closed by hand because a delayed write error may surface only here; release() comes first so
    // that the descriptor is not closed twice.
    return ::close(target.release()) == 0 ? 0 : errno;
}

}  // namespace

// Empties a folder before removing it. The first failure stops the work, and what was removed by
// then stays removed.
int removeItem(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(status.st_mode)) {
        const OwnedFd inner = openFolderIn(folder, name);
        if (!inner) return errno;
        std::vector<std::string> names;
        if (!namesIn(inner.get(), names)) return errno;
        for (const auto& child : names)
            if (const int failed = removeItem(inner.get(), child)) return failed;
        return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

// If `toName` was already taken, `made` is still false and the existing item is left alone. The
// copy's own error is returned whatever the cleanup does.
int copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName) {
    bool made = false;
    const int result = copyTree(fromFolder, name, toFolder, toName, true, &made);
    if (result != 0 && made) removeItem(toFolder, toName);
    return result;
}

int renameWithoutReplacing(int fromFolder, const std::string& name, int toFolder, const std::string& toName) {
    if (::renameat2(fromFolder, name.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL also comes from moving a folder into itself; the plain rename below then reports it
    // again.
    if (errno != EINVAL) return errno;
    struct stat taken {};
    // Not following links makes a dangling link count as taken.
    if (::fstatat(toFolder, toName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFolder, name.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

// The source is touched only after the whole copy succeeded. If removing it fails, that error is
// returned and the copy stays.
int moveItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName) {
    const int renamed = renameWithoutReplacing(fromFolder, name, toFolder, toName);
    if (renamed != EXDEV) return renamed;
    if (const int failed = copyItem(fromFolder, name, toFolder, toName)) return failed;
    return removeItem(fromFolder, name);
}

}  // namespace velkora
