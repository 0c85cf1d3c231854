/*
 * Builds the sender platform of an X display and hands out its services. `open` makes most of them
 * once, from the display name, and they are not replaced here afterwards. The pointer map, pointer
 * pictures and display power need a reachable server, so `reopenMissingServices` opens them, and a
 * later call fills what is still empty; their getters therefore read under a lock. Input injectors
 * are made on demand, from a maker kept by `open` and the pointer map found when the factory was
 * requested.
 */
#include "app/X11SenderPlatform.h"

#include "platform/linux/x11/windows/EwmhHostWindows.h"
#include "platform/linux/x11/windows/EwmhWindowRestorer.h"
#include "platform/linux/x11/capture/XCompositeStillCapture.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"

#include "foundation/Log.h"
#include "input/ScheduledTextCaretFollower.h"
#include "platform/linux/pulse/PulseAudioApplications.h"
#include "platform/linux/pulse/PulseMonitorAudioCapture.h"
#include "platform/linux/x11/displays/RandrDisplayConfiguration.h"
#include "platform/linux/atspi/AtspiAppMenus.h"
#include "platform/linux/atspi/AtspiFocusedCaretReader.h"
#include "platform/linux/atspi/AtspiSmartTouchClassifier.h"
#include "platform/linux/x11/displays/DpmsDisplayPower.h"
#include "platform/linux/x11/windows/EwmhSystemGestures.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "platform/linux/x11/input/RandrPointerScreen.h"
#include "platform/linux/x11/displays/RandrVirtualMonitors.h"
#include "platform/linux/x11/capture/XFixesCursorImageSource.h"
#include "platform/linux/x11/input/XPointerChanges.h"
#include "platform/linux/x11/capture/X11CapturePermissions.h"
#include "platform/linux/x11/input/X11DesktopPointer.h"
#include "platform/linux/x11/capture/X11ShareableContent.h"
#include "platform/linux/x11/XServerConnection.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "platform/linux/x11/input/XTestEventSink.h"
#include "sender/mirror/MirrorCaptureStart.h"

