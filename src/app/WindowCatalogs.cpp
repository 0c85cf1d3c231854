/*
 * Builds the factory that gives a device its window browser: a catalog service that reaches the
 * platform through callbacks. Each call of the factory first asks the platform for a lister made
 * for that device and gives null when there is none. The remaining services are then filled in,
 * some only where the platform, the lister or the shield offers them. Application identities and
 * the installed application index are built once and shared between browsers.
 */
#include "app/WindowCatalogs.h"

#include <unistd.h>

#include <cstdlib>

#include "app/AppIconPictures.h"
#include "desktopentries/DesktopEntries.h"
#include "foundation/Log.h"
#include "displays/virtual/VirtualDisplayRegistry.h"
#include "platform/capture/ShareableContentSource.h"
#include "platform/capture/WindowSharing.h"
#include "platform/input/DesktopPointer.h"
#include "power/PrivacyShieldCaptureExclusions.h"
#include "sender/session/SenderPlatform.h"
#include "workspace/apps/DesktopAppIndex.h"
#include "workspace/catalog/DesktopAppIdentities.h"
#include "workspace/catalog/WindowCatalogService.h"
#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/windows/WindowCloser.h"

namespace velkora {
namespace {

std::shared_ptr<DesktopAppIdentities> sharedAppIdentities() {
    // Built on the first call, and once even when two threads arrive together. PATH is read at
    // that moment only: unset, it becomes the three folders below, but set and empty it is passed
    // on empty.
    static const auto identities = [] {
        const char* path = std::getenv("PATH");
        return std::make_shared<DesktopAppIdentities>(desktopDataFolders(),
                                                      path ? path : "/usr/local/bin:/usr/bin:/bin");
    }();
    return identities;
}

// The one index of the installed applications, scanned when a device first asks.
std::shared_ptr<DesktopAppIndex> sharedInstalledApps() {
    static const auto index = DesktopAppIndex::make(desktopDataFolders());
    return index;
}

}  // namespace

WindowBrowserFactory windowCatalogFactory(std::shared_ptr<SenderPlatform> platform, ShowIdentifyLabels showLabels,
                                          std::shared_ptr<PrivacyShieldCaptureExclusions> shield,
                                          std::shared_ptr<Scheduler> closeQueue) {
    // A null platform gives an empty factory. A platform without a lister shows only later, as a
    // null browser from the factory's call.
    if (!platform) return {};
    return [platform, showLabels, shield, closeQueue](const std::string& hostID, bool stills,
                                                      const WindowBrowserDevice& device) -> std::shared_ptr<WindowBrowserService> {
        std::shared_ptr<ShareableContentSource> lister = platform->makeWindowCatalogLister(device.peerID, device.name);
        if (!lister) return nullptr;
        WindowCatalogService::Services services;
        services.queue = std::make_shared<SerialQueue>("workspace.browser");
        services.list = [lister](auto done) { lister->list(std::move(done)); };
        services.stopListing = [lister] { lister->stop(); };
        // Found out at run time: a lister that cannot share more windows leaves `shareMore` unset.
        // `sharing` is the same object as `lister`, so listing and sharing act on one state.
        if (auto sharing = std::dynamic_pointer_cast<WindowSharing>(lister))
            services.shareMore = [sharing](std::function<void(Result<void>)> done) { sharing->shareMore(std::move(done)); };
        services.apps = sharedAppIdentities();
        services.ownPid = ::getpid();
        services.log = [](std::string_view line) { log(line); };
        // The registry is fetched once, but its IDs are read at each call, so displays added after
        // the browser was made are included.
        services.programDisplayIDs = [registry = platform->virtualDisplayRegistry()] {
            return registry ? registry->allDisplayIDs() : std::set<uint32_t>{};
        };
        services.pointer = platform->makeCatalogPointer();
        services.showIdentifyLabels = showLabels;
        services.stills = platform->stillCapture();
        services.installedApps = sharedInstalledApps();
        services.drawIcons = drawAppIcons;
        if (shield) {
            services.shieldWindows = [shield] { return shield->read().windowIDs; };
            services.ownerCheckInProgress = [shield] { return shield->ownerCheckActive(); };
        }
        // Without host windows, the icon, close and raise callbacks all stay unset.
        if (auto windows = platform->hostWindows()) {
            services.windowIcon = [windows](uint32_t windowID) -> std::optional<std::vector<uint8_t>> {
                const auto icon = windows->icon(windowID, kAppIconSide);
                return icon ? drawWindowIcon(*icon) : std::nullopt;
            };
            services.closeWindow = [windows, closeQueue](const WindowCatalogEntry& window, std::function<bool()> hasControl,
                                                         std::function<void(WindowCloseResult)> done) {
                WindowCloser::close(windows, closeQueue,
                                    {window.pid, window.title, window.frame, std::move(hasControl)},
                                    [](std::string_view line) { log(line); }, std::move(done));
            };
            // On the main actor: a window off screen is shown again and raised, one on screen raised.
            services.bringForward = [windows](const WindowCatalogEntry& window, std::function<bool()> hasControl,
                                              std::function<void()> done) {
                // The entry is copied into the task, because the caller's reference may be gone
                // when the main actor runs it.
                MainActor::post([windows, window, hasControl = std::move(hasControl), done = std::move(done)] {
                    // An unset `hasControl` counts as permission. It is asked inside the task, so
                    // control lost while the task waited still stops the activation.
                    auto allowed = [&] { return !hasControl || hasControl(); };
                    if (window.availability == WindowAvailability::offscreen) raiseHostWindow(*windows, window, allowed);
                    else if (allowed()) windows->activate(window.windowID);
                    // Runs even when control was refused and nothing was raised: it reports the
                    // end of the attempt, not success.
                    if (done) done();
                });
            };
        }
        return WindowCatalogService::make(hostID, stills, std::move(services));
    };
}

}  // namespace velkora
