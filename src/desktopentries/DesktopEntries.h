#pragma once
// The desktop entries of this computer, all read by GLib's GIO with its own rules: an entry that is no
// application, whose TryExec or Exec program is missing or whose Exec line GIO cannot split is no entry;
// names come in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The entries for a MIME type
// and its default come from the desktop's lists ("mimeapps.list", the "$XDG_CURRENT_DESKTOP"-named
// "<desktop>-mimeapps.list" ahead of it, and the "mimeinfo.cache" of each applications folder) in the
// XDG folders the environment names, which GIO reads once and then watches.
//
// Plain functions over GIO, whose caches take their own lock: any thread, no lock of ours.
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct DesktopEntry {
    std::string id;           // "org.example.Viewer.desktop"
    std::string file;         // where it was read from; empty for an entry read from text
    std::string name;         // "Name" in the user's language; empty when the entry has none
    std::string displayName;  // the name a list of applications shows (GIO's display name)
    std::string exec;         // the Exec line, its value escapes undone
    std::string icon;
    std::string startupWMClass;  // the WM_CLASS its windows carry, when the entry says
    bool terminal = false;
    bool hidden = false;  // "Hidden=true": the entry counts as deleted
    std::vector<std::string> mimeTypes;
    std::vector<std::string> categories;
};

// The text of a ".desktop" file as an entry; none when GIO does not take it for an application.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& text);

// The applications of the "applications" folders under `dataFolders` (the first folder ranks highest; its
// subfolders name ids joined with "-"), each ID from the first folder that holds it, in rank order and by
// file name within a folder; deleted ones and those GIO refuses left out.
std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& dataFolders);

// The installed application `id` as the environment's XDG folders hold it; none when it is not there,
// deleted or refused.
std::optional<DesktopEntry> installedApplication(const std::string& id);

// The applications that open `mimeType` by the desktop's lists: its default first (when it has one), then
// the others in GIO's order (the type's own before those of the types it is a kind of), each once.
std::vector<DesktopEntry> applicationsForType(const std::string& mimeType);
// The application that opens `mimeType` by default, as GIO answers from the desktop's lists (the one they
// name as the default, else the first they recommend); none when they name none.
std::optional<DesktopEntry> defaultApplicationForType(const std::string& mimeType);

}  // namespace velkora
