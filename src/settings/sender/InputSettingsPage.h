#pragma once
// The sender's Input page: the master switch for remote control, whether input may be posted (while a
// session is live), and each paired device's policy for input-control requests. Every value is the
// controller's; a device may not be raised to Always Allow while some device controls this computer.
#include "settings/SettingsPage.h"

namespace velkora {

class CapturePermissions;
class SenderController;

// `permissions`: whether input may be posted; none: it is not.
SettingsPage inputSettingsPage(SenderController& controller, CapturePermissions* permissions);

}  // namespace velkora
