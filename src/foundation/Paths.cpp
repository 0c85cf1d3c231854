/*
 * Resolves the user's folders into one process-wide set and does the file work for private data.
 * The path getters go through folders(), which copies the set under a mutex and fills it from the
 * environment if nothing has set it yet. The directory, write and read functions are independent
 * of that set: they take a full path and report failures as a message with an errno value. A
 * caller creates the folder before writing, because the writer puts its temporary file there and
 * creates no parents.
 */
#include "foundation/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora::paths {

std::string errnoText(int err) {
    // The GNU strerror_r returns a pointer that may not point into the buffer, so the string is
    // built from the returned pointer.
    char buffer[256];
    return std::string(strerror_r(err, buffer, sizeof buffer));
}

namespace {

// A relative value counts as unset, and the empty path is how callers recognise that and choose
// their default.
fs::path envPath(const char* name) {
    const char* value = getenv(name);
    if (value && value[0] == '/') return fs::path(value);
    return {};
}

// The absolute entries of a colon-separated list of folders; relative and empty ones are left out.
std::vector<fs::path> absoluteEntries(const char* list) {
    std::vector<fs::path> entries;
    std::string_view rest(list ? list : "");
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        // With no colon left, the count is npos and the entry is the whole remainder. "/a::b:/c"
        // yields "/a" and "/c".
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') entries.emplace_back(std::string(entry));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return entries;
}

// The mutex guards the optional, which stays empty until useFolders or the first folders() call
// fills it.
struct FixedFolders {
    std::mutex mutex;
    std::optional<Folders> folders;
};

FixedFolders& fixedFolders() {
    // Kept for the life of the process: the log queue may ask for a folder while the process exits.
    static auto* fixed = new FixedFolders();
    return *fixed;
}

}  // namespace

Folders Folders::fromEnvironment() {
    Folders f;
    f.home = envPath("HOME");
    // The home must be settled before the XDG defaults below, which are built from it.
    if (f.home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) f.home = fs::path(pw->pw_dir);
        else f.home = fs::path("/");
    }
    f.accountHome = fs::path("/");
    {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when the system states no limit, hence the fallback size. The entry's
        // strings live in this buffer, so the path is copied out before the block ends.
        std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A return of 0 with a null `found` means that the user has no entry, so both are tested.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            f.accountHome = fs::path(found->pw_dir);
    }
    f.stateHome = envPath("XDG_STATE_HOME");
    if (f.stateHome.empty()) f.stateHome = f.home / ".local/state";
    f.dataHome = envPath("XDG_DATA_HOME");
    if (f.dataHome.empty()) f.dataHome = f.home / ".local/share";
    f.configHome = envPath("XDG_CONFIG_HOME");
    if (f.configHome.empty()) f.configHome = f.home / ".config";
    f.runtimeBase = envPath("XDG_RUNTIME_DIR");
    f.dataDirs = absoluteEntries(getenv("XDG_DATA_DIRS"));
    f.configDirs = absoluteEntries(getenv("XDG_CONFIG_DIRS"));
    f.zdotDir = envPath("ZDOTDIR");
    return f;
}

void useFolders(Folders folders) {
    auto& fixed = fixedFolders();
    std::lock_guard lock(fixed.mutex);
    fixed.folders = std::move(folders);
}

// Returns a copy, so a caller's paths stay valid if useFolders replaces the set afterwards.
Folders folders() {
    auto& fixed = fixedFolders();
    std::lock_guard lock(fixed.mutex);
    if (!fixed.folders) fixed.folders = Folders::fromEnvironment();
    return *fixed.folders;
}

fs::path home() { return folders().home; }
fs::path stateHome() { return folders().stateHome; }
fs::path dataHome() { return folders().dataHome; }
fs::path configHome() { return folders().configHome; }

fs::path runtimeDir() {
    // Looked up on each call, so a base set later by useFolders takes effect; the fallback below
    // is chosen once, which gives all callers in the process the same folder.
    if (auto base = folders().runtimeBase; !base.empty()) return base / "velkora";
    static std::once_flag once;
    static fs::path fallback;
    std::call_once(once, [] {
        std::string templ = (fs::temp_directory_path() / "velkora-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder with access for its
        // owner only.
        if (char* made = mkdtemp(templ.data())) fallback = made;
        else fallback = home() / ".cache/velkora-runtime";
    });
    return fallback;
}

fs::path appDataDir() { return dataHome() / "Velkora"; }
fs::path appConfigDir() { return configHome() / "Velkora"; }

Status ensurePrivateDirectory(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        // mkdir makes a single level, so the parents must exist first; they get ordinary
        // permissions, not 0700.
        fs::create_directories(dir.parent_path(), ec);
        if (ec) return failure("could not create " + dir.parent_path().string() + ": " + ec.message(), ec.value());
    }
    // EEXIST is no failure yet: the checks below decide whether what is already there is
    // acceptable.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        int err = errno;
        return failure("could not create " + dir.string() + ": " + errnoText(err), err);
    }
    struct stat st{};
    // lstat describes a link itself, where stat would follow it and report the target folder.
    if (lstat(dir.c_str(), &st) != 0) {
        int err = errno;
        return failure("could not inspect " + dir.string() + ": " + errnoText(err), err);
    }
    if (S_ISLNK(st.st_mode)) return failure(dir.string() + " is a symbolic link", ELOOP);
    if (!S_ISDIR(st.st_mode)) return failure(dir.string() + " is not a folder", ENOTDIR);
    return {};
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // "/a/b.json" the template is "/a/.b.json.XXXXXX".
    std::string templ = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return failure("could not write " + path.string() + ": " + errnoText(err), err);
    }
    fchmod(fd, 0600);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved at once, since close and unlink may overwrite errno before the message is
            // built.
            int err = errno;
            close(fd);
            unlink(templ.c_str());
            return failure("could not write " + path.string() + ": " + errnoText(err), err);
        }
        // A write may take fewer bytes than asked, so the loop continues from where it stopped.
        done += size_t(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int err = errno;
        unlink(templ.c_str());
        return failure("could not write " + path.string() + ": " + errnoText(err), err);
    }
    // Replaces an existing file in one step: a reader opening the path gets the old content or the
    // complete new one, never a part.
    if (rename(templ.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(templ.c_str());
        return failure("could not write " + path.string() + ": " + errnoText(err), err);
    }
    return {};
}

Result<std::optional<std::string>> readPrivateFile(const fs::path& path) {
    // With O_NOFOLLOW, a link as the last component makes open fail; links in parent folders are
    // still followed.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // An absent file is a success with no value, distinct from an empty file, which gives an
        // empty string.
        if (errno == ENOENT) return std::optional<std::string>{};
        int err = errno;
        return failure("could not read " + path.string() + ": " + errnoText(err), err);
    }
    struct stat st{};
    // Checks the opened descriptor rather than the path, so the file examined is the one read
    // below even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return failure("could not read " + path.string() + ": not a regular file", EINVAL);
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return failure("could not read " + path.string() + ": " + errnoText(err), err);
        }
        if (n == 0) break;
        data.append(buffer, size_t(n));
    }
    close(fd);
    return std::optional<std::string>(std::move(data));
}

}  // namespace velkora::paths
