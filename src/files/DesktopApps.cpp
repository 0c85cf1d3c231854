/*
 * Lists and starts desktop applications for a path by turning an entry into an argument list and
 * then judging both. Listing and opening share usableArguments, so an application that appsFor
 * offered is tested again when open is asked for it. open consults runsCode first, then picks an
 * entry, fills in its Exec line through launchArguments and hands the result to launch_. The
 * installed entries are asked for on each call, and rules_ and launch_ are only read.
 */
#include "files/DesktopApps.h"

#include <QMimeDatabase>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "files/FilePathRules.h"

// POSIX leaves this declaration to the program; posix_spawn gets it below, so a started
// application inherits this process's environment.
extern char** environ;

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Programs that run what they are given, or give a shell: never offered, never started.
bool isTerminalOrInterpreter(const DesktopEntry& entry, const std::vector<std::string>& arguments) {
    if (entry.terminal) return true;
    if (std::find(entry.categories.begin(), entry.categories.end(), "TerminalEmulator") != entry.categories.end())
        return true;
    // Also keeps front() below from being called on an empty vector.
    if (arguments.empty()) return true;
    // Only the last path component is compared, so "/usr/bin/bash" and "bash" are both refused.
    const std::string program = fs::path(arguments.front()).filename().string();
    static constexpr std::array<std::string_view, 28> kRunners{
        "sh",   "bash", "dash",  "zsh",      "ksh",     "csh",  "tcsh",   "fish",      "env",      "busybox",
        "perl", "ruby", "node",  "nodejs",   "php",     "lua",  "tclsh",  "wish",      "java",     "wine",
        "mono", "sudo", "pkexec", "xdg-open", "gio",    "xterm", "x-terminal-emulator", "run-parts"};
    if (std::find(kRunners.begin(), kRunners.end(), program) != kRunners.end()) return true;
    // Prefixes catch versioned names such as "python3.11" or "php8.2"; plain "python" is caught
    // here too, as the list above does not hold it.
    return program.starts_with("python") || program.starts_with("perl") || program.starts_with("ruby") ||
           program.starts_with("lua") || program.starts_with("php");
}

std::string fileURL(const std::string& path) { return "file://" + percentEncodedPath(path); }

// True means that setsid forked and exited with 0. A program that then fails to start or exits at
// once is not noticed.
bool spawnInOwnSession(const std::vector<std::string>& arguments) {
    // "setsid --fork" starts the program in a new session and returns at once: nothing is left to reap.
    std::vector<std::string> command{"/usr/bin/setsid", "--fork"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `command`, which must stay unchanged until posix_spawn has
    // returned.
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    // A signal can interrupt the wait; without the retry the short-lived setsid process would be
    // left unreaped and its status unread.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The item's MIME type and the types it is a kind of, most particular first.
std::vector<std::string> mimeLineage(const std::string& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    std::vector<std::string> names{type.name().toStdString()};
    for (const auto& parent : type.allAncestors()) names.push_back(parent.toStdString());
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry, const std::string& path) {
    // Split by the Exec quoting rules: double quotes group, and inside them a backslash escapes " ` $ \.
    std::vector<std::string> words;
    // Runs parallel to `words`: true where any part of the word stood in double quotes, which the
    // "%i" test below needs.
    std::vector<bool> quoted;
    std::string current;
    bool inWord = false, inQuotes = false, wasQuoted = false;
    const std::string& line = entry.exec;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                current.push_back(line[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == '"') {
            // Setting inWord at the opening quote makes "" an empty argument instead of nothing. A
            // quote may also open in mid-word: a"b c"d is the single word ab cd.
            inQuotes = inWord = wasQuoted = true;
        } else if (c == '\'') {
            return std::nullopt;  // a shell's quoting, which an Exec line does not have

        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(std::exchange(current, {}));
                quoted.push_back(std::exchange(wasQuoted, false));
            }
            inWord = false;
        } else {
            current.push_back(c);
            inWord = true;
        }
    }
    if (inQuotes) return std::nullopt;
    // The last word has no blank after it to close it, so it is stored here.
    if (inWord) {
        words.push_back(current);
        quoted.push_back(wasQuoted);
    }
    if (words.empty()) return std::nullopt;
    std::vector<std::string> arguments;
    bool tookFile = false;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        // The one code that yields two arguments, so it counts only as a whole unquoted word. With
        // no icon it yields none.
        if (word == "%i" && !quoted[w]) {
            if (!entry.icon.empty()) arguments.insert(arguments.end(), {"--icon", entry.icon});
            continue;
        }
        std::string filled;
        bool dropped = false;
        for (size_t i = 0; i < word.size(); ++i) {
            // A lone % at the end of a word has no code after it and stays as it is.
            if (word[i] != '%' || i + 1 == word.size()) {
                filled.push_back(word[i]);
                continue;
            }
            switch (const char code = word[++i]) {
            case '%': filled.push_back('%'); break;
            case 'f':
            case 'F': filled += path, tookFile = true; break;
            case 'u':
            case 'U': filled += fileURL(path), tookFile = true; break;
            case 'c': filled += entry.name; break;
            case 'k': filled += entry.file; break;
            default:
                (void)code;
                dropped = true;  // deprecated and unknown codes stand for nothing
            }
        }
        // A word made up of dropped codes vanishes, while "" stays as an empty argument because
        // nothing was dropped from it.
        if (filled.empty() && dropped) continue;
        arguments.push_back(std::move(filled));
    }
    if (arguments.empty()) return std::nullopt;
    if (!tookFile) arguments.push_back(path);
    return arguments;
}

