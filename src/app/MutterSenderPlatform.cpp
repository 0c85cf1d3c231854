#include "app/MutterSenderPlatform.h"

#include "foundation/Log.h"
#include "platform/linux/mutter/MutterDesktop.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerSighting.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "platform/linux/mutter/MutterVirtualMonitors.h"

namespace velkora {

std::shared_ptr<MutterSenderPlatform> MutterSenderPlatform::open(UserDefaults* defaults,
                                                                 std::function<bool()> ownerCheckRunning,
                                                                 DoubleClickLimits penClicks,
                                                                 WindowSharingAsked windowSharingAsked) {
    auto screen = std::make_shared<MutterPointerScreen>();
    // Virtual monitors are captured through their own streams and are the only displays arranged here.
    auto virtualStreams = std::make_shared<MutterVirtualStreams>();
    Backends backends;
    // The pointer's place comes from the screen casts' metadata and the injectors' own moves.
    backends.screenCapture = std::make_shared<MutterScreenCaptureService>(virtualStreams, screen);
    backends.listing = std::make_shared<MutterShareableContent>();
    backends.makeDisplayListing = [] { return std::make_shared<MutterShareableContent>(); };
    backends.pointerScreen = screen;
    // Each injector posts through a remote-desktop session of its own.
    backends.makeEventSink = [screen]() -> std::shared_ptr<SyntheticEventSink> {
        auto sink = MutterEventSink::open(screen);
        if (!sink) {
            log("ERROR: input posting unavailable: " + sink.error().message);
            return nullptr;
        }
        return *sink;
    };
    backends.permissions = std::make_shared<MutterCapturePermissions>();
    backends.virtualMonitors = std::make_shared<MutterVirtualMonitors>(virtualStreams);
    backends.displayConfiguration = std::make_shared<MutterDisplayConfiguration>(virtualStreams);
    backends.windowSharingAsked = std::move(windowSharingAsked);
    // The compositor shows where its pointer is beside a cast of a monitor.
    backends.seePointer = [](const std::vector<DisplayID>& displays) -> std::unique_ptr<PointerSighting> {
        return MutterPointerSighting::watch(displays);
    };
    return std::shared_ptr<MutterSenderPlatform>(
        new MutterSenderPlatform(std::move(backends), std::move(ownerCheckRunning), penClicks, defaults));
}

}  // namespace velkora
