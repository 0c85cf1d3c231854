#pragma once
// Which of this desktop's applications opens an item for a device, and opening it: the applications are
// the walk of the applications folders of the XDG data folders GLib reads, those that open the item's
// type and its default GIO's answer from the desktop's lists (desktopentries/), the item's type the MIME
// database's. Over them go the program's own refusals: no application that is a terminal or an
// interpreter, none whose Exec line the launch refuses, and none whose entry lies where a device could
// have written it (a shared folder that is no launch place) is offered or used. A launch splits the
// entry's Exec line into arguments itself and starts the program in a session of its own; no shell ever
// reads the line or the item's path.
//
// Nothing that runs code on its own is opened (programs, scripts, ".desktop" files, anything marked
// executable). Any thread; no state changes after construction.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktopentries/DesktopEntries.h"
#include "files/FilePathRules.h"

namespace velkora {

// The arguments that open `path` with `entry`: the Exec line split with its quoting rules and its field
// codes filled in (the path appended when the line takes none); none when the line is malformed or quotes
// a word with single quotes, which Exec lines do not have.
std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry, const std::string& path);

class DesktopApps {
public:
    using Launch = std::function<bool(const std::vector<std::string>& arguments)>;

    // `rules` tell where a device may write; `launch` starts a program (empty: in a new session with its
    // output sent to the null device).
    explicit DesktopApps(FileRules rules, Launch launch = {});

    // The applications that can open `path`: {"bundle": desktop id, "name", "default"}, the default first.
    nlohmann::ordered_json appsFor(const std::string& path) const;
    // Opens `path` with `app` (a desktop id) or its default application; false when it may not be opened,
    // no usable application is found or the launch fails.
    bool open(const std::string& path, const std::optional<std::string>& app) const;

    // Whether `path` is something that would run code of its own when opened.
    static bool runsCode(const std::string& path);

private:
    // The arguments that open `path` with `entry`; none when the program's refusals keep it from a device.
    std::optional<std::vector<std::string>> usableArguments(const DesktopEntry& entry, const std::string& path) const;
    // The applications installed in the XDG data folders GIO reads the desktop's lists from.
    static std::vector<DesktopEntry> installed();
    std::vector<DesktopEntry> candidates(const std::vector<DesktopEntry>& installed, const std::string& path) const;

    FileRules rules_;
    Launch launch_;
};

}  // namespace velkora
