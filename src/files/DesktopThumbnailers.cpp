#include "files/DesktopThumbnailers.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/Paths.h"
#include "platform/linux/process/ChildSpawn.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;
constexpr const char* kThumbnailerGroup = "Thumbnailer Entry";

// Where the system keeps its programs: the only folders a tool's bare name is looked up in.
constexpr const char* kSystemProgramFolders[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};

// Where a tool finds the file it draws and the folder it writes into, inside the sandbox.
constexpr std::string_view kSandboxSource = "/tmp/velkora-source";
constexpr std::string_view kSandboxOutput = "/tmp/velkora-thumbnail";

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

std::optional<std::string> realPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The extension of `name` when it is a plain one (letters and digits, at most 16), lowered; else empty.
std::string plainExtension(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 16) return {};
    std::string extension;
    for (const char c : name.substr(dot + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        extension.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    return extension;
}

// One argument of the command with its field codes filled in: %s the size, %u the file's URI, %i its
// path, %o the output, %% a percent sign; any other code is left out.
std::string thumbnailerArgument(const std::string& argument, int size, const std::string& uri, const std::string& path,
                                const std::string& output) {
    std::string filled;
    for (size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] != '%' || i + 1 == argument.size()) {
            filled += argument[i];
            continue;
        }
        switch (argument[++i]) {
        case 's': filled += std::to_string(size); break;
        case 'u': filled += uri; break;
        case 'i': filled += path; break;
        case 'o': filled += output; break;
        case '%': filled += '%'; break;
        default: break;
        }
    }
    return filled;
}

// What the sandbox starts with: the system's program folders, its temporary folder as the home, local
// files only for GIO, and this program's language.
std::vector<std::string> sandboxEnvironment() {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=/tmp", "TMPDIR=/tmp", "GIO_USE_VFS=local"};
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
}

