#pragma once
// Which desktop backend set the program uses, chosen once at start from the session it runs in: the X11
// set in an X11 session, GNOME's compositor services where its screen cast is on the session bus, else
// (another Wayland desktop) the desktop portal's set. The choice and its reason are logged as
// "platform: <name> (<reason>)".
#include <functional>
#include <memory>
#include <string>

#include "input/DeviceInputInjector.h"
#include "sender/session/SenderPlatform.h"

namespace velkora {

struct PlatformChoice {
    enum class Backend : uint8_t { x11, mutter, portal };
    Backend backend = Backend::x11;
    std::string reason;
    const char* name() const {
        return backend == Backend::mutter ? "mutter" : backend == Backend::portal ? "portal" : "x11";
    }
};

// `environment` reads a variable (null when unset); `nameOwned` asks the session bus.
PlatformChoice choosePlatform(const std::function<const char*(const char*)>& environment,
                              const std::function<bool(const char*)>& nameOwned);

// The choice for this process, logged once.
PlatformChoice chooseThisPlatform();

}  // namespace velkora
