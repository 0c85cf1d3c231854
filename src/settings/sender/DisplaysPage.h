#pragma once
// The Displays page: the default display mode, Window mode, the default mirror display, the connected
// devices' modes, the default shape of extended displays and the way to the desktop's own display
// arrangement.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora {

class MirrorDisplayPicker;
class RemoteFilesSection;
class SenderController;
class UserDefaults;

// A program that shows the desktop's own display arrangement: its absolute path and its arguments.
struct DisplaySettingsProgram {
    std::string path;
    std::vector<std::string> arguments;
    bool operator==(const DisplaySettingsProgram&) const = default;
};
// The first of a fixed list that `runnable` says can be run: GNOME Settings' Displays panel, KDE's screen
// settings through kcmshell6 or System Settings, then ARandR; none when none can.
std::optional<DisplaySettingsProgram> displaySettingsProgram(const std::function<bool(const std::string&)>& runnable);

// Where "Arrange Displays…" goes. `runnable`: whether an absolute path can be run, asked at each build;
// none: whether it names an executable file. `open`: starts the program; none: nothing opens.
struct DisplayArrangementParts {
    std::function<bool(const std::string&)> runnable;
    std::function<void(const DisplaySettingsProgram&)> open;
};

// `picker`: the default mirror display's picker, shown while the default mode is Mirror; `files`: the
// approved folders' section, left out when none.
SettingsPage displaysPage(SenderController& controller, UserDefaults& defaults, MirrorDisplayPicker& picker,
                          RemoteFilesSection* files = nullptr, const DisplayArrangementParts& arrange = {});

}  // namespace velkora
