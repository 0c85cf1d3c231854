/*
 * Asks the permission store for the data kept under a restore token and picks out the windows it
 * names. portalRestoredWindows makes the Lookup call and unwraps the reply down to the "(suv)"
 * structure, which readGnomeRestoreData then walks into a map. A message is read in sequence, so
 * each step has to consume its part before the next can be reached. Failures are not reported: the
 * caller gets an empty map, or the windows read before the failure.
 */
#include "platform/linux/portal/PortalRestoreData.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/linux/dbus/SystemBus.h"

namespace velkora {

namespace {

constexpr uint64_t kStoreTimeoutMicroseconds = 1'000'000;
constexpr uint32_t kWindowSource = 2;

// Reads GNOME's restore data, the variant's content "(suv)" of vendor "GNOME", version 1, whose value is
// "(xxa(uuv))": created, last used, and each stream's (id, source type, source); a window's source is
// "(ss)", its application and title. Anything else reads as nothing.
std::map<std::string, PortalRestoredWindow> readGnomeRestoreData(sd_bus_message* m) {
    std::map<std::string, PortalRestoredWindow> windows;
    const char* vendor = nullptr;
    uint32_t version = 0;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "suv") <= 0) return windows;
    // Vendor and version are checked before the variant is entered, because they decide what shape
    // it has.
    if (sd_bus_message_read(m, "su", &vendor, &version) < 0 || !vendor || std::strcmp(vendor, "GNOME") != 0 || version != 1)
        return windows;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(xxa(uuv))") <= 0) return windows;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "xxa(uuv)") <= 0) return windows;
    int64_t created = 0, used = 0;
    // The two times are not used, but must be read to reach the streams behind them.
    if (sd_bus_message_read(m, "xx", &created, &used) < 0) return windows;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(uuv)") <= 0) return windows;
    // The array's end and an error both stop the loop, and the windows read so far are kept.
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "uuv") > 0) {
        uint32_t id = 0, type = 0;
        if (sd_bus_message_read(m, "uu", &id, &type) < 0) return windows;
        const char *app = nullptr, *title = nullptr;
        if (type == kWindowSource && sd_bus_message_read(m, "v", "(ss)", &app, &title) >= 0) {
            // An id of 7 becomes the key "7". The texts belong to the message and are copied, as
            // the map outlives it.
            windows[std::to_string(id)] = PortalRestoredWindow{app ? app : "", title ? title : ""};
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return windows;
        }
        if (sd_bus_message_exit_container(m) < 0) return windows;
    }
    return windows;
}

}  // namespace

std::map<std::string, PortalRestoredWindow> portalRestoredWindows(const std::optional<std::string>& busAddress,
                                                                  const std::string& restoreToken) {
    auto bus = platform::linux_bus::openSessionBus(busAddress);
    if (!bus) return {};
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_call(bus->get(), &call, "org.freedesktop.impl.portal.PermissionStore",
                                           "/org/freedesktop/impl/portal/PermissionStore",
                                           "org.freedesktop.impl.portal.PermissionStore", "Lookup");
    if (r >= 0) r = sd_bus_message_append(call, "ss", "screencast", restoreToken.c_str());
    // No error details are asked for: a refusal and a time-out look the same here, and both give
    // an empty map.
    if (r >= 0) r = sd_bus_call(bus->get(), call, kStoreTimeoutMicroseconds, nullptr, &reply);
    sd_bus_message_unref(call);
    std::map<std::string, PortalRestoredWindow> windows;
    // The permissions by application, then the data: a variant of the restore data's own variant.
    if (r >= 0 && sd_bus_message_skip(reply, "a{sas}") >= 0) {
        const char* contents = nullptr;
        // Peeking tells the signature of the variant's content, which is needed to enter it and to
        // choose between the two nestings below: a further variant around "(suv)", or "(suv)"
        // itself.
        if (sd_bus_message_peek_type(reply, nullptr, &contents) > 0 && contents &&
            sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) > 0) {
            if (std::strcmp(contents, "v") == 0) {
                const char* inner = nullptr;
                if (sd_bus_message_peek_type(reply, nullptr, &inner) > 0 && inner && std::strcmp(inner, "(suv)") == 0 &&
                    sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, inner) > 0)
                    windows = readGnomeRestoreData(reply);
            } else if (std::strcmp(contents, "(suv)") == 0) {
                windows = readGnomeRestoreData(reply);
            }
        }
    }
    // Unreferencing accepts null, so this also holds when no reply came.
    sd_bus_message_unref(reply);
    return windows;
}

}  // namespace velkora
