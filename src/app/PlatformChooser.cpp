/*
 * Picks the backend from environment variables first and the session bus second. The decision
 * takes both lookups as functions, so it can run on made-up values; the process-wide entry point
 * passes in the real ones and logs the result.
 */
#include "app/PlatformChooser.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "platform/linux/mutter/MutterBus.h"
#include "platform/linux/mutter/MutterDesktop.h"

namespace velkora {

PlatformChoice choosePlatform(const std::function<const char*(const char*)>& environment,
                              const std::function<bool(const char*)>& nameOwned) {
    // A variable that is set but empty counts as unset.
    auto set = [&](const char* name) {
        const char* value = environment(name);
        return value && *value;
    };
    const char* type = environment("XDG_SESSION_TYPE");
    const std::string sessionType = type ? type : "";
    // An explicit x11 type wins even when WAYLAND_DISPLAY is set. Any other type, such as "tty",
    // still counts as Wayland if that variable is filled.
    if (sessionType == "x11") return {PlatformChoice::Backend::x11, "X11 session"};
    const bool wayland = sessionType == "wayland" || set("WAYLAND_DISPLAY");
    if (!wayland) return {PlatformChoice::Backend::x11, set("DISPLAY") ? "X display" : "no Wayland session"};
    // The bus is asked only once the session is known to be Wayland.
    if (nameOwned(mutter::kScreenCastName))
        return {PlatformChoice::Backend::mutter, std::string("Wayland session, ") + mutter::kScreenCastName + " on the session bus"};
    return {PlatformChoice::Backend::portal,
            std::string("Wayland session without ") + mutter::kScreenCastName + ", through the desktop portal"};
}

PlatformChoice chooseThisPlatform() {
    auto choice = choosePlatform([](const char* name) { return std::getenv(name); },
                                 [](const char* name) { return sessionBusNameOwned(name); });
    log(std::string("platform: ") + choice.name() + " (" + choice.reason + ")");
    return choice;
}

}  // namespace velkora
