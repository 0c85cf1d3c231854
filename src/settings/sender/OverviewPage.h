#pragma once
// The sender's Overview page, the first of its settings window: whether the permissions the program needs
// are in place, the devices using this computer now with each stream's state and quick controls, and,
// while none is, the paired devices in reach and the devices nearby to connect or pair. Read afresh from
// the controller and the permissions at each build; buttons call them and the outcome comes back as a
// new page.
#include <functional>

#include "settings/sender/DevicesPage.h"
#include "settings/SettingsPage.h"

namespace velkora {

class CapturePermissions;
class SenderController;

struct OverviewPageParts {
    // Whether the permissions are granted, asked at each build; none: neither is.
    CapturePermissions* permissions = nullptr;
    DevicePairingActions pairing;
    // Open the Displays, Devices and System pages.
    std::function<void()> showDisplays;
    std::function<void()> showDevices;
    std::function<void()> showSystem;
};

SettingsPage overviewPage(SenderController& controller, const OverviewPageParts& parts);

}  // namespace velkora
