#include "workspace/apps/DesktopEntryScan.h"

namespace velkora {
namespace {

std::string withoutEnding(std::string id) {
    if (id.ends_with(".desktop") && id.size() > 8) id.resize(id.size() - 8);
    return id;
}

}  // namespace

std::vector<AppCatalogEntry> listedApplications(const std::vector<DesktopEntry>& installed) {
    std::vector<AppCatalogEntry> entries;
    for (const auto& entry : installed)
        if (shownInMenus(entry)) entries.push_back(AppCatalogEntry{withoutEnding(entry.id), entry.name, entry.file, entry.icon});
    return entries;
}

std::vector<AppCatalogEntry> scanDesktopEntries(const std::vector<std::string>& folders) {
    return listedApplications(installedApplications(folders));
}

void markFileManager(std::vector<AppCatalogEntry>& scan, const std::optional<DesktopEntry>& handler) {
    if (!handler || handler->hidden || handler->id.empty()) return;
    const std::string id = withoutEnding(handler->id);
    for (auto& entry : scan)
        if (entry.id == id) {
            entry.fileManager = true;
            return;
        }
    const std::string& name = !handler->displayName.empty() ? handler->displayName : handler->name;
    if (name.empty() || handler->file.empty()) return;
    scan.push_back(AppCatalogEntry{id, name, handler->file, handler->icon, true});
}

std::optional<DesktopEntry> desktopFileManager(const std::vector<DesktopEntry>& installed) {
    return defaultApplicationForType(installed, "inode/directory");
}

}  // namespace velkora
