#pragma once
// The display server's services that every sender session of the program shares: screen and sound
// capture, the listing of what can be captured, the pointer and monitor map, input posting and the
// capture permissions, and what an extending session needs to make its own display. Built once by the
// program for its X display and handed to each new session.
#include <functional>
#include <memory>
#include <string>

#include "displays/VirtualDisplay.h"
#include "displays/VirtualDisplayRegistry.h"
#include "foundation/Executor.h"
#include "input/DeviceInputInjector.h"
#include "platform/CapturePermissions.h"
#include "platform/AudioApplications.h"
#include "platform/CursorImageSource.h"
#include "platform/ScreenLocker.h"
#include "platform/SmartTouchClassifier.h"
#include "platform/DisplayPower.h"
#include "platform/PointerScreen.h"
#include "platform/ScreenCapture.h"
#include "sender/ShareableContent.h"

namespace velkora {

struct SenderBackends {
    std::shared_ptr<ScreenCaptureService> screenCapture;
    std::shared_ptr<SerialQueue> listingQueue;  // the listing, the waits for a display and the start traces
    std::shared_ptr<ShareableContent> content;
    std::shared_ptr<PointerScreen> pointerScreen;  // none when the server could not be reached
    std::shared_ptr<CursorImageSource> cursorImages;  // none when the server could not be reached
    std::shared_ptr<platform::ScreenLocker> screenLocker;  // none without logind
    std::shared_ptr<SmartTouchClassifier> smartTouch;       // over the accessibility bus
    std::shared_ptr<DisplayPower> displayPower;    // none when the server could not be reached
    std::shared_ptr<AudioApplications> audioApplications;  // the programs playing sound now
    std::shared_ptr<CapturePermissions> permissions;
    DeviceInputInjectorFactory injectors;
    // The virtual displays of extending sessions: made on the server, placed through its display
    // configuration, recorded in the registry; their upkeep runs on `virtualDisplayQueue`.
    std::shared_ptr<VirtualMonitorFactory> virtualMonitors;
    std::shared_ptr<DisplayConfiguration> displayConfiguration;
    std::shared_ptr<VirtualDisplayRegistry> virtualDisplayRegistry;
    std::shared_ptr<SerialQueue> virtualDisplayQueue;

    // The services a virtual display is made with (log lines go to the program's log).
    VirtualDisplay::Services virtualDisplayServices() const;

    // The services of X display `display` (empty: $DISPLAY). `ownerCheckRunning` tells the input posting
    // whether the privacy shield asks for the owner's password right now.
    static SenderBackends forX11Display(const std::string& display, std::function<bool()> ownerCheckRunning);
};

}  // namespace velkora
