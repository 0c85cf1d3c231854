#pragma once
// The page dispatch of the sender's settings window: the page of a category, built from what the pages
// observe. A page not yet built shows its title only.
#include "settings/sender/DevicesPage.h"
#include "settings/sender/DisplaysPage.h"
#include "settings/window/SettingsCategory.h"
#include "settings/SettingsPage.h"
#include "settings/sender/SystemSettingsPage.h"

#include <functional>
#include <string>

namespace velkora {

class CapturePermissions;
class ClipboardHub;
class DisplayRolePage;
class MirrorDisplayPicker;
class PrivacyShield;
class RemoteAccessPage;
class RemoteFilesSection;
class RunningReceiverPages;
class SenderController;
class SettingsNavigationModel;
class UserDefaults;

// What the pages are built from; the window lends it for the page's life.
struct SettingsPageContext {
    SenderController& controller;
    SettingsNavigationModel& navigation;
    // The settings the pages bind themselves; none: such pages show their title only.
    UserDefaults* defaults = nullptr;
    // The Displays page's picker of the default mirror display.
    MirrorDisplayPicker* mirrorPicker = nullptr;
    // The Displays page's approved folders.
    RemoteFilesSection* remoteFiles = nullptr;
    // Whether input may be posted, asked again at each build; none: it may not.
    CapturePermissions* permissions = nullptr;
    // Puts plain text on the clipboard, replacing what was there; none: nothing is copied.
    std::function<void(const std::string&)> copyText;
    // The System page's parts beyond the controller's values.
    SystemPageParts system;
    // Whose section the System page embeds; none: it embeds none.
    PrivacyShield* shield = nullptr;
    // The receiver role's pages; none: the page that shows them shows its title only.
    RunningReceiverPages* receiverPages = nullptr;
    // The Clipboard page's hub; none: that page shows its title only.
    ClipboardHub* clipboard = nullptr;
    // This computer as a display; none: its page shows the receiver's pages alone and the Overview its title.
    DisplayRolePage* displayRole = nullptr;
    // The Devices page's pairing actions beyond the controller.
    DevicePairingActions devicePairing;
    // What the Devices page keeps between its builds; none: it offers no clean-up of older pairings.
    DevicesPageState* devicesState = nullptr;
    // The Remote Access page's state; none: that page shows its title only.
    RemoteAccessPage* remoteAccess = nullptr;
    // Where the Displays page's "Arrange Displays…" goes.
    DisplayArrangementParts arrangeDisplays;
};

SettingsPage settingsPage(SettingsCategory category, SettingsPageContext& context);
// The question the page of `category` asks over itself now, if any.
std::optional<SettingsAlert> settingsPageAlert(SettingsCategory category, SettingsPageContext& context);

}  // namespace velkora
