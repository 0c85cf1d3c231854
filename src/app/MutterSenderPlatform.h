#pragma once
// The sender platform of a GNOME Wayland desktop: monitors listed and arranged through the compositor's
// display configuration, captured through its screen cast and PipeWire, Extend's displays made as the
// screen cast's virtual monitors; screen lock and sleep holds through logind; input through its
// remote-desktop service. Window mode's windows are those the owner shares through the desktop portal
// (the compositor lists its windows to nobody); pointer pictures and the other X-only services are left
// empty (a session goes without them). Built once by the program and shared by every sender session.
#include <functional>
#include <memory>

#include "app/WaylandSenderPlatform.h"

namespace velkora {

class UserDefaults;

class MutterSenderPlatform final : public WaylandSenderPlatform {
public:
    // `defaults`, `ownerCheckRunning` and `penClicks` as for every Wayland platform.
    static std::shared_ptr<MutterSenderPlatform> open(UserDefaults* defaults, std::function<bool()> ownerCheckRunning,
                                                      DoubleClickLimits penClicks = {},
                                                      WindowSharingAsked windowSharingAsked = {});

private:
    using WaylandSenderPlatform::WaylandSenderPlatform;
};

}  // namespace velkora
