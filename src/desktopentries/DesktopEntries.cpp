#include "desktopentries/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

namespace velkora {
namespace {

namespace fs = std::filesystem;

// A string GLib hands over to its caller, taken and freed.
std::string taken(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::vector<std::string> semicolonList(const char* text) {
    std::vector<std::string> items;
    std::string current;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c != ';') {
            current.push_back(*c);
        } else if (!current.empty()) {
            items.push_back(std::exchange(current, {}));
        }
    }
    if (!current.empty()) items.push_back(current);
    return items;
}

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
    if (const char** types = g_app_info_get_supported_types(app))
        for (; *types; ++types) entry.mimeTypes.emplace_back(*types);
    entry.categories = semicolonList(g_desktop_app_info_get_categories(info));
    return entry;
}

// Takes `info` (GIO's own reference) and gives its entry, when it is a desktop file's.
std::optional<DesktopEntry> adopted(GAppInfo* info) {
    if (!info) return std::nullopt;
    std::optional<DesktopEntry> entry;
    if (G_IS_DESKTOP_APP_INFO(info)) entry = entryOf(G_DESKTOP_APP_INFO(info));
    g_object_unref(info);
    return entry;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(const std::string& text) {
    GKeyFile* keys = g_key_file_new();
    GDesktopAppInfo* info = nullptr;
    if (g_key_file_load_from_data(keys, text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        info = g_desktop_app_info_new_from_keyfile(keys);
    g_key_file_unref(keys);
    return adopted(info ? G_APP_INFO(info) : nullptr);
}

std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::string>& dataFolders) {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const auto& data : dataFolders) {
        const fs::path applications = fs::path(data) / "applications";
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator walk(applications, error), end; !error && walk != end; walk.increment(error))
            if (walk->path().extension() == ".desktop") files.push_back(walk->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(applications).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen.insert(id).second) continue;  // a folder ranked higher has it already
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
            auto entry = adopted(info ? G_APP_INFO(info) : nullptr);
            if (!entry || entry->hidden) continue;
            entry->id = id;
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::optional<DesktopEntry> installedApplication(const std::string& id) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    return adopted(info ? G_APP_INFO(info) : nullptr);
}

std::optional<DesktopEntry> defaultApplicationForType(const std::string& mimeType) {
    auto entry = adopted(g_app_info_get_default_for_type(mimeType.c_str(), FALSE));
    if (!entry || entry->id.empty()) return std::nullopt;
    return entry;
}

std::vector<DesktopEntry> applicationsForType(const std::string& mimeType) {
    std::vector<DesktopEntry> found;
    std::set<std::string> ids;
    auto add = [&](GAppInfo* info) {
        auto entry = adopted(info);
        if (entry && !entry->id.empty() && ids.insert(entry->id).second) found.push_back(std::move(*entry));
    };
    add(g_app_info_get_default_for_type(mimeType.c_str(), FALSE));
    GList* all = g_app_info_get_all_for_type(mimeType.c_str());
    for (GList* item = all; item; item = item->next) add(G_APP_INFO(item->data));
    g_list_free(all);
    return found;
}

}  // namespace velkora
