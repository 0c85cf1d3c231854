#pragma once
// The desktop services of one backend set that a sender session uses: capture and its listing, the
// pointer and monitor map, input posting, pointer pictures, the text caret, touch probes, desktop gestures,
// screen lock, capture permissions, the display configuration and virtual displays, display power, the programs
// playing sound and the sleep holds. The program builds one for its backend set, once, and hands that
// one object to every session; tests hand in a fake. No backend type (xcb, PipeWire, Qt) appears here.
//
// Threads and lifetimes: the accessors may be called on any thread; each returns a handle fixed when the
// platform was built (every call the same one), except `makeSleepInhibitors`, which makes a new one per
// call, and a service that was empty until `reopenMissingServices` opened it (fixed from then on). A
// session takes its handles when it is made and keeps them. Each service states its own thread contract.
// A session holds its platform for as long as it lives, so the services and the plain pointers handed
// out (`permissions`, the pointers inside `virtualDisplays`) stay valid while any session of the platform
// lives. A service the backend set lacks is empty (a null handle or an empty function), and a session
// goes without it.
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "displays/virtual/VirtualDisplay.h"
#include "input/DeviceInputInjector.h"
#include "input/TextCaretFollower.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class AppMenus;
class AudioApplications;
class CapturePermissions;
class CursorImageSource;
class DisplayConfiguration;
class DisplayPower;
class PointerScreen;
class ScreenCaptureService;
class SerialQueue;
class ShareableContent;
class ShareableContentSource;
class DesktopPointer;
class SleepInhibitors;
class SmartTouchClassifier;
class SystemGestures;
class VirtualDisplayRegistry;
class WindowCaptureService;
class StillCapture;
class WindowRestorer;
class HostWindowFrames;
class HostWindows;
struct MirrorDisplayCandidate;
namespace platform {
class ScreenLocker;
}

// Lists the displays that can be mirrored, in the capture listing's order; `done` runs on any thread.
using MirrorCandidateListing = std::function<void(std::function<void(std::vector<MirrorDisplayCandidate>)> done)>;

class SenderPlatform {
public:
    virtual ~SenderPlatform() = default;

    // A platform that has none of the services.
    static std::shared_ptr<SenderPlatform> none();

    // Display, window and sound capture; empty: sessions capture nothing.
    virtual std::shared_ptr<ScreenCaptureService> screenCapture() const = 0;
    // What can be captured (displays, windows, programs), listed on `listingQueue`, which also runs the
    // waits for a display and the start traces of the capture starts.
    virtual std::shared_ptr<ShareableContent> content() const = 0;
    virtual std::shared_ptr<SerialQueue> listingQueue() const = 0;
    virtual MirrorCandidateListing mirrorCandidates() const = 0;
    // What a Window-mode start lists (its carrier display and the windows); the capture listing unless the
    // desktop has no windows to offer, when its listing fails with the reason told to the owner.
    virtual std::shared_ptr<ShareableContent> windowContent() const { return content(); }
    // A lister of its own for the window catalog of one device (the peer its connection pinned, and the
    // name it goes by): the monitors, windows and their owners, stopped when the catalog ends; empty: this
    // desktop offers no window catalog.
    virtual std::shared_ptr<ShareableContentSource> makeWindowCatalogLister(const std::string& peerID,
                                                                            const std::string& deviceName) const {
        return nullptr;
    }
    // The pointer as a window catalog moves and watches it, in its listing's coordinates; empty: it
    // neither moves nor watches the pointer.
    virtual std::shared_ptr<DesktopPointer> makeCatalogPointer() const { return nullptr; }
    // Streams of single windows and monitors for Window mode's tiles; empty: no tile is captured.
    virtual std::shared_ptr<WindowCaptureService> windowCapture() const { return nullptr; }
    // One-off pictures of windows and monitors for a device's picker; none: no stills.
    virtual std::shared_ptr<StillCapture> stillCapture() const { return nullptr; }
    // Brings minimised windows back into view; empty: they stay where they are.
    virtual std::shared_ptr<WindowRestorer> windowRestorer() const { return nullptr; }
    // The desktop's windows as Window mode aims device input at them; empty: no pointer event finds one.
    virtual std::shared_ptr<HostWindows> hostWindows() const { return nullptr; }
    // Moves and resizes the desktop's windows for Window mode's fills; empty: none is moved.
    virtual std::shared_ptr<HostWindowFrames> hostWindowFrames() const { return nullptr; }
    // The programs' menus for Window mode's menu bar; empty: none is read.
    virtual std::shared_ptr<AppMenus> appMenus() const { return nullptr; }
    // The pointer and the monitors; empty: no display map.
    virtual std::shared_ptr<PointerScreen> pointerScreen() const = 0;
    // The pointer's picture; empty: none is sent.
    virtual std::shared_ptr<CursorImageSource> cursorImages() const = 0;
    // Makes the injector that posts a device's input; empty: sessions post no input.
    virtual DeviceInputInjectorFactory inputInjectors() const = 0;
    // Follows the focused text caret; empty: the caret is not followed.
    virtual TextCaretFollowerFactory textCaretFollowers() const = 0;
    // What lies under a touch point; empty: every probe reads as neither.
    virtual std::shared_ptr<SmartTouchClassifier> smartTouch() const = 0;
    // The desktop's own gestures (switching desktops, showing the desktop); empty: none are performed.
    virtual std::shared_ptr<SystemGestures> systemGestures() const = 0;
    // Locks this computer; empty: a device cannot lock it.
    virtual std::shared_ptr<platform::ScreenLocker> screenLocker() const = 0;
    // The capture permissions; null: sessions start no capture.
    virtual CapturePermissions* permissions() const = 0;
    // The desktop's displays as they are now.
    virtual std::shared_ptr<DisplayConfiguration> displayConfiguration() const = 0;
    // How the extra display of an extending or Window-mode session is made, placed and recorded; empty
    // monitors: it cannot be.
    virtual VirtualDisplay::Services virtualDisplays() const = 0;
    // The record of the virtual displays made so (the registry `virtualDisplays()` points to); empty: none.
    virtual std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry() const = 0;
    // The screen's power; empty: a device's wake request is refused.
    virtual std::shared_ptr<DisplayPower> displayPower() const = 0;
    // Which programs play sound now; empty: Window-mode sound is never narrowed to single programs.
    virtual std::shared_ptr<AudioApplications> audioApplications() const = 0;
    // The sleep holds of one session; empty: it holds none.
    virtual std::shared_ptr<SleepInhibitors> makeSleepInhibitors() const = 0;
    // Whether the program places the owner's panels itself, off every display a device streams (X11).
    // Where the desktop places windows (a Wayland compositor) a panel may open on a streamed display: the
    // display pictures are then held while one is shown.
    virtual bool placesOwnerPanels() const { return true; }
    // Where the desktop opens a new window by the pointer (a Wayland compositor): brings the pointer it
    // shares with the devices onto a monitor that is none of `deviceDisplays` (the displays devices show as
    // their own) before an owner's panel opens, through a device's own input posting. Main actor.
    virtual void bringPointerOffDisplays(const std::set<DisplayID>& deviceDisplays) {}
    // Tries again to open the services that could not be opened so far (their server was out of reach);
    // those already open stay as they are. Called on the main actor as a session is made.
    virtual void reopenMissingServices() {}
};

}  // namespace velkora