// Runs the command, with `source` open as its descriptor 3, to its end or until `limit` passes; true when
// it exited with status 0.
bool runThumbnailerTool(const std::vector<std::string>& command, int source, std::chrono::milliseconds limit) {
    std::vector<std::string> environment = sandboxEnvironment();
    std::vector<char*> pointers;
    for (auto& entry : environment) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    const auto spawned = platform::spawnChild(command, {.inherited = {source}}, true, pointers.data());
    if (!spawned) return false;
    const pid_t pid = *spawned;

    // Its end is seen through a descriptor of the process: no signal handler, no polling of its status.
    const int process = int(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    if (process >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd watch{process, POLLIN, 0};
            const int ready = ::poll(&watch, 1, int(std::min<int64_t>(left.count(), 60'000)));
            if (ready > 0) {
                ended = true;
                break;
            }
            if (ready < 0 && errno != EINTR) break;
        }
        ::close(process);
    }
    // Until it is reaped its id names it alone: whatever is left of its group ends with it.
    ::killpg(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The bytes of the regular file at `path`, not following a link at its end; none when there is none, it
// is empty or it holds more than `most` bytes.
std::optional<std::vector<uint8_t>> readThumbnailerOutput(const std::string& path, size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && uint64_t(status.st_size) <= most) {
        std::vector<uint8_t> read(most + 1);
        size_t got = 0;
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got > 0 && got <= most) {
            read.resize(got);
            bytes = std::move(read);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

bool isChangeableOnlyBySystem(const std::string& path) {
    const auto real = realPathOf(path);
    if (!real || real->empty() || real->front() != '/') return false;
    auto isSystems = [](const std::string& at) {
        struct stat status {};
        return ::lstat(at.c_str(), &status) == 0 && status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (!isSystems("/")) return false;
    std::string at;
    for (size_t start = 1; start <= real->size();) {
        size_t end = real->find('/', start);
        if (end == std::string::npos) end = real->size();
        if (end > start) {
            at += "/" + real->substr(start, end - start);
            if (!isSystems(at)) return false;
        }
        start = end + 1;
    }
    return true;
}

DesktopThumbnailers::DesktopThumbnailers(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.isSystems) setup_.isSystems = isChangeableOnlyBySystem;
    // Compared with real paths.
    for (auto& folder : setup_.userFolders)
        if (auto real = realPathOf(folder)) folder = *real;
}

DesktopThumbnailers::Setup DesktopThumbnailers::standardSetup() {
    Setup setup;
    const paths::Folders folders = paths::folders();
    for (const auto& folder : folders.dataDirs) setup.dataFolders.push_back(folder.string());
    // Without XDG_DATA_DIRS the desktop's data folders are the standard two.
    if (folders.dataDirs.empty()) setup.dataFolders = {"/usr/local/share", "/usr/share"};
    for (const auto& folder : {folders.home, folders.accountHome, folders.dataHome})
        if (folder.is_absolute() && folder != "/") setup.userFolders.push_back(folder.string());
    const DesktopThumbnailers finder(setup);
    setup.sandbox = finder.systemProgram("bwrap").value_or("");
    setup.limiter = finder.systemProgram("prlimit").value_or("");
    setup.workFolder = (paths::runtimeDir() / "thumbnails").string();
    return setup;
}

bool DesktopThumbnailers::isTrusted(const std::string& path) const {
    const auto real = realPathOf(path);
    if (!real) return false;
    for (const auto& folder : setup_.userFolders)
        if (isAtOrBelow(*real, folder)) return false;
    return setup_.isSystems(*real);
}

std::optional<std::string> DesktopThumbnailers::systemProgram(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    auto usable = [&](const std::string& path) -> std::optional<std::string> {
        const auto real = realPathOf(path);
        if (!real || ::access(real->c_str(), X_OK) != 0 || !isTrusted(*real)) return std::nullopt;
        struct stat status {};
        if (::stat(real->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        return path;
    };
    if (name.front() == '/') return usable(name);
    // A relative path names no system program.
    if (name.find('/') != std::string::npos) return std::nullopt;
    for (const char* folder : kSystemProgramFolders)
        if (auto found = usable(std::string(folder) + "/" + name)) return found;
    return std::nullopt;
}

std::optional<ThumbnailerEntry> DesktopThumbnailers::readEntry(const std::string& file) const {
    if (!isTrusted(file)) return std::nullopt;
    GKeyFile* keys = g_key_file_new();
    std::optional<ThumbnailerEntry> entry;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* tryExec = g_key_file_get_string(keys, kThumbnailerGroup, "TryExec", nullptr);
        gchar* exec = g_key_file_get_string(keys, kThumbnailerGroup, "Exec", nullptr);
        gsize count = 0;
        gchar** types = g_key_file_get_string_list(keys, kThumbnailerGroup, "MimeType", &count, nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        const bool installed = !tryExec || systemProgram(tryExec);
        if (installed && exec && g_shell_parse_argv(exec, &argc, &argv, nullptr) && argc > 0) {
            if (auto program = systemProgram(argv[0])) {
                ThumbnailerEntry made;
                made.file = file;
                made.command.push_back(*program);
                for (gint i = 1; i < argc; ++i) made.command.emplace_back(argv[i]);
                for (gsize i = 0; i < count; ++i)
                    if (types[i][0] != '\0') made.mimeTypes.emplace_back(types[i]);
                entry = std::move(made);
            }
        }
        g_strfreev(argv);
        g_strfreev(types);
        g_free(exec);
        g_free(tryExec);
    }
    g_key_file_free(keys);
    return entry;
}

std::vector<ThumbnailerEntry> DesktopThumbnailers::entries() const {
    std::vector<ThumbnailerEntry> found;
    std::set<std::string> seen;  // file names taken by a higher-ranked folder
    for (const auto& data : setup_.dataFolders) {
        const std::string folder = (fs::path(data) / "thumbnailers").string();
        // A folder the user could change is not read at all, so it hides nothing further down either.
        if (!isTrusted(folder)) continue;
        std::error_code error;
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(folder, error))
            if (item.path().extension() == ".thumbnailer") files.push_back(item.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (!seen.insert(file.filename().string()).second) continue;
            if (auto entry = readEntry(file.string())) found.push_back(std::move(*entry));
        }
    }
    return found;
}

std::optional<ThumbnailerEntry> DesktopThumbnailers::entryFor(const std::string& mimeType) const {
    for (auto& entry : entries())
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end()) return entry;
    return std::nullopt;
}

std::vector<std::string> DesktopThumbnailers::sandboxed(const std::vector<std::string>& command,
                                                        const std::string& runFolder, const std::string& source) const {
    std::vector<std::string> line{setup_.sandbox,  "--unshare-all",  "--die-with-parent", "--new-session",
                                  "--cap-drop",    "ALL",            "--ro-bind",         "/usr",
                                  "/usr"};
    // The top folders that merged systems keep as links into /usr, as they are.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat status {};
        if (::lstat(top, &status) != 0) continue;
        if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(top, error);
            if (!error) line.insert(line.end(), {"--symlink", target.string(), top});
        } else if (S_ISDIR(status.st_mode)) {
            line.insert(line.end(), {"--ro-bind", top, top});
        }
    }
    // What programs and their libraries read of the system's settings.
    for (const char* shared : {"/etc/ld.so.cache", "/etc/alternatives", "/etc/fonts", "/var/cache/fontconfig"})
        line.insert(line.end(), {"--ro-bind-try", shared, shared});
    line.insert(line.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    // A tool of the system's kept elsewhere than /usr, at its own path.
    if (const auto tool = realPathOf(command.front()); tool && !isAtOrBelow(*tool, "/usr"))
        line.insert(line.end(), {"--ro-bind", *tool, *tool});
    // The sandbox's own root, where it made its mount points, read-only from now on.
    line.insert(line.end(), {"--bind", runFolder, std::string(kSandboxOutput), "--ro-bind-fd", "3", source,
                             "--remount-ro", "/", "--chdir", "/tmp"});
    // The tool's limits are set by the limiter, which then becomes the tool.
    const auto seconds = std::max<int64_t>(1, (setup_.timeLimit.count() + 999) / 1000);
    line.insert(line.end(), {setup_.limiter, "--as=" + std::to_string(setup_.mostToolMemoryBytes),
                             "--cpu=" + std::to_string(seconds), "--core=0", "--"});
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

std::optional<std::vector<uint8_t>> DesktopThumbnailers::render(int fd, std::string_view name, const std::string& mimeType,
                                                                int size) const {
    if (!runsTools()) return std::nullopt;
    const auto entry = entryFor(mimeType);
    if (!entry || !paths::ensurePrivateDirectory(setup_.workFolder)) return std::nullopt;
    std::string folder = (fs::path(setup_.workFolder) / "run-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::nullopt;
    const std::string extension = plainExtension(name);
    const std::string source = std::string(kSandboxSource) + (extension.empty() ? "" : "." + extension);
    const std::string uri = "file://" + source;  // nothing in it to escape
    const std::string output = std::string(kSandboxOutput) + "/thumbnail.png";
    std::vector<std::string> command;
    for (const auto& argument : entry->command) command.push_back(thumbnailerArgument(argument, size, uri, source, output));
    std::optional<std::vector<uint8_t>> picture;
    if (runThumbnailerTool(sandboxed(command, folder, source), fd, setup_.timeLimit))
        picture = readThumbnailerOutput(folder + "/thumbnail.png", setup_.mostPictureBytes);
    std::error_code error;
    fs::remove_all(folder, error);
    return picture;
}

}  // namespace velkora
