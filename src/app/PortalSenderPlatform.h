#pragma once
// The sender platform of a Wayland desktop reached through the desktop portal: screen capture and the
// device's input through one portal session per capture (the owner asked once per display choice, the
// grant kept in the settings store), the portal's stream as the one display (and a virtual monitor of the
// portal for Extend, where it offers one), sound through PulseAudio, screen lock and sleep holds through
// logind, Window mode over the windows the owner shares through the portal. The desktop's monitor layout
// and display power are not reachable this way and are left empty. Built once by the program.
#include <functional>
#include <memory>

#include "app/WaylandSenderPlatform.h"
#include "platform/audio/AudioApplications.h"

namespace velkora {

class UserDefaults;

class PortalSenderPlatform final : public WaylandSenderPlatform {
public:
    // `defaults` (which outlives the platform) keeps the owner's grants; `ownerCheckRunning` and `penClicks`
    // as for every Wayland platform.
    static std::shared_ptr<PortalSenderPlatform> open(UserDefaults* defaults,
                                                      std::function<bool()> ownerCheckRunning,
                                                      DoubleClickLimits penClicks = {},
                                                      WindowSharingAsked windowSharingAsked = {});

    std::shared_ptr<AudioApplications> audioApplications() const override { return audioApplications_; }

private:
    PortalSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning, DoubleClickLimits penClicks,
                         UserDefaults* defaults);

    std::shared_ptr<AudioApplications> audioApplications_;
};

}  // namespace velkora
