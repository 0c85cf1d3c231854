/*
 * Assembles the portal-backed platform. One grants object is created first and handed to capture,
 * listing, pointer, input and virtual monitors, so they all work from the same portal state. The
 * filled backend set then goes to the shared Wayland base, while sound is added by this class
 * itself.
 */
#include "app/PortalSenderPlatform.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/linux/portal/PortalDesktop.h"
#include "platform/linux/portal/PortalEventSink.h"
#include "platform/linux/portal/PortalScreenCapture.h"
#include "platform/linux/pulse/PulseAudioApplications.h"

namespace velkora {

std::shared_ptr<PortalSenderPlatform> PortalSenderPlatform::open(UserDefaults* defaults,
                                                                 std::function<bool()> ownerCheckRunning,
                                                                 DoubleClickLimits penClicks,
                                                                 WindowSharingAsked windowSharingAsked) {
    // The same `defaults` pointer also goes to the base class below, so it is borrowed by both.
    auto grants = std::make_shared<PortalGrants>(
        PortalGrants::Options{.defaults = defaults, .log = [](std::string_view line) { log(line); }});
    Backends backends;
    backends.screenCapture = std::make_shared<PortalScreenCaptureService>(grants);
    backends.listing = std::make_shared<PortalShareableContent>(grants);
    // Each call makes a fresh listing, but over the same grants. The lambda holds its own
    // reference, which keeps the grants alive as long as the factory exists.
    backends.makeDisplayListing = [grants] { return std::make_shared<PortalShareableContent>(grants); };
    backends.pointerScreen = std::make_shared<PortalPointerScreen>(grants);
    backends.makeEventSink = [grants] { return std::make_shared<PortalEventSink>(grants); };
    backends.permissions = std::make_shared<PortalCapturePermissions>();
    backends.virtualMonitors = std::make_shared<PortalVirtualMonitors>(grants);
    backends.windowSharingAsked = std::move(windowSharingAsked);
    // The constructor is private, so std::make_shared cannot reach it and the object is made with
    // new.
    return std::shared_ptr<PortalSenderPlatform>(
        new PortalSenderPlatform(std::move(backends), std::move(ownerCheckRunning), penClicks, defaults));
}

PortalSenderPlatform::PortalSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning,
                                           DoubleClickLimits penClicks, UserDefaults* defaults)
    : WaylandSenderPlatform(std::move(backends), std::move(ownerCheckRunning), penClicks, defaults),
      audioApplications_(std::make_shared<PulseAudioApplications>()) {}

}  // namespace velkora
