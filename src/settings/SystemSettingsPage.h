#pragma once
// The sender's System page: the permissions this computer grants, automatic reconnecting, how the program
// shows itself and whether it starts at login, keeping this computer available, and updates. Every value
// is the controller's or the permission check's; the page only lays them out.
#include <functional>
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class CapturePermissions;
class SenderController;

// The command offered for keeping the computer awake from a terminal instead.
inline constexpr const char* kKeepAwakeCommand = "systemd-inhibit --what=sleep sleep infinity";

// `permissions`: what this program may do on the display; none: nothing is granted. `copyText`: puts
// text on the clipboard.
SettingsPage systemSettingsPage(SenderController& controller, CapturePermissions* permissions,
                                std::function<void(const std::string&)> copyText = {});

}  // namespace velkora