namespace velkora {

std::shared_ptr<X11SenderPlatform> X11SenderPlatform::open(const std::string& display,
                                                           std::function<bool()> ownerCheckRunning,
                                                           DoubleClickLimits penClicks,
                                                           std::function<double(const std::string&)> screenRatio,
                                                           std::function<double()> desktopScale) {
    // The constructor is private, so `std::make_shared` could not call it; `new` inside a member
    // can.
    std::shared_ptr<X11SenderPlatform> made(new X11SenderPlatform);
    X11SenderPlatform& backends = *made;
    backends.screenRatio_ = std::move(screenRatio);
    backends.screenCapture_ = std::make_shared<X11ScreenCaptureService>(
        display, [] { return std::make_unique<PulseMonitorAudioCapture>(); });
    backends.windowCapture_ = std::make_shared<X11WindowCaptureService>(display);
    backends.stillCapture_ = std::make_shared<XCompositeStillCapture>(display);
    backends.windowRestorer_ = std::make_shared<EwmhWindowRestorer>(display);
    auto hostWindows = std::make_shared<EwmhHostWindows>(display);
    backends.hostWindows_ = hostWindows;
    backends.hostWindowFrames_ = hostWindows;
    backends.audioApplications_ = std::make_shared<PulseAudioApplications>();
    backends.listingQueue_ = std::make_shared<SerialQueue>("sender.listing");
    backends.content_ = std::make_shared<ShareableContent>(std::make_shared<X11ShareableContent>(display),
                                                           *backends.listingQueue_,
                                                           [](std::string_view line) { log(line); });
    // Stored before the next call, which connects through it. A failure there is only logged: the
    // platform is still returned, with those handles empty.
    backends.display_ = display;
    backends.reopenMissingServices();
    if (auto locker = platform::openScreenLocker()) backends.screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
    backends.appMenus_ = std::make_shared<AtspiAppMenus>(AccessibilityBusAddresses::fromEnvironment());
    backends.smartTouch_ = std::make_shared<AtspiSmartTouchClassifier>(AccessibilityBusAddresses::fromEnvironment());
    // The reader is made once, in the capture, and shared by the followers; the hooks belong to
    // one follower.
    backends.caretFollowers_ = [reader = std::make_shared<AtspiFocusedCaretReader>(AccessibilityBusAddresses::fromEnvironment())](
                                   TextCaretFollowerHooks hooks) -> std::shared_ptr<TextCaretFollower> {
        return ScheduledTextCaretFollower::make(reader, std::move(hooks));
    };
    backends.systemGestures_ = std::make_shared<EwmhSystemGestures>(display, [](std::string_view line) { log(line); });
    backends.permissions_ = std::make_shared<X11CapturePermissions>(display);
    // Runs long after `open` has returned, so it holds its own copies and no reference to the
    // parameters.
    backends.injectors_ = [display, penClicks, ownerCheckRunning = std::move(ownerCheckRunning)](
                              InputInjectorBinding binding, std::shared_ptr<PointerScreen> screen)
        -> std::shared_ptr<DeviceInputInjector> {
        // Each injector gets a connection of its own, opened when it is asked for. An unreachable
        // server costs that one injector, and the next request tries again.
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
    backends.virtualMonitors_ = std::make_shared<RandrVirtualMonitors>(display, std::move(desktopScale));
    backends.displayConfiguration_ = std::make_shared<RandrDisplayConfiguration>(display);
    backends.virtualDisplayRegistry_ = std::make_shared<VirtualDisplayRegistry>();
    backends.virtualDisplayQueue_ = std::make_shared<SerialQueue>("displays.virtual");
    return made;
}

// The device's identity is unused: the listing depends on the display alone. Each call makes a new
// lister, apart from the one behind `content_`.
std::shared_ptr<ShareableContentSource> X11SenderPlatform::makeWindowCatalogLister(const std::string&, const std::string&) const {
    return std::make_shared<X11ShareableContent>(display_);
}

std::shared_ptr<DesktopPointer> X11SenderPlatform::makeCatalogPointer() const {
    return std::make_shared<X11DesktopPointer>(display_);
}

// Looks under `services_`, connects without it and stores under it again, so the getters do not
// wait for a slow server. `opening_` is held throughout: a second caller waits, then finds the
// handles filled and leaves without connecting. Take `opening_` before `services_`; the reverse
// order elsewhere could deadlock.
void X11SenderPlatform::reopenMissingServices() {
    std::lock_guard opening(opening_);
    bool needsPower = false, needsScreen = false, needsImages = false;
    {
        std::lock_guard guard(services_);
        needsPower = !displayPower_;
        needsScreen = !pointerScreen_;
        needsImages = !cursorImages_;
    }
    if (!needsPower && !needsScreen && !needsImages) return;
    // One connection serves whatever is opened in this round. With display power already open and
    // the other two missing, it goes to the pointer map and the pictures, and `displayPower_` is
    // left alone.
    auto connection = XServerConnection::open(display_);
    if (!connection) {
        log("ERROR: display server unavailable: " + connection.error().message);
        return;
    }
    std::shared_ptr<DisplayPower> power;
    if (needsPower) power = std::make_shared<DpmsDisplayPower>(*connection);
    // Without the change watch the pointer and its picture are read on a timer.
    std::shared_ptr<XPointerChanges> changes;
    // Both share one watch. If it cannot be opened, `changes` stays null and both are still tried.
    if (needsScreen || needsImages) {
        if (auto watch = XPointerChanges::open(display_)) changes = *watch;
        else log("pointer changes unwatched: " + watch.error().message);
    }
    std::shared_ptr<PointerScreen> screen;
    if (needsScreen) {
        if (auto opened = RandrPointerScreen::open(*connection, changes)) screen = *opened;
        else log("ERROR: pointer and monitor map unavailable: " + opened.error().message);
    }
    std::shared_ptr<CursorImageSource> images;
    if (needsImages) {
        if (auto opened = XFixesCursorImageSource::open(*connection, changes)) images = *opened;
        else log("ERROR: pointer pictures unavailable: " + opened.error().message);
    }
    // Only what this round opened is written. A service that failed is still null here and is
    // skipped, so its handle stays empty for the next call to try.
    std::lock_guard guard(services_);
    if (power) displayPower_ = std::move(power);
    if (screen) pointerScreen_ = std::move(screen);
    if (images) cursorImages_ = std::move(images);
}

std::shared_ptr<PointerScreen> X11SenderPlatform::pointerScreen() const {
    // The returned copy keeps the object alive after the lock is released. It may be null, so
    // callers must check.
    std::lock_guard guard(services_);
    return pointerScreen_;
}

std::shared_ptr<CursorImageSource> X11SenderPlatform::cursorImages() const {
    std::lock_guard guard(services_);
    return cursorImages_;
}

std::shared_ptr<DisplayPower> X11SenderPlatform::displayPower() const {
    std::lock_guard guard(services_);
    return displayPower_;
}

DeviceInputInjectorFactory X11SenderPlatform::inputInjectors() const {
    // The map is captured now: a factory taken while it was null keeps passing null after a later
    // reopening, and a new call is needed to pick up the opened map.
    return [make = injectors_, screen = pointerScreen()](InputInjectorBinding binding) { return make(binding, screen); };
}

MirrorCandidateListing X11SenderPlatform::mirrorCandidates() const {
    return [content = content_, ratio = screenRatio_](auto done) {
        MirrorCaptureStart::listCandidates(*content, ratio, std::move(done));
    };
}

VirtualDisplay::Services X11SenderPlatform::virtualDisplays() const {
    // The first three are raw pointers to objects the platform owns, so whoever uses them must not
    // outlive those objects; the queue is shared.
    return VirtualDisplay::Services{virtualMonitors_.get(), displayConfiguration_.get(), virtualDisplayRegistry_.get(),
                                    virtualDisplayQueue_, [](std::string_view line) { log(line); }};
}

std::shared_ptr<SleepInhibitors> X11SenderPlatform::makeSleepInhibitors() const {
    return std::make_shared<LogindSleepInhibitors>();
}

}  // namespace velkora
