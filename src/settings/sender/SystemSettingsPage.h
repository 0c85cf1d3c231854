#pragma once
// The sender's System page: the permissions this computer grants, automatic reconnecting, how the program
// shows itself and whether it starts at login, keeping this computer available, listing this login session
// separately, updates, the log files and an About block. Every value is the controller's, the permission
// check's or a stored setting; the page only lays them out.
#include <functional>
#include <optional>
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class CapturePermissions;
class ClosedLidAvailabilityRow;
class SenderController;
class SessionDiscoverySection;
class StageManagerSettingsSection;
class StreamDiagnosticsSection;
class UserDefaults;
class WakeForNetworkAccessRow;

// The command offered for keeping the computer awake from a terminal instead.
inline constexpr const char* kKeepAwakeCommand = "systemd-inhibit --what=sleep sleep infinity";

// The name under which the window draws the privacy shield's own section into the page.
inline constexpr const char* kPrivacyShieldBlock = "Privacy Shield";

// What the page shows beyond the controller's values; each part left out is left off the page.
struct SystemPageParts {
    bool privacyShield = false;
    ClosedLidAvailabilityRow* closedLid = nullptr;
    WakeForNetworkAccessRow* wakeForNetworkAccess = nullptr;
    SessionDiscoverySection* discovery = nullptr;
    StageManagerSettingsSection* stageManager = nullptr;
    // Holds "pairedDevices.showUserName".
    UserDefaults* defaults = nullptr;
    std::function<void()> revealLogFiles;
    std::function<void()> showWhatsNew;
    std::function<void(const std::string& url)> openLink;
    // This computer's short ID as paired devices show it; none without an own key.
    std::function<std::optional<std::string>()> ownShortID;
    // The account's full name, for the tooltip of the name switch.
    std::function<std::optional<std::string>()> userFullName;
    // Shows a note titled `title` with one button that closes it.
    std::function<void(const std::string& title, const std::string& button)> showNote;
    // A stored setting of the page changed: the page is made again.
    std::function<void()> changed;
    // The Streaming Diagnostics section.
    StreamDiagnosticsSection* diagnostics = nullptr;
};

// A tap on the Version row: the ninth tap in all, across launches, unlocks cat mode and says so once.
void registerVersionTap(UserDefaults& defaults, const std::function<void(const std::string&, const std::string&)>& showNote);

// `permissions`: what this program may do on the display; none: nothing is granted. `copyText`: puts
// text on the clipboard.
SettingsPage systemSettingsPage(SenderController& controller, CapturePermissions* permissions,
                                std::function<void(const std::string&)> copyText = {}, const SystemPageParts& parts = {});

}  // namespace velkora
