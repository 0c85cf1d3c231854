#include "app/WaylandSenderPlatform.h"

#include "foundation/Log.h"
#include "platform/capture/RefusedWindowListing.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "sender/mirror/MirrorCaptureStart.h"

namespace velkora {

WaylandSenderPlatform::WaylandSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning,
                                             DoubleClickLimits penClicks)
    : screenCapture_(std::move(backends.screenCapture)),
      listingQueue_(std::make_shared<SerialQueue>("sender.listing")),
      content_(std::make_shared<ShareableContent>(std::move(backends.listing), *listingQueue_,
                                                  [](std::string_view line) { log(line); })),
      pointerScreen_(std::move(backends.pointerScreen)),
      permissions_(std::move(backends.permissions)),
      displayConfiguration_(std::move(backends.displayConfiguration)),
      virtualMonitors_(std::move(backends.virtualMonitors)),
      virtualDisplayRegistry_(std::make_shared<VirtualDisplayRegistry>()),
      virtualDisplayQueue_(std::make_shared<SerialQueue>("displays.virtual")) {
    injectors_ = [makeSink = std::move(backends.makeEventSink), screen = pointerScreen_, penClicks,
                  ownerCheckRunning = std::move(ownerCheckRunning)](
                     InputInjectorBinding binding) -> std::shared_ptr<DeviceInputInjector> {
        auto sink = makeSink();
        if (!sink) return nullptr;
        return std::make_shared<DeviceInputInjector>(binding, std::move(sink), screen, ownerCheckRunning, penClicks);
    };
    if (auto locker = platform::openScreenLocker()) screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
}

std::shared_ptr<ShareableContentSource> WaylandSenderPlatform::makeWindowCatalogLister() const {
    return std::make_shared<RefusedWindowListing>();
}

MirrorCandidateListing WaylandSenderPlatform::mirrorCandidates() const {
    return [content = content_](auto done) { MirrorCaptureStart::listCandidates(*content, {}, std::move(done)); };
}

VirtualDisplay::Services WaylandSenderPlatform::virtualDisplays() const {
    return VirtualDisplay::Services{virtualMonitors_.get(), displayConfiguration_.get(), virtualDisplayRegistry_.get(),
                                    virtualDisplayQueue_, [](std::string_view line) { log(line); }};
}

std::shared_ptr<SleepInhibitors> WaylandSenderPlatform::makeSleepInhibitors() const {
    return std::make_shared<LogindSleepInhibitors>();
}

}  // namespace velkora
