#include "app/X11SenderPlatform.h"

#include "foundation/Log.h"
#include "input/ScheduledTextCaretFollower.h"
#include "platform/linux/PulseAudioApplications.h"
#include "platform/linux/PulseMonitorAudioCapture.h"
#include "platform/linux/RandrDisplayConfiguration.h"
#include "platform/linux/AtspiFocusedCaretReader.h"
#include "platform/linux/AtspiSmartTouchClassifier.h"
#include "platform/linux/DpmsDisplayPower.h"
#include "platform/linux/EwmhSystemGestures.h"
#include "platform/linux/LogindSleepInhibitors.h"
#include "platform/linux/RandrPointerScreen.h"
#include "platform/linux/RandrVirtualMonitors.h"
#include "platform/linux/XFixesCursorImageSource.h"
#include "platform/linux/XPointerChanges.h"
#include "platform/linux/X11CapturePermissions.h"
#include "platform/linux/X11ShareableContent.h"
#include "platform/linux/XServerConnection.h"
#include "platform/linux/XShmScreenCapture.h"
#include "platform/linux/XTestEventSink.h"
#include "sender/MirrorCaptureStart.h"

namespace velkora {

std::shared_ptr<X11SenderPlatform> X11SenderPlatform::open(const std::string& display,
                                                           std::function<bool()> ownerCheckRunning,
                                                           DoubleClickLimits penClicks,
                                                           std::function<double(const std::string&)> screenRatio) {
    std::shared_ptr<X11SenderPlatform> made(new X11SenderPlatform);
    X11SenderPlatform& backends = *made;
    backends.screenRatio_ = std::move(screenRatio);
    backends.screenCapture_ = std::make_shared<X11ScreenCaptureService>(
        display, [] { return std::make_unique<PulseMonitorAudioCapture>(); });
    backends.audioApplications_ = std::make_shared<PulseAudioApplications>();
    backends.listingQueue_ = std::make_shared<SerialQueue>("sender.listing");
    backends.content_ = std::make_shared<ShareableContent>(std::make_shared<X11ShareableContent>(display),
                                                           *backends.listingQueue_,
                                                           [](std::string_view line) { log(line); });
    if (auto connection = XServerConnection::open(display)) {
        backends.displayPower_ = std::make_shared<DpmsDisplayPower>(*connection);
        // Without the change watch the pointer and its picture are read on a timer.
        std::shared_ptr<XPointerChanges> changes;
        if (auto watch = XPointerChanges::open(display)) changes = *watch;
        else log("pointer changes unwatched: " + watch.error().message);
        if (auto screen = RandrPointerScreen::open(*connection, changes)) backends.pointerScreen_ = *screen;
        else log("ERROR: pointer and monitor map unavailable: " + screen.error().message);
        if (auto images = XFixesCursorImageSource::open(*connection, changes)) backends.cursorImages_ = *images;
        else log("ERROR: pointer pictures unavailable: " + images.error().message);
    } else {
        log("ERROR: display server unavailable: " + connection.error().message);
    }
    if (auto locker = platform::openScreenLocker()) backends.screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
    backends.smartTouch_ = std::make_shared<AtspiSmartTouchClassifier>(AccessibilityBusAddresses::fromEnvironment());
    backends.caretFollowers_ = [reader = std::make_shared<AtspiFocusedCaretReader>(AccessibilityBusAddresses::fromEnvironment())](
                                   TextCaretFollowerHooks hooks) -> std::shared_ptr<TextCaretFollower> {
        return ScheduledTextCaretFollower::make(reader, std::move(hooks));
    };
    backends.systemGestures_ = std::make_shared<EwmhSystemGestures>(display, [](std::string_view line) { log(line); });
    backends.permissions_ = std::make_shared<X11CapturePermissions>(display);
    backends.injectors_ = [display, screen = backends.pointerScreen_, penClicks,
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
        return std::make_shared<DeviceInputInjector>(binding, *sink, screen, ownerCheckRunning, penClicks);
    };
    backends.virtualMonitors_ = std::make_shared<RandrVirtualMonitors>(display);
    backends.displayConfiguration_ = std::make_shared<RandrDisplayConfiguration>(display);
    backends.virtualDisplayRegistry_ = std::make_shared<VirtualDisplayRegistry>();
    backends.virtualDisplayQueue_ = std::make_shared<SerialQueue>("displays.virtual");
    return made;
}

MirrorCandidateListing X11SenderPlatform::mirrorCandidates() const {
    return [content = content_, ratio = screenRatio_](auto done) {
        MirrorCaptureStart::listCandidates(*content, ratio, std::move(done));
    };
}

VirtualDisplay::Services X11SenderPlatform::virtualDisplays() const {
    return VirtualDisplay::Services{virtualMonitors_.get(), displayConfiguration_.get(), virtualDisplayRegistry_.get(),
                                    virtualDisplayQueue_, [](std::string_view line) { log(line); }};
}

std::shared_ptr<SleepInhibitors> X11SenderPlatform::makeSleepInhibitors() const {
    return std::make_shared<LogindSleepInhibitors>();
}

}  // namespace velkora
