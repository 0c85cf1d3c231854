#pragma once
// A benchmark of a window runs in a home of its own: fresh XDG folders under /tmp, the given X display,
// Qt's X11 platform and no session bus. Children the benchmark starts inherit it.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velkora::bench {

// `pattern`: the folder's name ending in XXXXXX. None when the folder cannot be made.
inline std::optional<std::filesystem::path> usePrivateBenchHome(std::string pattern, const std::string& display) {
    if (!mkdtemp(pattern.data())) return std::nullopt;
    const std::filesystem::path home = pattern;
    for (const char* folder : {"state", "data", "config", "runtime"}) std::filesystem::create_directories(home / folder);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return home;
}

}  // namespace velkora::bench
