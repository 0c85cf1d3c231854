#include "platform/linux/appearance/DesktopMotion.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace velkora {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// Whether the settings store can be watched without starting anything: the desktop's store follows changes
// over the session bus, and without one GLib would launch a bus of its own. A store chosen by name (as
// GSETTINGS_BACKEND does) is taken as it is.
bool storeReachable() {
    if (getenv("GSETTINGS_BACKEND") || getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// The settings object, made once: none where the schema or its key is not installed (asking GSettings for
// a schema it does not know ends the process) or the store is out of reach.
GSettings* interfaceSettings() {
    static GSettings* const settings = []() -> GSettings* {
        if (!storeReachable()) return nullptr;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
        if (!schema) return nullptr;
        GSettings* made = g_settings_schema_has_key(schema, kKey) ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
        g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

}  // namespace

bool desktopReducesMotion() {
    GSettings* settings = interfaceSettings();
    return settings && !g_settings_get_boolean(settings, kKey);
}

}  // namespace velkora
