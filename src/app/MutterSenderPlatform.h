#pragma once
// The sender platform of a GNOME Wayland desktop: monitors listed and arranged through the compositor's
// display configuration, captured through its screen cast and PipeWire, Extend's displays made as the
// screen cast's virtual monitors; screen lock and sleep holds through logind; input through its
// remote-desktop service. Window mode is refused (its listing fails, as the window catalog's does on every
// Wayland desktop), pointer pictures and the other X-only services are left empty (a session goes
// without them). Built once by the program and shared by every sender session.
#include <functional>
#include <memory>

#include "app/WaylandSenderPlatform.h"

namespace velkora {

class MutterSenderPlatform final : public WaylandSenderPlatform {
public:
    // `ownerCheckRunning` and `penClicks` as for every Wayland platform.
    static std::shared_ptr<MutterSenderPlatform> open(std::function<bool()> ownerCheckRunning,
                                                      DoubleClickLimits penClicks = {});

    std::shared_ptr<ShareableContent> windowContent() const override { return windowContent_; }

private:
    MutterSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning, DoubleClickLimits penClicks);

    std::shared_ptr<ShareableContent> windowContent_;  // refuses: per-window capture needs an X11 session
};

}  // namespace velkora
