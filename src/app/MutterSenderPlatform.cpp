#include "app/MutterSenderPlatform.h"

#include "foundation/Log.h"
#include "platform/linux/LogindSleepInhibitors.h"
#include "platform/linux/MutterDesktop.h"
#include "platform/linux/MutterEventSink.h"
#include "platform/linux/MutterScreenCapture.h"
#include "platform/linux/MutterVirtualMonitors.h"
#include "sender/MirrorCaptureStart.h"

namespace velkora {

std::shared_ptr<MutterSenderPlatform> MutterSenderPlatform::open(std::function<bool()> ownerCheckRunning,
                                                                 DoubleClickLimits penClicks) {
    std::shared_ptr<MutterSenderPlatform> made(new MutterSenderPlatform);
    MutterSenderPlatform& backends = *made;
    auto screen = std::make_shared<MutterPointerScreen>();
    backends.pointerScreen_ = screen;
    backends.injectors_ = [screen, penClicks, ownerCheckRunning = std::move(ownerCheckRunning)](
                              InputInjectorBinding binding) -> std::shared_ptr<DeviceInputInjector> {
        auto sink = MutterEventSink::open(screen);
        if (!sink) {
            log("ERROR: input posting unavailable: " + sink.error().message);
            return nullptr;
        }
        return std::make_shared<DeviceInputInjector>(binding, *sink, screen, ownerCheckRunning, penClicks);
    };
    // Virtual monitors are captured through their own streams and are the only displays arranged here.
    auto virtualStreams = std::make_shared<MutterVirtualStreams>();
    backends.virtualMonitors_ = std::make_shared<MutterVirtualMonitors>(virtualStreams);
    backends.screenCapture_ = std::make_shared<MutterScreenCaptureService>(virtualStreams);
    backends.listingQueue_ = std::make_shared<SerialQueue>("sender.listing");
    backends.content_ = std::make_shared<ShareableContent>(std::make_shared<MutterShareableContent>(),
                                                           *backends.listingQueue_,
                                                           [](std::string_view line) { log(line); });
    backends.windowContent_ = std::make_shared<ShareableContent>(std::make_shared<MutterWindowListing>(),
                                                                 *backends.listingQueue_,
                                                                 [](std::string_view line) { log(line); });
    if (auto locker = platform::openScreenLocker()) backends.screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
    backends.permissions_ = std::make_shared<MutterCapturePermissions>();
    backends.displayConfiguration_ = std::make_shared<MutterDisplayConfiguration>(virtualStreams);
    backends.virtualDisplayRegistry_ = std::make_shared<VirtualDisplayRegistry>();
    backends.virtualDisplayQueue_ = std::make_shared<SerialQueue>("displays.virtual");
    return made;
}

MirrorCandidateListing MutterSenderPlatform::mirrorCandidates() const {
    return [content = content_](auto done) { MirrorCaptureStart::listCandidates(*content, {}, std::move(done)); };
}

VirtualDisplay::Services MutterSenderPlatform::virtualDisplays() const {
    return VirtualDisplay::Services{virtualMonitors_.get(), displayConfiguration_.get(), virtualDisplayRegistry_.get(),
                                    virtualDisplayQueue_, [](std::string_view line) { log(line); }};
}

std::shared_ptr<SleepInhibitors> MutterSenderPlatform::makeSleepInhibitors() const {
    return std::make_shared<LogindSleepInhibitors>();
}

}  // namespace velkora
