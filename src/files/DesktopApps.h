#pragma once
// The applications of this desktop and which of them opens an item: ".desktop" files under the
// "applications" folders of the data folders, defaults and associations from "mimeapps.list", the item's
// type from the MIME database. A launch splits the entry's Exec line into arguments itself and starts the
// program in a session of its own; no shell ever reads the line or the item's path.
//
// Nothing that runs code on its own is opened (programs, scripts, ".desktop" files, anything marked
// executable), and no application that is a terminal or an interpreter is ever offered or used.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct DesktopEntry {
    std::string id;    // "org.example.Viewer.desktop"
    std::string file;  // where it was read from
    std::string name;
    std::string exec;
    std::string icon;
    std::string startupWMClass;  // the WM_CLASS its windows carry, when the entry says
    bool terminal = false;
    bool hidden = false;  // "Hidden=true": the entry counts as deleted
    std::vector<std::string> mimeTypes;
    std::vector<std::string> categories;
};

// The "[Desktop Entry]" group of a ".desktop" file's text; none when it is no application.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& text);
// The applications of the "applications" folders under `dataFolders` (the first folder ranks highest; its
// subfolders name ids joined with "-"), in rank order, deleted ones left out.
std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& dataFolders);
// The arguments that open `path` with `entry`: the Exec line split with its quoting rules and its field
// codes filled in (the path appended when the line takes none); none when the line is malformed.
std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry, const std::string& path);

class DesktopApps {
public:
    struct Folders {
        std::vector<std::string> config;  // "$XDG_CONFIG_HOME", then "$XDG_CONFIG_DIRS"
        std::vector<std::string> data;    // "$XDG_DATA_HOME", then "$XDG_DATA_DIRS"
        static Folders fromEnvironment();
    };
    using Launch = std::function<bool(const std::vector<std::string>& arguments)>;

    // `launch` starts a program; empty: in a new session with its output sent to the null device.
    explicit DesktopApps(Folders folders, Launch launch = {});

    // The applications that can open `path`: {"bundle": desktop id, "name", "default"}, the default first.
    nlohmann::ordered_json appsFor(const std::string& path) const;
    // Opens `path` with `app` (a desktop id) or its default application; false when it may not be opened,
    // no usable application is found or the launch fails.
    bool open(const std::string& path, const std::optional<std::string>& app) const;

    // Whether `path` is something that would run code of its own when opened.
    static bool runsCode(const std::string& path);

private:
    struct Catalog;
    Catalog read() const;
    std::vector<DesktopEntry> candidates(const Catalog& catalog, const std::string& path) const;

    Folders folders_;
    Launch launch_;
};

}  // namespace velkora
