#include "workspace/catalog/DesktopAppIdentities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "desktopentries/DesktopEntries.h"
#include "files/DesktopApps.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// The program an Exec line starts, found on the search path, with links resolved.
std::string programOf(const DesktopEntry& entry, const std::vector<std::string>& searchPath) {
    const auto words = launchArguments(entry, "/");
    if (!words || words->empty()) return {};
    const std::string& program = words->front();
    std::error_code error;
    if (program.find('/') != std::string::npos) {
        auto resolved = fs::weakly_canonical(program, error);
        return error ? std::string() : resolved.string();
    }
    for (const auto& folder : searchPath) {
        const fs::path candidate = fs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        auto resolved = fs::canonical(candidate, error);
        if (!error) return resolved.string();
    }
    return {};
}

// Whether the Exec line passes its program anything beyond the field codes GIO fills in ("%U", "%f"): a
// second entry of a program ("prog --preferences") opens one of its parts, not the program itself.
bool execHasOptions(const std::string& exec) {
    bool quoted = false, inWord = false, first = true, fieldCode = true;
    std::string word;
    auto endWord = [&] {
        const bool option = !first && !(fieldCode && word.size() == 2 && word[0] == '%');
        first = false;
        inWord = false;
        word.clear();
        return option;
    };
    for (char c : exec) {
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord && endWord()) return true;
            continue;
        }
        if (!inWord) inWord = true, fieldCode = true;
        if (c == '"') {
            quoted = !quoted;
            fieldCode = false;
            continue;
        }
        word.push_back(c);
    }
    return inWord && endWord();
}

bool inCategory(const DesktopEntry& entry, std::string_view category) {
    return std::find(entry.categories.begin(), entry.categories.end(), category) != entry.categories.end();
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

}  // namespace

std::string DesktopAppIdentities::processExecutable(int32_t pid) {
    if (pid <= 0) return {};
    std::error_code error;
    auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.string();
}

DesktopAppIdentities::DesktopAppIdentities(std::vector<std::string> dataFolders, std::string path, ExecutableOf executableOf)
    : folders_(std::move(dataFolders)), searchPath_(splitPath(path)), executableOf_(std::move(executableOf)) {}

std::vector<timespec> DesktopAppIdentities::folderTimes() const {
    std::vector<timespec> times;
    for (const auto& folder : folders_) {
        struct stat info {};
        times.push_back(::stat((fs::path(folder) / "applications").c_str(), &info) == 0 ? info.st_mtim : timespec{});
    }
    return times;
}

void DesktopAppIdentities::refreshLocked() {
    auto times = folderTimes();
    const bool same = loaded_ && std::equal(times.begin(), times.end(), times_.begin(), times_.end(), [](const timespec& a, const timespec& b) {
                          return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
                      });
    if (same) return;
    times_ = std::move(times);
    loaded_ = true;
    entries_.clear();
    byWindowClass_.clear();
    byFileID_.clear();
    byProgram_.clear();
    byLastIDPart_.clear();
    for (const auto& entry : installedApplications(applicationFolders(folders_))) {
        const size_t index = entries_.size();
        entries_.push_back({entry.id, entry.name, execHasOptions(entry.exec) ? 1 : 0, inCategory(entry, "Settings") ? 1 : 0});
        // Each key goes to the program's own entry over one that opens a part of it (its settings, an
        // option on the Exec line); among equals, to the first of the highest-ranked folder.
        auto claim = [&](std::unordered_map<std::string, size_t>& keys, std::string key) {
            auto [at, added] = keys.emplace(std::move(key), index);
            if (!added && entries_[index].rank() < entries_[at->second].rank()) at->second = index;
        };
        if (!entry.startupWMClass.empty()) claim(byWindowClass_, lowered(entry.startupWMClass));
        std::string_view id = entry.id;
        if (id.ends_with(".desktop")) id.remove_suffix(8);
        claim(byFileID_, lowered(id));
        // "org.example.Editor" for a window of class "editor".
        if (const size_t dot = id.rfind('.'); dot != std::string_view::npos && dot + 1 < id.size())
            claim(byLastIDPart_, lowered(id.substr(dot + 1)));
        if (auto program = programOf(entry, searchPath_); !program.empty()) claim(byProgram_, program);
    }
}

AppIdentity DesktopAppIdentities::identify(int32_t pid, const std::string& instance, const std::string& windowClass) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    auto named = [&](const std::unordered_map<std::string, size_t>& index) -> const Entry* {
        for (const std::string* key : {&windowClass, &instance}) {
            if (key->empty()) continue;
            auto found = index.find(lowered(*key));
            if (found != index.end()) return &entries_[found->second];
        }
        return nullptr;
    };
    const Entry* entry = named(byWindowClass_);
    if (!entry) entry = named(byFileID_);
    if (!entry) entry = named(byLastIDPart_);
    if (!entry && executableOf_) {
        const std::string program = executableOf_(pid);
        auto found = program.empty() ? byProgram_.end() : byProgram_.find(program);
        if (found != byProgram_.end()) entry = &entries_[found->second];
    }
    if (entry) return {entry->id, entry->name.empty() ? (windowClass.empty() ? entry->id : windowClass) : entry->name};
    return {windowClass, windowClass};
}

bool DesktopAppIdentities::isHiddenClass(const std::string& instance, const std::string& windowClass) {
    static constexpr std::string_view kLockers[] = {"xscreensaver", "light-locker", "i3lock", "xsecurelock", "slock", "xlock",
                                                    "gnome-screensaver", "mate-screensaver", "cinnamon-screensaver",
                                                    "xfce4-screensaver", "gcr-prompter"};
    for (const std::string* name : {&instance, &windowClass}) {
        const std::string key = lowered(*name);
        if (contains(key, "polkit") || contains(key, "authentication-agent")) return true;
        for (auto locker : kLockers)
            if (key == locker) return true;
    }
    return false;
}

}  // namespace velkora
