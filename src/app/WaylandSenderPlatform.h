#pragma once
// What the sender platforms of a Wayland desktop share, whichever way they reach it (the compositor's own
// services or the desktop portal): the capture and its listing on the program's listing queue, the pointer
// map, input posted through an event sink of the backend's, its capture permissions, virtual monitors for
// Extend, screen lock and sleep holds through logind, and Window mode over the windows the owner shares
// with each device through the desktop portal (where it offers window sources; elsewhere Window mode is
// refused, as needing an X11 session). Pointer pictures, the text caret, touch probes, the
// desktop's gestures, display power and the programs playing sound are X-only here and left empty (a
// session goes without them); a backend set that reaches one of them says so itself.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "displays/virtual/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "platform/capture/CapturePermissions.h"
#include "platform/displays/DisplayConfiguration.h"
#include "platform/input/PointerScreen.h"
#include "platform/input/PointerSighting.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/lock/ScreenLocker.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/displays/VirtualMonitors.h"
#include "sender/session/SenderPlatform.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class PortalWindowShares;
class StillCapture;
class UserDefaults;
class WindowCaptureService;

// Told while the desktop's chooser asks the owner which windows to share with the device `deviceID`
// (named `deviceName`), and (`asking` false) once it was answered. Called on a listing's thread.
using WindowSharingAsked = std::function<void(const std::string& deviceID, const std::string& deviceName, bool asking)>;

class WaylandSenderPlatform : public SenderPlatform {
public:
    std::shared_ptr<ScreenCaptureService> screenCapture() const override { return screenCapture_; }
    std::shared_ptr<ShareableContent> content() const override { return content_; }
    std::shared_ptr<SerialQueue> listingQueue() const override { return listingQueue_; }
    MirrorCandidateListing mirrorCandidates() const override;
    std::shared_ptr<PointerScreen> pointerScreen() const override { return pointerScreen_; }
    std::shared_ptr<CursorImageSource> cursorImages() const override { return nullptr; }
    DeviceInputInjectorFactory inputInjectors() const override { return injectors_; }
    TextCaretFollowerFactory textCaretFollowers() const override { return {}; }
    std::shared_ptr<SmartTouchClassifier> smartTouch() const override { return nullptr; }
    std::shared_ptr<SystemGestures> systemGestures() const override { return nullptr; }
    std::shared_ptr<platform::ScreenLocker> screenLocker() const override { return screenLocker_; }
    CapturePermissions* permissions() const override { return permissions_.get(); }
    std::shared_ptr<DisplayConfiguration> displayConfiguration() const override { return displayConfiguration_; }
    VirtualDisplay::Services virtualDisplays() const override;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const override { return virtualDisplayRegistry_; }
    std::shared_ptr<DisplayPower> displayPower() const override { return nullptr; }
    std::shared_ptr<AudioApplications> audioApplications() const override { return nullptr; }
    std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const override;
    bool placesOwnerPanels() const override { return false; }
    // Posted through a live session's input posting; with no session, no device moved the pointer and it
    // is left where the owner put it. Where the pointer can be seen, a device's display being shown, the
    // panel waits until the pointer is seen on an owner's monitor: where it is, else on the primary one
    // after it was brought there.
    void bringPointerOffDisplays(const std::set<DisplayID>& deviceDisplays) override;
    // The windows the owner shares with the device through the desktop portal, beside the displays; where
    // the portal offers no window sources, the catalog is answered with Window mode's refusal, so that the
    // device can say why.
    std::shared_ptr<ShareableContentSource> makeWindowCatalogLister(const std::string& peerID,
                                                                    const std::string& deviceName) const override;
    // The displays, where the portal offers window sources; refused as needing an X11 session elsewhere.
    std::shared_ptr<ShareableContent> windowContent() const override { return windowContent_; }
    // Each shared window's tile from its own stream, a monitor's from the stream of a monitor the owner
    // shared with the device.
    std::shared_ptr<WindowCaptureService> windowCapture() const override { return windowCapture_; }
    // A shared window's still from its stream's first picture; monitors get none.
    std::shared_ptr<StillCapture> stillCapture() const override { return stills_; }

protected:
    // What the backend set brings; the rest is built here.
    struct Backends {
        std::shared_ptr<ScreenCaptureService> screenCapture;
        std::shared_ptr<ShareableContentSource> listing;  // the displays, listed on the listing queue
        std::shared_ptr<PointerScreen> pointerScreen;
        // The sink of one injector; null (after the backend logged why): that device posts no input.
        std::function<std::shared_ptr<SyntheticEventSink>()> makeEventSink;
        std::shared_ptr<CapturePermissions> permissions;
        std::shared_ptr<VirtualMonitorFactory> virtualMonitors;
        std::shared_ptr<DisplayConfiguration> displayConfiguration;  // none: the monitor layout is not reachable
        // A listing of the displays of its own, for one window catalog.
        std::function<std::shared_ptr<ShareableContentSource>()> makeDisplayListing;
        // The owner's panel that names the device the chooser asks for; empty: only the log names it.
        WindowSharingAsked windowSharingAsked;
        // Watches where the pointer is seen on the given monitors; empty (or none made): the pointer is
        // known only from where the injectors put it.
        std::function<std::unique_ptr<PointerSighting>(const std::vector<DisplayID>& displays)> seePointer;
    };
    // `ownerCheckRunning` tells the input posting whether the privacy shield asks for the owner's password
    // right now; `penClicks` when pen taps make a double click; `defaults` (which outlives the platform)
    // keeps the windows each device was shared.
    WaylandSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning, DoubleClickLimits penClicks,
                          UserDefaults* defaults);

private:
    std::shared_ptr<ScreenCaptureService> screenCapture_;
    std::shared_ptr<SerialQueue> listingQueue_;
    std::shared_ptr<ShareableContent> content_;
    std::shared_ptr<PointerScreen> pointerScreen_;
    std::function<std::unique_ptr<PointerSighting>(const std::vector<DisplayID>&)> seePointer_;
    DeviceInputInjectorFactory injectors_;
    // The injectors made so far that still live, for the owner's pointer placement.
    struct MadeInjectors {
        std::mutex lock;
        std::vector<std::weak_ptr<DeviceInputInjector>> made;
    };
    std::shared_ptr<MadeInjectors> madeInjectors_ = std::make_shared<MadeInjectors>();
    std::shared_ptr<platform::ScreenLocker> screenLocker_;  // none without logind
    std::shared_ptr<CapturePermissions> permissions_;
    std::shared_ptr<DisplayConfiguration> displayConfiguration_;
    std::shared_ptr<VirtualMonitorFactory> virtualMonitors_;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry_;
    std::shared_ptr<SerialQueue> virtualDisplayQueue_;
    std::shared_ptr<PortalWindowShares> windowShares_;
    std::function<std::shared_ptr<ShareableContentSource>()> makeDisplayListing_;
    std::shared_ptr<ShareableContent> windowContent_;
    std::shared_ptr<WindowCaptureService> windowCapture_;
    std::shared_ptr<StillCapture> stills_;
};

}  // namespace velkora
