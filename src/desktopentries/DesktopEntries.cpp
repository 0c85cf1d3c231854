/*
 * Reads desktop files through GIO into plain DesktopEntry values and answers lookups from a list
 * the caller holds. One recursive walk serves both installedApplications and walkedFolders, which
 * differ only in the callbacks they pass. Entries read from text or from a file go through
 * adopted, which copies what is needed and drops the GIO reference, so no GIO pointer outlives a
 * call. The MIME type lookups take only IDs from GIO and find them in the given list, so an
 * application absent from that list is not returned.
 */
#include "desktopentries/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

namespace velkora {
namespace {

namespace fs = std::filesystem;

// The starting folder has depth 0: a folder at depth 8 is still read, its subfolders are not. The
// limit also ends a walk through a symbolic link to a parent folder, since is_directory follows
// links.
constexpr int kDeepestFolder = 8;
constexpr std::string_view kEnding = ".desktop";

// A string GLib hands over to its caller, taken and freed.
std::string taken(char* text) {
    // Null becomes an empty string, and g_free accepts null.
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A list key as GLib reads one: split at the unescaped ";", each item's escapes undone. Empty when the
// entry has no such key or GLib refuses its value (an unknown escape, a "\" ending it).
std::vector<std::string> listKey(GDesktopAppInfo* info, const char* key) {
    std::vector<std::string> items;
    gchar** values = g_desktop_app_info_get_string_list(info, key, nullptr);
    for (gchar** value = values; value && *value; ++value) items.emplace_back(*value);
    g_strfreev(values);
    return items;
}

// The getters that return const char* lend strings owned by GIO, which are copied and must not be
// freed; those that return char* hand over ownership and go through taken.
DesktopEntry entryOf(GDesktopAppInfo* info) {
    DesktopEntry entry;
    GAppInfo* app = G_APP_INFO(info);
    if (const char* id = g_app_info_get_id(app)) entry.id = id;
    if (const char* file = g_desktop_app_info_get_filename(info)) entry.file = file;
    // GIO calls an entry without a Name "Unnamed": such an entry has no name of its own.
    if (g_desktop_app_info_has_key(info, "Name")) entry.name = taken(g_desktop_app_info_get_locale_string(info, "Name"));
    if (const char* shown = g_app_info_get_display_name(app)) entry.displayName = shown;
    entry.exec = taken(g_desktop_app_info_get_string(info, "Exec"));
    entry.icon = taken(g_desktop_app_info_get_string(info, "Icon"));
    if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info)) entry.startupWMClass = wmClass;
    entry.terminal = g_desktop_app_info_get_boolean(info, "Terminal");
    entry.hidden = g_desktop_app_info_get_is_hidden(info);
    entry.shown = g_app_info_should_show(app);
    entry.mimeTypes = listKey(info, "MimeType");
    entry.categories = listKey(info, "Categories");
    return entry;
}

// Takes `info` (GIO's own reference) and gives its entry, when it is a desktop file's.
std::optional<DesktopEntry> adopted(GAppInfo* info) {
    if (!info) return std::nullopt;
    std::optional<DesktopEntry> entry;
    // The entry is copied out before the unref below, which may destroy the strings it was read
    // from.
    if (G_IS_DESKTOP_APP_INFO(info)) entry = entryOf(G_DESKTOP_APP_INFO(info));
    g_object_unref(info);
    return entry;
}

// Gives `onFolder` the folder and each folder below it, and `onFile` each desktop file with its ID
// (`prefix` joins the names of the subfolders it lies in), by name within a folder.
template <typename OnFolder, typename OnFile>
void walk(const fs::path& folder, const std::string& prefix, int depth, OnFolder& onFolder, OnFile& onFile) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that is missing or cannot be opened is skipped without throwing, and onFolder does
    // not hear of it.
    if (error) return;
    onFolder(folder);
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) children.push_back(*it);
    // Directory order is unspecified, so sorting keeps results stable. It also settles equal IDs
    // within one folder: "a/b.desktop" and "a-b.desktop" both become "a-b.desktop", and the
    // subfolder "a" sorts first, so its file wins.
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
        const std::string name = child.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind;
        if (child.is_directory(kind)) {
            // The prefix grows by one name per level: "tools/net/scan.desktop" reaches onFile as
            // "tools-net-scan.desktop".
            if (depth < kDeepestFolder) walk(child.path(), prefix + name + "-", depth + 1, onFolder, onFile);
            continue;
        }
        if (name.size() > kEnding.size() && name.ends_with(kEnding) && child.is_regular_file(kind)) onFile(prefix + name, child.path());
    }
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& text) {
    GKeyFile* keys = g_key_file_new();
    GDesktopAppInfo* info = nullptr;
    // Text that does not parse as a key file leaves info null, which adopted turns into no entry.
    if (g_key_file_load_from_data(keys, text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        info = g_desktop_app_info_new_from_keyfile(keys);
    g_key_file_unref(keys);
    return adopted(info ? G_APP_INFO(info) : nullptr);
}

std::vector<std::string> desktopDataFolders() {
    std::vector<std::string> folders{g_get_user_data_dir()};
    for (const char* const* folder = g_get_system_data_dirs(); folder && *folder; ++folder) folders.emplace_back(*folder);
    return folders;
}

std::vector<std::string> applicationFolders(const std::vector<std::string>& dataFolders) {
    std::vector<std::string> folders;
    // An empty data folder is dropped, because it would give the relative path "applications",
    // looked up in the working directory.
    for (const auto& data : dataFolders)
        if (!data.empty()) folders.push_back((fs::path(data) / "applications").string());
    return folders;
}

std::vector<DesktopEntry> installedApplications(const std::vector<std::string>& folders) {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    auto anyFolder = [](const fs::path&) {};
    auto read = [&](const std::string& id, const fs::path& file) {
        // The ID is recorded before the file is read, so a hidden or refused entry still blocks
        // the same ID in later folders.
        if (!seen.insert(id).second) return;  // a folder ranked higher has it already
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
        auto entry = adopted(info ? G_APP_INFO(info) : nullptr);
        if (!entry || entry->hidden) return;
        // The walk's ID, with its subfolder prefix, replaces the one GIO reported, so that lookups
        // by ID match what was recorded in seen.
        entry->id = id;
        entries.push_back(std::move(*entry));
    };
    for (const auto& folder : folders) walk(folder, "", 0, anyFolder, read);
    return entries;
}

std::vector<std::string> walkedFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    // Sharing the walk keeps this list in step with what installedApplications reads, including
    // the depth limit and the skipped dot names. A parent comes before its subfolders.
    auto keep = [&](const fs::path& folder) { out.push_back(folder.string()); };
    auto anyFile = [](const std::string&, const fs::path&) {};
    for (const auto& folder : folders) walk(folder, "", 0, keep, anyFile);
    return out;
}

std::optional<DesktopEntry> installedApplication(const std::vector<DesktopEntry>& installed, const std::string& id) {
    const auto found = std::find_if(installed.begin(), installed.end(), [&](const DesktopEntry& entry) { return entry.id == id; });
    if (found == installed.end()) return std::nullopt;
    return *found;
}

// The test is on name, not displayName, since GIO fills the latter with "Unnamed" when there is no
// Name.
bool shownInMenus(const DesktopEntry& entry) { return !entry.name.empty() && !entry.hidden && entry.shown; }

std::optional<DesktopEntry> defaultApplicationForType(const std::vector<DesktopEntry>& installed, const std::string& mimeType) {
    GAppInfo* info = g_app_info_get_default_for_type(mimeType.c_str(), FALSE);
    if (!info) return std::nullopt;
    // The ID belongs to info, so the lookup has to finish before the unref.
    const char* id = g_app_info_get_id(info);
    auto entry = id ? installedApplication(installed, id) : std::nullopt;
    g_object_unref(info);
    return entry;
}

std::vector<DesktopEntry> applicationsForType(const std::vector<DesktopEntry>& installed, const std::string& mimeType) {
    std::vector<DesktopEntry> found;
    std::set<std::string> ids;
    if (auto first = defaultApplicationForType(installed, mimeType)) {
        // The default's ID goes in first, so its second appearance in the full list below is
        // ignored; it must be taken before the entry is moved from.
        ids.insert(first->id);
        found.push_back(std::move(*first));
    }
    auto add = [&](GAppInfo* info) {
        const char* id = g_app_info_get_id(info);
        if (id && ids.insert(id).second)
            if (auto entry = installedApplication(installed, id)) found.push_back(std::move(*entry));
        // Each list element carries its own reference, released here whether or not the entry was
        // kept; g_list_free then frees only the list nodes.
        g_object_unref(info);
    };
    GList* all = g_app_info_get_all_for_type(mimeType.c_str());
    for (GList* item = all; item; item = item->next) add(G_APP_INFO(item->data));
    g_list_free(all);
    return found;
}

}  // namespace velkora
