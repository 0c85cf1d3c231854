#pragma once
// Start at login: the program's entry in the desktop's autostart folder, its status in the settings'
// plain words, and whether this launch came from that entry.
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace velkora {

// Raw values of the login item's status; other values may appear and read as unknown.
namespace loginItemStatus {
inline constexpr int notRegistered = 0;
inline constexpr int enabled = 1;
inline constexpr int requiresApproval = 2;
inline constexpr int notFound = 3;
inline constexpr int otherProgram = 4;  // the entry starts some other program (an older copy, a hand-made entry)
}  // namespace loginItemStatus

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual int status() const = 0;
    virtual Status registerItem() = 0;
    virtual Status unregisterItem() = 0;
};

// The marker the entry's command line sets for the program it starts.
inline constexpr const char* kLoginItemLaunchVariable = "VELKORA_LOGIN_ITEM_LAUNCH";

// "$XDG_CONFIG_HOME/autostart/org.velkora.Velkora.desktop" (named after the application identifier, with its
// icon), starting `program` with the launch marker set. An entry an earlier version wrote beside it as
// "velkora.desktop" counts as this one, and goes when the entry is written or removed.
//  - not registered: no entry;
//  - enabled: the entry starts this program and the desktop has not turned it off;
//  - requires approval: the entry is ours but turned off in the desktop's start-up settings ("Hidden" or
//    "X-GNOME-Autostart-enabled=false"); registering writes it afresh;
//  - not found: this program's own path is unknown or cannot be written into an entry.
class AutostartLoginItem final : public LoginItemService {
public:
    AutostartLoginItem(std::filesystem::path entryPath, std::optional<std::filesystem::path> program);
    // The user's autostart folder and the running program (/proc/self/exe).
    static AutostartLoginItem standard();

    int status() const override;
    Status registerItem() override;
    Status unregisterItem() override;

    const std::filesystem::path& entryPath() const { return entryPath_; }
    // The entry's "Exec" value for the program, or none when the path cannot be written safely.
    std::optional<std::string> execLine() const;

private:
    std::filesystem::path earlierEntryPath() const;

    std::filesystem::path entryPath_;
    std::optional<std::filesystem::path> program_;
};

Status registerLoginItem(LoginItemService& service, bool enable);
std::optional<std::string> startAtLoginStatusNote(int status);

// Whether this launch came from the autostart entry. Reads and removes the marker so that programs
// started from here do not inherit it; call once, early in main, before any thread exists.
bool takeLoginItemLaunchMarker();

}  // namespace velkora
