#include "app/SenderBackends.h"

#include "foundation/Log.h"
#include "platform/linux/PulseAudioApplications.h"
#include "platform/linux/PulseMonitorAudioCapture.h"
#include "platform/linux/RandrDisplayConfiguration.h"
#include "platform/linux/AtspiSmartTouchClassifier.h"
#include "platform/linux/DpmsDisplayPower.h"
#include "platform/linux/RandrPointerScreen.h"
#include "platform/linux/RandrVirtualMonitors.h"
#include "platform/linux/XFixesCursorImageSource.h"
#include "platform/linux/X11CapturePermissions.h"
#include "platform/linux/X11ShareableContent.h"
#include "platform/linux/XServerConnection.h"
#include "platform/linux/XShmScreenCapture.h"
#include "platform/linux/XTestEventSink.h"

namespace velkora {

SenderBackends SenderBackends::forX11Display(const std::string& display, std::function<bool()> ownerCheckRunning) {
    SenderBackends backends;
    backends.screenCapture = std::make_shared<X11ScreenCaptureService>(
        display, [] { return std::make_unique<PulseMonitorAudioCapture>(); });
    backends.audioApplications = std::make_shared<PulseAudioApplications>();
    backends.listingQueue = std::make_shared<SerialQueue>("sender.listing");
    backends.content = std::make_shared<ShareableContent>(std::make_shared<X11ShareableContent>(display),
                                                          *backends.listingQueue,
                                                          [](std::string_view line) { log(line); });
    if (auto connection = XServerConnection::open(display)) {
        backends.displayPower = std::make_shared<DpmsDisplayPower>(*connection);
        if (auto screen = RandrPointerScreen::open(*connection)) backends.pointerScreen = *screen;
        else log("ERROR: pointer and monitor map unavailable: " + screen.error().message);
        if (auto images = XFixesCursorImageSource::open(*connection)) backends.cursorImages = *images;
        else log("ERROR: pointer pictures unavailable: " + images.error().message);
    } else {
        log("ERROR: display server unavailable: " + connection.error().message);
    }
    if (auto locker = platform::openScreenLocker()) backends.screenLocker = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
    backends.smartTouch = std::make_shared<AtspiSmartTouchClassifier>(AccessibilityBusAddresses::fromEnvironment());
    backends.permissions = std::make_shared<X11CapturePermissions>(display);
    backends.injectors = [display, screen = backends.pointerScreen,
                          ownerCheckRunning = std::move(ownerCheckRunning)](InputInjectorBinding binding)
        -> std::shared_ptr<DeviceInputInjector> {
        auto connection = XServerConnection::open(display);
        if (!connection) {
            log("ERROR: input posting unavailable: " + connection.error().message);
            return nullptr;
        }
        auto sink = XTestEventSink::open(*connection);
        if (!sink) {
            log("ERROR: input posting unavailable: " + sink.error().message);
            return nullptr;
        }
        return std::make_shared<DeviceInputInjector>(binding, *sink, screen, ownerCheckRunning);
    };
    backends.virtualMonitors = std::make_shared<RandrVirtualMonitors>(display);
    backends.displayConfiguration = std::make_shared<RandrDisplayConfiguration>(display);
    backends.virtualDisplayRegistry = std::make_shared<VirtualDisplayRegistry>();
    backends.virtualDisplayQueue = std::make_shared<SerialQueue>("displays.virtual");
    return backends;
}

VirtualDisplay::Services SenderBackends::virtualDisplayServices() const {
    return VirtualDisplay::Services{virtualMonitors.get(), displayConfiguration.get(), virtualDisplayRegistry.get(),
                                    virtualDisplayQueue, [](std::string_view line) { log(line); }};
}

}  // namespace velkora
