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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "files/FilePathRules.h"
#include "foundation/Paths.h"

extern char** environ;

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::string desktopFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string trimmedText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// The value escapes of desktop files: \s, \n, \t, \r and \\.
std::string unescapedValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default:
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

std::vector<std::string> listValue(std::string_view value) {
    std::vector<std::string> items;
    std::string current;
    for (char c : value) {
        if (c == ';') {
            if (!current.empty()) items.push_back(trimmedText(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!trimmedText(current).empty()) items.push_back(trimmedText(current));
    return items;
}

// The groups of an ini-style file: group → key → value (the first of a repeated key wins).
using IniGroups = std::map<std::string, std::map<std::string, std::string>>;
IniGroups readIniGroups(const std::string& text) {
    IniGroups groups;
    std::string group;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string trimmed = trimmedText(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            group = trimmed.substr(1, trimmed.size() - 2);
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos) continue;
        groups[group].try_emplace(trimmedText(std::string_view(trimmed).substr(0, equals)),
                                  trimmedText(std::string_view(trimmed).substr(equals + 1)));
    }
    return groups;
}

// Programs that run what they are given, or give a shell: never offered, never started.
bool isTerminalOrInterpreter(const DesktopEntry& entry, const std::vector<std::string>& arguments) {
    if (entry.terminal) return true;
    if (std::find(entry.categories.begin(), entry.categories.end(), "TerminalEmulator") != entry.categories.end())
        return true;
    if (arguments.empty()) return true;
    const std::string program = fs::path(arguments.front()).filename().string();
    static constexpr std::array<std::string_view, 28> kRunners{
        "sh",   "bash", "dash",  "zsh",      "ksh",     "csh",  "tcsh",   "fish",      "env",      "busybox",
        "perl", "ruby", "node",  "nodejs",   "php",     "lua",  "tclsh",  "wish",      "java",     "wine",
        "mono", "sudo", "pkexec", "xdg-open", "gio",    "xterm", "x-terminal-emulator", "run-parts"};
    if (std::find(kRunners.begin(), kRunners.end(), program) != kRunners.end()) return true;
    return program.starts_with("python") || program.starts_with("perl") || program.starts_with("ruby") ||
           program.starts_with("lua") || program.starts_with("php");
}

std::string fileURL(const std::string& path) { return "file://" + percentEncodedPath(path); }

bool spawnInOwnSession(const std::vector<std::string>& arguments) {
    // "setsid --fork" starts the program in a new session and returns at once: nothing is left to reap.
    std::vector<std::string> command{"/usr/bin/setsid", "--fork"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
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
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> splitFolderList(const char* value, const char* fallback) {
    std::vector<std::string> folders;
    std::string text = value && *value ? value : fallback;
    std::string current;
    for (char c : text + ":") {
        if (c != ':') {
            current.push_back(c);
        } else if (!current.empty()) {
            folders.push_back(std::exchange(current, {}));
        }
    }
    return folders;
}

// The item's MIME type and the types it is a kind of, most particular first.
std::vector<std::string> mimeLineage(const std::string& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    std::vector<std::string> names{type.name().toStdString()};
    for (const auto& parent : type.allAncestors()) names.push_back(parent.toStdString());
    return names;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& text) {
    const auto groups = readIniGroups(text);
    const auto group = groups.find("Desktop Entry");
    if (group == groups.end()) return std::nullopt;
    const auto& keys = group->second;
    auto value = [&](const char* key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : unescapedValue(found->second);
    };
    if (value("Type") != "Application") return std::nullopt;
    DesktopEntry entry;
    entry.name = value("Name");
    entry.exec = value("Exec");
    entry.icon = value("Icon");
    entry.startupWMClass = value("StartupWMClass");
    entry.terminal = value("Terminal") == "true";
    entry.hidden = value("Hidden") == "true";
    entry.mimeTypes = listValue(value("MimeType"));
    entry.categories = listValue(value("Categories"));
    return entry;
}

std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry, const std::string& path) {
    // Split by the Exec quoting rules: double quotes group, and inside them a backslash escapes " ` $ \.
    std::vector<std::string> words;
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
            inQuotes = inWord = wasQuoted = true;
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
    if (inWord) {
        words.push_back(current);
        quoted.push_back(wasQuoted);
    }
    if (words.empty()) return std::nullopt;
    std::vector<std::string> arguments;
    bool tookFile = false;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        if (word == "%i" && !quoted[w]) {
            if (!entry.icon.empty()) arguments.insert(arguments.end(), {"--icon", entry.icon});
            continue;
        }
        std::string filled;
        bool dropped = false;
        for (size_t i = 0; i < word.size(); ++i) {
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
        if (filled.empty() && dropped) continue;
        arguments.push_back(std::move(filled));
    }
    if (arguments.empty()) return std::nullopt;
    if (!tookFile) arguments.push_back(path);
    return arguments;
}

DesktopApps::Folders DesktopApps::Folders::fromEnvironment() {
    Folders folders;
    folders.config.push_back(paths::configHome().string());
    for (auto& folder : splitFolderList(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg")) folders.config.push_back(folder);
    folders.data.push_back(paths::dataHome().string());
    for (auto& folder : splitFolderList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.data.push_back(folder);
    return folders;
}

DesktopApps::DesktopApps(Folders folders, Launch launch)
    : folders_(std::move(folders)), launch_(launch ? std::move(launch) : Launch(spawnInOwnSession)) {}

struct DesktopApps::Catalog {
    std::map<std::string, DesktopEntry> entries;  // by desktop id; deleted ones already dropped
    std::vector<std::string> order;               // ids in the order their folders rank
    // Per type: the default list, then the added ones; and what the user took away.
    std::map<std::string, std::vector<std::string>> defaults, added;
    std::set<std::pair<std::string, std::string>> removed;
};

std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& dataFolders) {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const auto& data : dataFolders) {
        const fs::path applications = fs::path(data) / "applications";
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator walk(applications, error), end; !error && walk != end; walk.increment(error))
            if (walk->path().extension() == ".desktop") files.push_back(walk->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(applications).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen.insert(id).second) continue;  // a folder ranked higher has it already
            auto entry = parseDesktopEntry(desktopFileText(file));
            if (!entry || entry->hidden) continue;
            entry->id = id;
            entry->file = file.string();
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

DesktopApps::Catalog DesktopApps::read() const {
    Catalog catalog;
    for (auto& entry : readDesktopEntries(folders_.data)) {
        catalog.order.push_back(entry.id);
        std::string id = entry.id;
        catalog.entries.emplace(std::move(id), std::move(entry));
    }
    std::vector<fs::path> lists;
    for (const auto& config : folders_.config) lists.push_back(fs::path(config) / "mimeapps.list");
    for (const auto& data : folders_.data) lists.push_back(fs::path(data) / "applications/mimeapps.list");
    for (const auto& list : lists) {
        const auto groups = readIniGroups(desktopFileText(list));
        auto each = [&](const char* name, auto&& take) {
            const auto group = groups.find(name);
            if (group == groups.end()) return;
            for (const auto& [type, ids] : group->second)
                for (const auto& id : listValue(ids)) take(type, id);
        };
        each("Default Applications", [&](const std::string& type, const std::string& id) { catalog.defaults[type].push_back(id); });
        each("Added Associations", [&](const std::string& type, const std::string& id) { catalog.added[type].push_back(id); });
        each("Removed Associations", [&](const std::string& type, const std::string& id) { catalog.removed.emplace(type, id); });
    }
    return catalog;
}

std::vector<DesktopEntry> DesktopApps::candidates(const Catalog& catalog, const std::string& path) const {
    std::vector<DesktopEntry> found;
    std::set<std::string> taken;
    auto offer = [&](const std::string& type, const std::string& id) {
        const auto entry = catalog.entries.find(id);
        if (entry == catalog.entries.end() || catalog.removed.contains({type, id}) || taken.contains(id)) return;
        const auto arguments = launchArguments(entry->second, path);
        if (!arguments || isTerminalOrInterpreter(entry->second, *arguments)) return;
        taken.insert(id);
        found.push_back(entry->second);
    };
    for (const auto& type : mimeLineage(path)) {
        if (auto defaults = catalog.defaults.find(type); defaults != catalog.defaults.end())
            for (const auto& id : defaults->second) offer(type, id);
        if (auto added = catalog.added.find(type); added != catalog.added.end())
            for (const auto& id : added->second) offer(type, id);
        for (const auto& id : catalog.order) {
            const auto& types = catalog.entries.at(id).mimeTypes;
            if (std::find(types.begin(), types.end(), type) != types.end()) offer(type, id);
        }
    }
    return found;
}

nlohmann::ordered_json DesktopApps::appsFor(const std::string& path) const {
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    const auto found = candidates(read(), path);
    for (size_t i = 0; i < found.size(); ++i)
        apps.push_back({{"bundle", found[i].id}, {"name", found[i].name}, {"default", i == 0}});
    return apps;
}

bool DesktopApps::open(const std::string& path, const std::optional<std::string>& app) const {
    if (runsCode(path)) return false;
    const Catalog catalog = read();
    std::optional<DesktopEntry> chosen;
    if (app) {
        const auto entry = catalog.entries.find(*app);
        if (entry == catalog.entries.end()) return false;
        chosen = entry->second;
    } else {
        auto found = candidates(catalog, path);
        if (found.empty()) return false;
        chosen = std::move(found.front());
    }
    const auto arguments = launchArguments(*chosen, path);
    if (!arguments || isTerminalOrInterpreter(*chosen, *arguments)) return false;
    return launch_(*arguments);
}

bool DesktopApps::runsCode(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) return false;
    if (!S_ISREG(status.st_mode) || (status.st_mode & 0111) != 0) return true;
    if (fs::path(path).extension() == ".desktop") return true;
    static constexpr std::array<std::string_view, 12> kCodeTypes{
        "application/x-executable",    "application/x-sharedlib",   "application/x-desktop",
        "application/x-shellscript",   "application/x-ms-dos-executable", "application/x-msdownload",
        "application/vnd.microsoft.portable-executable", "application/x-java-archive",
        "application/x-java-jnlp-file", "application/x-perl",        "application/x-ruby", "text/x-python"};
    for (const auto& type : mimeLineage(path)) {
        if (std::find(kCodeTypes.begin(), kCodeTypes.end(), type) != kCodeTypes.end()) return true;
        if (type.find("script") != std::string::npos && type != "application/javascript") return true;
    }
    return false;
}

}  // namespace velkora
