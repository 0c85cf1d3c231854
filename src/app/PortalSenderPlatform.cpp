#include "app/PortalSenderPlatform.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "platform/linux/LogindSleepInhibitors.h"
#include "platform/linux/PortalDesktop.h"
#include "platform/linux/PortalEventSink.h"
#include "platform/linux/PortalScreenCapture.h"
#include "platform/linux/PulseAudioApplications.h"
#include "platform/linux/PulseMonitorAudioCapture.h"
#include "sender/MirrorCaptureStart.h"

namespace velkora {

std::shared_ptr<PortalSenderPlatform> PortalSenderPlatform::open(UserDefaults* defaults,
                                                                 std::function<bool()> ownerCheckRunning,
                                                                 DoubleClickLimits penClicks) {
    std::shared_ptr<PortalSenderPlatform> made(new PortalSenderPlatform);
    PortalSenderPlatform& backends = *made;
    backends.grants_ = std::make_shared<PortalGrants>(
        PortalGrants::Options{.defaults = defaults, .log = [](std::string_view line) { log(line); }});
    backends.screenCapture_ = std::make_shared<PortalScreenCaptureService>(backends.grants_);
    backends.audioApplications_ = std::make_shared<PulseAudioApplications>();
    backends.listingQueue_ = std::make_shared<SerialQueue>("sender.listing");
    backends.content_ = std::make_shared<ShareableContent>(std::make_shared<PortalShareableContent>(backends.grants_),
                                                           *backends.listingQueue_,
                                                           [](std::string_view line) { log(line); });
    backends.pointerScreen_ = std::make_shared<PortalPointerScreen>(backends.grants_);
    if (auto locker = platform::openScreenLocker()) backends.screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
    backends.permissions_ = std::make_shared<PortalCapturePermissions>();
    backends.injectors_ = [grants = backends.grants_, screen = backends.pointerScreen_, penClicks,
                           ownerCheckRunning = std::move(ownerCheckRunning)](InputInjectorBinding binding)
        -> std::shared_ptr<DeviceInputInjector> {
        return std::make_shared<DeviceInputInjector>(binding, std::make_shared<PortalEventSink>(grants), screen,
                                                     ownerCheckRunning, penClicks);
    };
    backends.virtualMonitors_ = std::make_shared<PortalVirtualMonitors>(backends.grants_);
    backends.virtualDisplayRegistry_ = std::make_shared<VirtualDisplayRegistry>();
    backends.virtualDisplayQueue_ = std::make_shared<SerialQueue>("displays.virtual");
    return made;
}

MirrorCandidateListing PortalSenderPlatform::mirrorCandidates() const {
    return [content = content_](auto done) { MirrorCaptureStart::listCandidates(*content, {}, std::move(done)); };
}

VirtualDisplay::Services PortalSenderPlatform::virtualDisplays() const {
    return VirtualDisplay::Services{virtualMonitors_.get(), nullptr, virtualDisplayRegistry_.get(), virtualDisplayQueue_,
                                    [](std::string_view line) { log(line); }};
}

std::shared_ptr<SleepInhibitors> PortalSenderPlatform::makeSleepInhibitors() const {
    return std::make_shared<LogindSleepInhibitors>();
}

}  // namespace velkora
