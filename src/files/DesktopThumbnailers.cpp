#include "files/DesktopThumbnailers.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "foundation/Paths.h"
#include "platform/linux/process/ChildSpawn.h"

extern char** environ;

namespace velkora {
namespace {

namespace fs = std::filesystem;
constexpr const char* kThumbnailerGroup = "Thumbnailer Entry";

// The program a TryExec or Exec names, as an absolute path; none when it is not installed.
std::optional<std::string> thumbnailerProgram(const std::string& name) {
    gchar* found = g_find_program_in_path(name.c_str());
    if (!found) return std::nullopt;
    std::string program(found);
    g_free(found);
    return program;
}

std::optional<ThumbnailerEntry> readThumbnailerEntry(const std::string& file) {
    GKeyFile* keys = g_key_file_new();
    std::optional<ThumbnailerEntry> entry;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* tryExec = g_key_file_get_string(keys, kThumbnailerGroup, "TryExec", nullptr);
        gchar* exec = g_key_file_get_string(keys, kThumbnailerGroup, "Exec", nullptr);
        gsize count = 0;
        gchar** types = g_key_file_get_string_list(keys, kThumbnailerGroup, "MimeType", &count, nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        const bool installed = !tryExec || thumbnailerProgram(tryExec);
        if (installed && exec && g_shell_parse_argv(exec, &argc, &argv, nullptr) && argc > 0) {
            if (auto program = thumbnailerProgram(argv[0])) {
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

// Runs the command to its end or until `limit` passes; true when it exited with status 0.
bool runThumbnailerTool(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
    const auto spawned = platform::spawnChild(command, {}, true, environ);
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

DesktopThumbnailers::Setup DesktopThumbnailers::standardSetup() {
    Setup setup;
    const paths::Folders folders = paths::folders();
    if (!folders.dataHome.empty()) setup.dataFolders.push_back(folders.dataHome.string());
    for (const auto& folder : folders.dataDirs) setup.dataFolders.push_back(folder.string());
    // Without XDG_DATA_DIRS the desktop's data folders are the standard two.
    if (folders.dataDirs.empty()) setup.dataFolders.insert(setup.dataFolders.end(), {"/usr/local/share", "/usr/share"});
    setup.workFolder = (paths::runtimeDir() / "thumbnails").string();
    return setup;
}

std::vector<ThumbnailerEntry> DesktopThumbnailers::entries() const {
    std::vector<ThumbnailerEntry> found;
    std::set<std::string> seen;  // file names taken by a higher-ranked folder
    for (const auto& data : setup_.dataFolders) {
        std::error_code error;
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(fs::path(data) / "thumbnailers", error))
            if (item.path().extension() == ".thumbnailer") files.push_back(item.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (!seen.insert(file.filename().string()).second) continue;
            if (auto entry = readThumbnailerEntry(file.string())) found.push_back(std::move(*entry));
        }
    }
    return found;
}

std::optional<ThumbnailerEntry> DesktopThumbnailers::entryFor(const std::string& mimeType) const {
    for (auto& entry : entries())
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end()) return entry;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> DesktopThumbnailers::render(const std::string& path, const std::string& mimeType,
                                                                int size) const {
    const auto entry = entryFor(mimeType);
    if (!entry || !paths::ensurePrivateDirectory(setup_.workFolder)) return std::nullopt;
    std::string folder = (fs::path(setup_.workFolder) / "run-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return std::nullopt;
    const std::string output = folder + "/thumbnail.png";
    const std::string uri = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
    std::vector<std::string> command;
    for (const auto& argument : entry->command) command.push_back(thumbnailerArgument(argument, size, uri, path, output));
    std::optional<std::vector<uint8_t>> picture;
    if (runThumbnailerTool(command, setup_.timeLimit)) picture = readThumbnailerOutput(output, setup_.mostPictureBytes);
    std::error_code error;
    fs::remove_all(folder, error);
    return picture;
}

}  // namespace velkora
