#include "shell/LoginItem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "foundation/Paths.h"
#include "shell/ApplicationID.h"

namespace velkora {

namespace {

// A desktop entry's keys of the main group, values unescaped only as far as these checks need.
std::map<std::string, std::string> entryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inMain = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t start = line.find_first_not_of(' ', eq + 1);
        keys[key] = start == std::string::npos ? "" : line.substr(start);
    }
    return keys;
}

// One argument of an "Exec" value: quoted, with the characters the quoting reserves escaped, then the
// backslashes escaped once more for the string value, and "%" doubled for the field codes.
std::optional<std::string> quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path entryPath, std::optional<std::filesystem::path> program)
    : entryPath_(std::move(entryPath)), program_(std::move(program)) {}

AutostartLoginItem AutostartLoginItem::standard() {
    std::error_code ec;
    std::optional<std::filesystem::path> program;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute() && !self.string().ends_with(" (deleted)")) program = self;
    return AutostartLoginItem(paths::configHome() / "autostart" / (std::string(kApplicationID) + ".desktop"), program);
}

std::optional<std::string> AutostartLoginItem::execLine() const {
    if (!program_ || !program_->is_absolute()) return std::nullopt;
    auto quoted = quotedExecArgument(program_->string());
    if (!quoted) return std::nullopt;
    return std::string("env ") + kLoginItemLaunchVariable + "=1 " + *quoted;
}

std::filesystem::path AutostartLoginItem::earlierEntryPath() const { return entryPath_.parent_path() / "velkora.desktop"; }

int AutostartLoginItem::status() const {
    auto exec = execLine();
    if (!exec) return loginItemStatus::notFound;
    auto text = paths::readPrivateFile(entryPath_);
    if (!text) return loginItemStatus::otherProgram;  // unreadable, or not a plain file
    if (!*text && earlierEntryPath() != entryPath_) text = paths::readPrivateFile(earlierEntryPath());
    if (!text) return loginItemStatus::otherProgram;
    if (!*text) return loginItemStatus::notRegistered;
    auto keys = entryKeys(**text);
    if (keys["Exec"] != *exec) return loginItemStatus::otherProgram;
    if (keys["Hidden"] == "true" || keys["X-GNOME-Autostart-enabled"] == "false") return loginItemStatus::requiresApproval;
    return loginItemStatus::enabled;
}

Status AutostartLoginItem::registerItem() {
    auto exec = execLine();
    if (!exec) return failure("this program's location cannot be started from the autostart folder", ENOENT);
    std::error_code ec;
    std::filesystem::create_directories(entryPath_.parent_path(), ec);
    if (ec) return failure("could not create " + entryPath_.parent_path().string() + ": " + ec.message(), ec.value());
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Velkora\n"
        "Exec=" + *exec + "\n"
        "Icon=" + kApplicationID + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (auto written = paths::writeFileAtomically(entryPath_, entry); !written) return written;
    if (earlierEntryPath() != entryPath_) ::unlink(earlierEntryPath().c_str());
    return {};
}

Status AutostartLoginItem::unregisterItem() {
    for (const auto& path : {entryPath_, earlierEntryPath()}) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            int err = errno;
            return failure("could not remove " + path.string() + ": " + paths::errnoText(err), err);
        }
    }
    return {};
}

Status registerLoginItem(LoginItemService& service, bool enable) {
    int status = service.status();
    if (enable && status == loginItemStatus::enabled) return {};
    if (!enable && status == loginItemStatus::notRegistered) return {};
    return enable ? service.registerItem() : service.unregisterItem();
}

std::optional<std::string> startAtLoginStatusNote(int status) {
    switch (status) {
        case loginItemStatus::notRegistered:
        case loginItemStatus::enabled: return std::nullopt;
        case loginItemStatus::requiresApproval:
            return "Approve Velkora in your desktop's startup applications settings to finish enabling Start at Login.";
        case loginItemStatus::notFound: return "Start at Login is unavailable for this build.";
        default: return "Start at Login status is unknown.";
    }
}

bool takeLoginItemLaunchMarker() {
    const char* value = std::getenv(kLoginItemLaunchVariable);
    bool marked = value && std::strcmp(value, "1") == 0;
    ::unsetenv(kLoginItemLaunchVariable);
    return marked;
}

}  // namespace velkora
