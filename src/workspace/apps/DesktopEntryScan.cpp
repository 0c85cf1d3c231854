#include "workspace/apps/DesktopEntryScan.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace velkora {
namespace {

namespace fs = std::filesystem;

// The entries of one folder sorted by name, so that a scan does not depend on the order the folder
// lists them in; `prefix` joins a subfolder's name to the IDs under it.
void scanFolder(const fs::path& folder, const std::string& prefix, std::set<std::string>& seen, std::vector<AppCatalogEntry>& out,
                int depth) {
    std::error_code error;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) children.push_back(*it);
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
        const std::string name = child.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind;
        if (child.is_directory(kind)) {
            if (depth < 8) scanFolder(child.path(), prefix + name + "-", seen, out, depth + 1);
            continue;
        }
        if (!name.ends_with(".desktop") || name.size() == 8 || !child.is_regular_file(kind)) continue;
        const std::string id = prefix + name.substr(0, name.size() - 8);
        if (!seen.insert(id).second) continue;
        if (auto entry = readDesktopEntry(child.path().string(), id)) out.push_back(std::move(*entry));
    }
}

void collectFolders(const fs::path& folder, std::vector<std::string>& out, int depth) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
    out.push_back(folder.string());
    if (depth >= 8) return;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind) && it->path().filename().string().front() != '.') collectFolders(it->path(), out, depth + 1);
    }
}

}  // namespace

std::vector<std::string> applicationFolders(const std::vector<std::string>& dataFolders) {
    std::vector<std::string> folders;
    for (const auto& data : dataFolders)
        if (!data.empty()) folders.push_back((fs::path(data) / "applications").string());
    return folders;
}

std::vector<std::string> scannedFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (const auto& folder : folders) collectFolders(folder, out, 0);
    return out;
}

std::vector<AppCatalogEntry> scanDesktopEntries(const std::vector<std::string>& folders) {
    std::vector<AppCatalogEntry> entries;
    std::set<std::string> seen;
    for (const auto& folder : folders) scanFolder(folder, "", seen, entries, 0);
    return entries;
}

std::optional<AppCatalogEntry> readDesktopEntry(const std::string& file, const std::string& id) {
    // GLib refuses a file that is no application or whose TryExec program is missing.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (!info) return std::nullopt;
    std::optional<AppCatalogEntry> entry;
    // GLib names an entry without a Name "Unnamed": such an entry is not listed.
    char* named = g_desktop_app_info_get_string(info, "Name");
    char* icon = g_desktop_app_info_get_string(info, "Icon");
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    if (named && *named && !g_desktop_app_info_get_is_hidden(info) && g_app_info_should_show(G_APP_INFO(info)) && name && *name)
        entry = AppCatalogEntry{id, name, file, icon ? icon : ""};
    g_free(named);
    g_free(icon);
    g_object_unref(info);
    return entry;
}

void markFileManager(std::vector<AppCatalogEntry>& scan, const std::optional<DesktopEntry>& handler) {
    if (!handler || handler->hidden || handler->id.empty()) return;
    std::string id = handler->id;
    if (id.ends_with(".desktop") && id.size() > 8) id.resize(id.size() - 8);
    for (auto& entry : scan)
        if (entry.id == id) {
            entry.fileManager = true;
            return;
        }
    const std::string& name = !handler->displayName.empty() ? handler->displayName : handler->name;
    if (name.empty() || handler->file.empty()) return;
    scan.push_back(AppCatalogEntry{id, name, handler->file, handler->icon, true});
}

std::optional<DesktopEntry> desktopFileManager() { return defaultApplicationForType("inode/directory"); }

}  // namespace velkora