// Calling an empty std::function throws, so an empty `launch` is replaced here and open can call
// launch_ unchecked.
DesktopApps::DesktopApps(FileRules rules, Launch launch)
    : rules_(std::move(rules)), launch_(launch ? std::move(launch) : Launch(spawnInOwnSession)) {}

std::optional<std::vector<std::string>> DesktopApps::usableArguments(const DesktopEntry& entry, const std::string& path) const {
    // An entry a device could have put in place would let it choose what runs here.
    const auto file = FileRules::realPath(entry.file);
    if (entry.file.empty() || !file) return std::nullopt;
    // The folder is judged from the path realPath returned, not from entry.file as written. An
    // entry with no file, or one realPath gives nothing for, has already been refused.
    if (rules_.isShareableRoot(fs::path(*file).parent_path().string()) && !rules_.touchesLaunchPlace(*file)) return std::nullopt;
    auto arguments = launchArguments(entry, path);
    // The test needs the filled-in arguments, since the program's name is the first of them.
    if (!arguments || isTerminalOrInterpreter(entry, *arguments)) return std::nullopt;
    return arguments;
}

std::vector<DesktopEntry> DesktopApps::installed() {
    return installedApplications(applicationFolders(desktopDataFolders()));
}

std::vector<DesktopEntry> DesktopApps::candidates(const std::vector<DesktopEntry>& installed, const std::string& path) const {
    std::vector<DesktopEntry> found;
    std::set<std::string> taken;
    // The lineage runs from the most particular type to the most general, so an application for
    // the exact type comes before one for a parent type. One that serves both is listed once, at
    // its earlier place.
    for (const auto& type : mimeLineage(path))
        for (auto& entry : applicationsForType(installed, type))
            if (!taken.contains(entry.id) && usableArguments(entry, path)) {
                // The id must be copied before the entry is moved from on the next line.
                taken.insert(entry.id);
                found.push_back(std::move(entry));
            }
    return found;
}

nlohmann::ordered_json DesktopApps::appsFor(const std::string& path) const {
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    const auto found = candidates(installed(), path);
    // The first usable candidate is marked as default, so when the refusals remove the one ahead
    // of it, the next takes its place, just as in open.
    for (size_t i = 0; i < found.size(); ++i)
        apps.push_back({{"bundle", found[i].id}, {"name", found[i].displayName}, {"default", i == 0}});
    return apps;
}

bool DesktopApps::open(const std::string& path, const std::optional<std::string>& app) const {
    if (runsCode(path)) return false;
    const auto apps = installed();
    std::optional<DesktopEntry> chosen;
    if (app) {
        // A named application is looked up by id alone and need not claim the item's type; the
        // refusals still apply to it below.
        chosen = installedApplication(apps, *app);
    } else if (auto found = candidates(apps, path); !found.empty()) {
        chosen = std::move(found.front());
    }
    if (!chosen) return false;
    // candidates returns entries without their arguments, so they are built here for both ways of
    // choosing.
    const auto arguments = usableArguments(*chosen, path);
    return arguments && launch_(*arguments);
}

bool DesktopApps::runsCode(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link is judged by its target. An item that cannot be
    // examined counts as code, which makes open refuse it.
    if (::stat(path.c_str(), &status) != 0) return true;
    // Folders must leave before the permission test, because their execute bits mean search access
    // and are normally set.
    if (S_ISDIR(status.st_mode)) return false;
    // Sockets, pipes and devices count as code, and so does a file with an execute bit for owner,
    // group or others: 0644 passes on to the type tests, 0744 does not.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 0111) != 0) return true;
    if (fs::path(path).extension() == ".desktop") return true;
    static constexpr std::array<std::string_view, 12> kCodeTypes{
        "application/x-executable",    "application/x-sharedlib",   "application/x-desktop",
        "application/x-shellscript",   "application/x-ms-dos-executable", "application/x-msdownload",
        "application/vnd.microsoft.portable-executable", "application/x-java-archive",
        "application/x-java-jnlp-file", "application/x-perl",        "application/x-ruby", "text/x-python"};
    // Parent types are tested as well, so a type missing from the list is still caught when it
    // descends from a listed one.
    for (const auto& type : mimeLineage(path)) {
        if (std::find(kCodeTypes.begin(), kCodeTypes.end(), type) != kCodeTypes.end()) return true;
        if (type.find("script") != std::string::npos && type != "application/javascript") return true;
    }
    return false;
}

}  // namespace velkora
