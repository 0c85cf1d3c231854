#pragma once
// Reading the replies of GNOME's compositor services (org.gnome.Mutter.*) on the session bus: their
// property dictionaries (a{sv}) as typed values, with anything of another type left out so that a reader
// finds it missing, and the bus names and paths of the services.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "foundation/Result.h"

namespace velkora::mutter {

inline constexpr const char* kScreenCastName = "org.gnome.Mutter.ScreenCast";
inline constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
inline constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
inline constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
inline constexpr const char* kRemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
inline constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
inline constexpr const char* kDisplayConfigName = "org.gnome.Mutter.DisplayConfig";
inline constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";

using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;
using Properties = std::map<std::string, Value>;

// Reads the a{sv} at the message's cursor; values of a basic type are kept (signed and unsigned integers
// widened), containers skipped. A negative sd-bus code when the message holds no such dictionary.
int readProperties(sd_bus_message* message, Properties& into);
// Skips the next complete value at the message's cursor, whatever its type.
int skipValue(sd_bus_message* message);

std::optional<bool> boolOf(const Properties& properties, const std::string& key);
std::optional<std::string> stringOf(const Properties& properties, const std::string& key);

// The message of a failed call, for the log.
std::string callError(const char* what, int code, const sd_bus_error& error);

}  // namespace velkora::mutter
