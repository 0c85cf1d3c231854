#pragma once
// The applications installed on this computer, found by one walk of the "applications" folders and each
// read by GLib's GIO with its own rules: an entry that is no application, whose TryExec or Exec program is
// missing or whose Exec line GIO cannot split is no entry; names come in the user's language (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG); list keys are split as GLib splits them, its escapes ("\;", "\s", "\\")
// undone. Over the walk go two filters: what a menu of applications shows, and what opens a MIME type by
// the desktop's lists ("mimeapps.list", the "$XDG_CURRENT_DESKTOP"-named "<desktop>-mimeapps.list" ahead
// of it, and the "mimeinfo.cache" of each applications folder, in the XDG folders the environment names,
// which GIO reads once and then watches).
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
    bool shown = false;   // neither NoDisplay nor kept from this desktop by OnlyShowIn/NotShowIn
    std::vector<std::string> mimeTypes;   // "MimeType"
    std::vector<std::string> categories;  // "Categories"
};

// The text of a ".desktop" file as an entry; none when GIO does not take it for an application.
std::optional<DesktopEntry> parseDesktopEntry(const std::string& text);

// The XDG data folders as GLib reads them from the environment, once: "$XDG_DATA_HOME", then
// "$XDG_DATA_DIRS" (each its default when unset). The desktop's lists come from these folders, so a walk
// of their applications folders holds every entry the lists can name.
std::vector<std::string> desktopDataFolders();
// "<folder>/applications" of each of `dataFolders` ("$XDG_DATA_HOME", then "$XDG_DATA_DIRS").
std::vector<std::string> applicationFolders(const std::vector<std::string>& dataFolders);

// The walk: the applications of the applications folders `folders`, the first ranking highest. Each
// ".desktop" file in them or in their subfolders (a subfolder's name joins the ID with "-"; names
// starting with "." and folders more than 8 deep are passed over) is an ID, and the first folder that
// holds an ID decides for it, even where that entry is deleted or GIO refuses it: such IDs are left out.
// In folder order, by name within a folder; a file that cannot be read is passed over.
std::vector<DesktopEntry> installedApplications(const std::vector<std::string>& folders);
// Every folder the walk of `folders` reads, for watching them.
std::vector<std::string> walkedFolders(const std::vector<std::string>& folders);
// The entry of `installed` whose ID is `id`.
std::optional<DesktopEntry> installedApplication(const std::vector<DesktopEntry>& installed, const std::string& id);

// Whether a menu of applications shows `entry`: one with a name, not deleted, shown on this desktop.
bool shownInMenus(const DesktopEntry& entry);

// The entries of `installed` that open `mimeType` by the desktop's lists: its default first (when it has
// one), then the others in GIO's order (the type's own before those of the types it is a kind of), each
// once.
std::vector<DesktopEntry> applicationsForType(const std::vector<DesktopEntry>& installed, const std::string& mimeType);
// The entry of `installed` that opens `mimeType` by default, as GIO answers from the desktop's lists (the
// one they name as the default, else the first they recommend); none when they name none.
std::optional<DesktopEntry> defaultApplicationForType(const std::vector<DesktopEntry>& installed, const std::string& mimeType);

}  // namespace velkora
