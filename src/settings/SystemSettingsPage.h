#pragma once
// The sender's System page: the permissions this computer grants, automatic reconnecting, how the program
// shows itself and whether it starts at login, keeping this computer available, and updates. Every value
// is the controller's or the permission check's; the page only lays them out.
#include "settings/SettingsPage.h"

namespace velkora {

class CapturePermissions;
class SenderController;

// `permissions`: what this program may do on the display; none: nothing is granted.
SettingsPage systemSettingsPage(SenderController& controller, CapturePermissions* permissions);

}  // namespace velkora
