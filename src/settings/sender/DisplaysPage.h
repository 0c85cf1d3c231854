#pragma once
// The Displays page: the default display mode, Window mode, the default mirror display, the connected
// devices' modes and the default shape of extended displays.
#include "settings/SettingsPage.h"

namespace velkora {

class MirrorDisplayPicker;
class RemoteFilesSection;
class SenderController;
class UserDefaults;

// `picker`: the default mirror display's picker, shown while the default mode is Mirror; `files`: the
// approved folders' section, left out when none.
SettingsPage displaysPage(SenderController& controller, UserDefaults& defaults, MirrorDisplayPicker& picker,
                          RemoteFilesSection* files = nullptr);

}  // namespace velkora
