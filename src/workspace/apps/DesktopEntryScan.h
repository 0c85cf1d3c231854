#pragma once
// The installed applications as the installed-apps index lists them: those of the walk of the
// applications folders (desktopentries/) that a menu shows, which leaves out entries that are deleted,
// NoDisplay, nameless, not an application, whose TryExec is missing or that OnlyShowIn/NotShowIn keep
// from this desktop; and among them the desktop's file manager.
#include <optional>
#include <string>
#include <vector>

#include "desktopentries/DesktopEntries.h"
#include "workspace/apps/AppCatalog.h"

namespace velkora {

// The entries of `installed` a menu shows, as the index lists them (their IDs without ".desktop").
std::vector<AppCatalogEntry> listedApplications(const std::vector<DesktopEntry>& installed);
// The listed applications of the walk of the applications folders `folders`.
std::vector<AppCatalogEntry> scanDesktopEntries(const std::vector<std::string>& folders);
// The scan's entry of the desktop's file manager, `handler` (the default application of folders), marked
// as such; when the scan left it out (an entry kept off menus, say), it is added, so that the index always
// holds the file manager the desktop has. Unchanged without a handler or for one deleted.
void markFileManager(std::vector<AppCatalogEntry>& scan, const std::optional<DesktopEntry>& handler);
// The desktop's file manager among `installed`, as its lists name the default application of
// "inode/directory".
std::optional<DesktopEntry> desktopFileManager(const std::vector<DesktopEntry>& installed);

}  // namespace velkora
