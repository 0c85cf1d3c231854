#include "files/FilePathRules.h"

#include <cctype>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/text/Utf8Text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace velkora {

std::string percentEncodedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}
namespace {

// Folders directly in the home that are protected with everything below them; compared ignoring case.
constexpr std::array<std::string_view, 24> kProtectedHomeNames{
    ".ssh",          ".gnupg",          ".aws",     ".azure",       ".kube",         ".docker",
    ".config",       ".netrc",          ".npmrc",   ".pypirc",      ".git-credentials", ".password-store",
    ".local",        ".gcloud",         ".terraform.d", ".vault-token", ".zsh_history", ".bash_history",
    ".Trash",        ".cache",          ".mozilla", ".pki",         ".thunderbird",  ".var"};

std::string foldedCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// `path` equals `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    if (folder == "/") return startsWith(path, "/");
    return startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

bool anyPieceHidden(std::string_view rest) {
    for (auto piece : pathPieces(rest))
        if (piece.front() == '.') return true;
    return false;
}

std::string resolvedOrAsGiven(const std::string& path) { return FileRules::realPath(path).value_or(path); }

// The files and folders in a home that a login shell, a graphical session or a window manager reads and
// runs at its start or end, by their names there (those of the XDG config home are below it already).
constexpr std::string_view kStartFileNames[] = {
    // shells
    ".profile", ".bash_profile", ".bash_login", ".bashrc", ".bash_aliases", ".bash_logout", ".zshenv", ".zprofile",
    ".zshrc", ".zlogin", ".zlogout", ".cshrc", ".tcshrc", ".login", ".logout", ".kshrc", ".mkshrc",
    ".pam_environment",
    // the X session and what it starts
    ".xprofile", ".xsession", ".Xsession", ".xsessionrc", ".xinitrc", ".xserverrc", ".Xclients", ".gnomerc",
    ".xbindkeysrc", ".vnc",
    // window managers that keep their start files in the home
    ".fluxbox", ".icewm", ".xmonad", ".i3", ".e16", ".fvwm", ".fvwm2rc", ".dwm", ".twmrc", ".ctwmrc", ".ratpoisonrc",
    ".spectrwm.conf", ".blackboxrc", ".kde", ".kde4", ".openbox"};

}  // namespace

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

FileRules FileRules::forCurrentUser() {
    FileRules rules;
    // The account's own home, not $HOME, which whoever starts the program may point anywhere; without an
    // account the home is "/", where nothing can be approved.
    const std::filesystem::path accountHome = paths::folders().accountHome;
    rules.home = accountHome.is_absolute() ? accountHome.string() : "/";
    std::string user;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        user = found->pw_name;
    if (!user.empty()) {
        rules.volumeFolders.push_back("/media/" + user);
        rules.volumeFolders.push_back("/run/media/" + user);
    }
    rules.volumeFolders.push_back("/mnt");
    rules.programFolders = {paths::appDataDir().string(), paths::appConfigDir().string(),
                            (paths::stateHome() / "Velkora").string(), logging::logDirectory().string(),
                            paths::runtimeDir().string()};
    const paths::Folders folders = paths::folders();
    SessionFolders session;
    session.homes = {rules.home};
    if (folders.home.is_absolute() && folders.home.string() != rules.home) session.homes.push_back(folders.home.string());
    session.configHome = folders.configHome.string();
    session.dataHome = folders.dataHome.string();
    session.stateHome = folders.stateHome.string();
    for (const auto& folder : folders.configDirs) session.configDirs.push_back(folder.string());
    for (const auto& folder : folders.dataDirs) session.dataDirs.push_back(folder.string());
    session.zdotDir = folders.zdotDir.string();
    rules.launchPlaces = launchPlacesOf(session);
    return rules;
}

std::vector<std::string> FileRules::launchPlacesOf(const SessionFolders& folders) {
    std::vector<std::string> places;
    auto add = [&](const std::string& place) {
        if (!place.empty() && std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    };
    auto addStartFiles = [&](const std::string& folder) {
        for (auto name : kStartFileNames) add(folder + "/" + std::string(name));
    };
    std::vector<std::string> homes;
    for (const auto& home : folders.homes)
        if (!home.empty() && home != "/") homes.push_back(resolvedOrAsGiven(home));
    add(folders.configHome);
    add(folders.dataHome);
    add(folders.stateHome);
    // The system's folders are not the user's to change; one the user's session adds in a home is.
    auto addWhenInAHome = [&](const std::string& folder) {
        const std::string real = resolvedOrAsGiven(folder);
        for (const auto& home : homes)
            if (isAtOrBelow(foldedCase(real), foldedCase(home))) return add(folder);
    };
    for (const auto& folder : folders.configDirs) addWhenInAHome(folder);
    for (const auto& folder : folders.dataDirs) addWhenInAHome(folder);
    for (const auto& home : folders.homes)
        if (!home.empty() && home != "/") addStartFiles(home);
    if (!folders.zdotDir.empty()) addStartFiles(folders.zdotDir);
    return places;
}

FileRules FileRules::withHomeResolved() const {
    FileRules resolved = *this;
    resolved.home = resolvedOrAsGiven(home);
    for (auto& folder : resolved.programFolders) folder = resolvedOrAsGiven(folder);
    for (auto& place : resolved.launchPlaces) place = resolvedOrAsGiven(place);
    resolved.homeIsResolved = true;
    return resolved;
}

bool FileRules::isValidName(std::string_view name, bool allowHidden) {
    if (name.empty() || name.size() >= 256 || name == "." || name == ".." || !isWellFormedUtf8(name)) return false;
    if (name.front() == '.' && !allowHidden) return false;
    if (name.find_first_of(std::string_view("/:\0", 3)) != std::string_view::npos) return false;
    return !startsWith(name, kUploadTempPrefix);
}

std::optional<std::string> FileRules::realPath(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) return std::nullopt;
    struct stat st {};
    // Something is there (a dangling or looping link): where it leads is unknown.
    if (::lstat(path.c_str(), &st) == 0) return std::nullopt;
    auto parent = realPath(slash == 0 ? std::string("/") : path.substr(0, slash));
    if (!parent) return std::nullopt;
    return (*parent == "/" ? std::string() : *parent) + "/" + path.substr(slash + 1);
}

