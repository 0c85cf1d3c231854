#pragma once
// The sender platform of an X display: screens through shm, windows through composite, pointer pictures
// through xfixes, monitors and virtual displays through RandR, input through XTest, display power
// through DPMS, sound through PulseAudio, touch probes over the accessibility bus, desktop gestures through
// the window manager, screen lock and sleep holds through logind. Built once by the program and shared by every sender session.
// The pointer and monitor map, pointer pictures and display power need the server at hand: when it cannot
// be reached they stay empty until a later session opens them.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "platform/audio/AudioApplications.h"
#include "platform/capture/CapturePermissions.h"
#include "platform/capture/CursorImageSource.h"
#include "platform/displays/DisplayConfiguration.h"
#include "platform/power/DisplayPower.h"
#include "platform/input/PointerScreen.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/lock/ScreenLocker.h"
#include "platform/input/SmartTouchClassifier.h"
#include "platform/desktop/SystemGestures.h"
#include "platform/displays/VirtualMonitors.h"
#include "sender/session/SenderPlatform.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class X11SenderPlatform final : public SenderPlatform {
public:
    // The services of X display `display` (empty: $DISPLAY). `ownerCheckRunning` tells the input posting
    // whether the privacy shield asks for the owner's password right now; `penClicks` when pen taps make
    // a double click. A service the server or the system bus cannot give is left empty, with an error
    // line in the log.
    // `screenRatio`: the window system's device pixel ratio of a monitor, by its name (none: 1);
    // `desktopScale`: the desktop's own, which its added displays take (none: 1).
    static std::shared_ptr<X11SenderPlatform> open(const std::string& display, std::function<bool()> ownerCheckRunning,
                                                   DoubleClickLimits penClicks = {},
                                                   std::function<double(const std::string&)> screenRatio = {},
                                                   std::function<double()> desktopScale = {});

    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return screenCapture_; }
    std::shared_ptr<ShareableContent> content() const override { return content_; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return listingQueue_; }
    MirrorCandidateListing mirrorCandidates() const override;
    std::shared_ptr<ShareableContentSource> makeWindowCatalogLister(const std::string& peerID,
                                                                    const std::string& deviceName) const override;
    std::shared_ptr<WindowCaptureService> windowCapture() const override { return windowCapture_; }
    std::shared_ptr<StillCapture> stillCapture() const override { return stillCapture_; }
    std::shared_ptr<WindowRestorer> windowRestorer() const override { return windowRestorer_; }
    std::shared_ptr<HostWindows> hostWindows() const override { return hostWindows_; }
    std::shared_ptr<HostWindowFrames> hostWindowFrames() const override { return hostWindowFrames_; }
    std::shared_ptr<AppMenus> appMenus() const override { return appMenus_; }
    std::shared_ptr<DesktopPointer> makeCatalogPointer() const override;
    std::shared_ptr<PointerScreen> pointerScreen() const override;
    std::shared_ptr<CursorImageSource> cursorImages() const override;
    // Each injector made posts on the pointer and monitor map this call found.
    DeviceInputInjectorFactory inputInjectors() const override;
    TextCaretFollowerFactory textCaretFollowers() const override { return caretFollowers_; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return smartTouch_; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return systemGestures_; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return screenLocker_; }
    CapturePermissions* permissions() const override { return permissions_.get(); }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return displayConfiguration_; }
    VirtualDisplay::Services virtualDisplays() const override;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override { return virtualDisplayRegistry_; }
    std::shared_ptr<DisplayPower> displayPower() const override;
    std::shared_ptr<AudioApplications> audioApplications() const override { return audioApplications_; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override;
    // Opens those of the pointer and monitor map, pointer pictures and display power that are empty, over
    // one new connection to the server (none when all three are open); `open` makes the first try.
    void reopenMissingServices() override;

private:
    X11SenderPlatform() = default;

    std::string display_;

    std::shared_ptr<ScreenCaptureService> screenCapture_;
    std::shared_ptr<WindowCaptureService> windowCapture_;
    std::shared_ptr<StillCapture> stillCapture_;
    std::shared_ptr<WindowRestorer> windowRestorer_;
    std::shared_ptr<HostWindows> hostWindows_;
    std::shared_ptr<HostWindowFrames> hostWindowFrames_;  // the same window manager connection
    std::shared_ptr<AppMenus> appMenus_;
    std::shared_ptr<SerialQueue> listingQueue_;
    std::function<double(const std::string&)> screenRatio_;
    std::shared_ptr<ShareableContent> content_;
    // `opening_` makes one opening at a time; `services_` guards the three handles it fills.
    std::mutex opening_;
    mutable std::mutex services_;
    std::shared_ptr<PointerScreen> pointerScreen_;         // none until the server is reached
    std::shared_ptr<CursorImageSource> cursorImages_;      // none until the server is reached
    std::shared_ptr<platform::ScreenLocker> screenLocker_;  // none without logind
    std::shared_ptr<SmartTouchClassifier> smartTouch_;      // over the accessibility bus
    std::shared_ptr<SystemGestures> systemGestures_;        // asked of the window manager
    std::shared_ptr<DisplayPower> displayPower_;            // none until the server is reached
    std::shared_ptr<AudioApplications> audioApplications_;
    std::shared_ptr<CapturePermissions> permissions_;
    // Makes an injector that posts on the map given.
    std::function<std::shared_ptr<DeviceInputInjector>(InputInjectorBinding, std::shared_ptr<PointerScreen>)> injectors_;
    TextCaretFollowerFactory caretFollowers_;  // reading the caret over the accessibility bus
    // The virtual displays: made on the server, placed through its display configuration, recorded in
    // the registry; their upkeep runs on `virtualDisplayQueue_`.
    std::shared_ptr<VirtualMonitorFactory> virtualMonitors_;
    std::shared_ptr<DisplayConfiguration> displayConfiguration_;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry_;
    std::shared_ptr<SerialQueue> virtualDisplayQueue_;
};

}  // namespace velkora
