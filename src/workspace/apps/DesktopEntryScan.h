#pragma once
// The desktop entries of the XDG data folders as the installed-apps index lists them: every ".desktop"
// file under each folder's "applications" folder (a subfolder's name joins the ID with "-"), read with
// GLib. The first folder that holds an ID decides for it, even when that entry is not to be listed:
// entries that are hidden, NoDisplay, not an application, whose TryExec is missing or that
// OnlyShowIn/NotShowIn keep from this desktop. A file that cannot be read is skipped and the scan goes on.
#include <optional>
#include <string>
#include <vector>

#include "desktopentries/DesktopEntries.h"
#include "workspace/apps/AppCatalog.h"

namespace velkora {

// "$XDG_DATA_HOME", then "$XDG_DATA_DIRS", each with "/applications".
std::vector<std::string> applicationFolders(const std::vector<std::string>& dataFolders);
// Every folder (and subfolder) a scan of `folders` reads, for watching them.
std::vector<std::string> scannedFolders(const std::vector<std::string>& folders);
std::vector<AppCatalogEntry> scanDesktopEntries(const std::vector<std::string>& folders);
// One desktop file read as the entry `id`; none when it is not to be listed.
std::optional<AppCatalogEntry> readDesktopEntry(const std::string& file, const std::string& id);
// The scan's entry of the desktop's file manager, `handler` (the default application of folders), marked
// as such; when the scan left it out (an entry kept off menus, say), it is added, so that the index always
// holds the file manager the desktop has. Unchanged without a handler or for one deleted.
void markFileManager(std::vector<AppCatalogEntry>& scan, const std::optional<DesktopEntry>& handler);
// The desktop's file manager now, as its lists name the default application of "inode/directory".
std::optional<DesktopEntry> desktopFileManager();

}  // namespace velkora