bool FileRules::isProtected(const std::string& path) const {
    const std::string p = foldedCase(path);
    const std::string h = foldedCase(homeIsResolved ? home : resolvedOrAsGiven(home));
    if (isAtOrBelow(p, h + "/library")) return true;
    for (const auto& folder : programFolders)
        if (isAtOrBelow(p, foldedCase(homeIsResolved ? folder : resolvedOrAsGiven(folder)))) return true;
    if (startsWith(p, h + "/")) {
        auto pieces = pathPieces(std::string_view(p).substr(h.size() + 1));
        if (!pieces.empty())
            for (auto name : kProtectedHomeNames)
                if (pieces.front() == foldedCase(name)) return true;
    }
    // Another user's home folder.
    const std::string users = foldedCase(usersFolder);
    if (startsWith(p, users + "/")) {
        auto pieces = pathPieces(std::string_view(p).substr(users.size() + 1));
        if (!pieces.empty() && users + "/" + std::string(pieces.front()) != h &&
            !isAtOrBelow(h, users + "/" + std::string(pieces.front())))
            return true;
    }
    return false;
}

bool FileRules::holdsProgramFolder(const std::string& path) const {
    const std::string p = foldedCase(path);
    for (const auto& folder : programFolders)
        if (isAtOrBelow(foldedCase(homeIsResolved ? folder : resolvedOrAsGiven(folder)), p)) return true;
    return false;
}

bool FileRules::touchesLaunchPlace(const std::string& path) const {
    const std::string p = foldedCase(path);
    for (const auto& place : launchPlaces) {
        const std::string real = foldedCase(homeIsResolved ? place : resolvedOrAsGiven(place));
        if (isAtOrBelow(p, real) || isAtOrBelow(real, p)) return true;
    }
    return false;
}

bool FileRules::isInLaunchPlace(const std::string& path) const {
    const std::string p = foldedCase(resolvedOrAsGiven(path));
    for (const auto& place : launchPlaces)
        if (isAtOrBelow(p, foldedCase(homeIsResolved ? place : resolvedOrAsGiven(place)))) return true;
    return false;
}

bool FileRules::isShareableRoot(const std::string& path) const {
    const std::string r = resolvedOrAsGiven(path);
    const std::string h = resolvedOrAsGiven(home);
    if (foldedCase(r) == foldedCase(h)) return r == h;
    if (isInLaunchPlace(r)) return false;
    if (startsWith(r, h + "/")) return !isProtected(r) && !anyPieceHidden(std::string_view(r).substr(h.size() + 1));
    for (const auto& folder : volumeFolders) {
        const std::string volumes = resolvedOrAsGiven(folder);
        if (startsWith(r, volumes + "/"))
            return !anyPieceHidden(std::string_view(r).substr(volumes.size() + 1)) && !isProtected(r);
    }
    return false;
}

std::optional<std::string> FileRules::resolve(const std::string& root, const std::vector<std::string>& components,
                                              bool showHidden) const {
    if (components.size() > 64) return std::nullopt;
    std::string joined = root;
    for (const auto& component : components) {
        if (!isValidName(component, showHidden)) return std::nullopt;
        joined += "/" + component;
    }
    const auto base = realPath(root);
    if (!base) return std::nullopt;
    return resolveBelow(*base, joined, showHidden);
}

std::optional<std::string> FileRules::resolveBelow(const std::string& base, const std::string& path,
                                                   bool showHidden) const {
    const auto candidate = realPath(path);
    if (!candidate || !isAtOrBelow(*candidate, base)) return std::nullopt;
    if (isProtected(*candidate)) return std::nullopt;
    // A link may lead to a hidden place that no component named.
    if (!showHidden && *candidate != base && anyPieceHidden(std::string_view(*candidate).substr(base.size())))
        return std::nullopt;
    return candidate;
}

bool FileRules::isInsideRoot(const std::string& path, const std::string& root, bool showHidden) const {
    const std::string r = resolvedOrAsGiven(root);
    if (!isAtOrBelow(path, r)) return false;
    if (isProtected(path)) return false;
    return showHidden || path.size() <= r.size() || !anyPieceHidden(std::string_view(path).substr(r.size()));
}

}  // namespace velkora
