#include "app/WaylandSenderPlatform.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "platform/capture/RefusedWindowListing.h"
#include "platform/linux/logind/LogindSleepInhibitors.h"
#include "platform/linux/portal/PortalWindowCapture.h"
#include "platform/linux/portal/PortalWindowListing.h"
#include "platform/linux/portal/PortalWindowShares.h"
#include "platform/linux/portal/PortalWindowStills.h"
#include "sender/mirror/MirrorCaptureStart.h"

namespace velkora {

namespace {

// How long a panel waits to see the pointer on the owner's monitors where it is, for it to be seen on
// the primary one after each move there, and for that at most.
constexpr Duration kPointerGlance = std::chrono::milliseconds(400);
constexpr Duration kPointerMoveSeen = std::chrono::milliseconds(300);
constexpr Duration kPointerSeenWait = std::chrono::seconds(3);

// What a Window-mode start lists: the displays where the desktop portal offers window sources (asked at
// each listing), Window mode's refusal elsewhere.
class WindowSourcesListing final : public ShareableContentSource {
public:
    WindowSourcesListing(std::shared_ptr<PortalWindowShares> shares, std::shared_ptr<ShareableContentSource> displays)
        : shares_(std::move(shares)), displays_(std::move(displays)) {}
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override {
        if (!shares_->offersWindows()) return refused_.list(std::move(done));
        displays_->list(std::move(done));
    }
    void watch(std::function<void()> onReconfigured) override { displays_->watch(std::move(onReconfigured)); }
    void stop() override { displays_->stop(); }

private:
    std::shared_ptr<PortalWindowShares> shares_;
    std::shared_ptr<ShareableContentSource> displays_;
    RefusedWindowListing refused_;
};

}  // namespace

WaylandSenderPlatform::WaylandSenderPlatform(Backends backends, std::function<bool()> ownerCheckRunning,
                                             DoubleClickLimits penClicks, UserDefaults* defaults)
    : screenCapture_(std::move(backends.screenCapture)),
      listingQueue_(std::make_shared<SerialQueue>("sender.listing")),
      content_(std::make_shared<ShareableContent>(std::move(backends.listing), *listingQueue_,
                                                  [](std::string_view line) { log(line); })),
      pointerScreen_(std::move(backends.pointerScreen)),
      seePointer_(std::move(backends.seePointer)),
      permissions_(std::move(backends.permissions)),
      displayConfiguration_(std::move(backends.displayConfiguration)),
      virtualMonitors_(std::move(backends.virtualMonitors)),
      virtualDisplayRegistry_(std::make_shared<VirtualDisplayRegistry>()),
      virtualDisplayQueue_(std::make_shared<SerialQueue>("displays.virtual")),
      windowShares_(std::make_shared<PortalWindowShares>(
          PortalWindowShares::Options{.defaults = defaults,
                                      .log = [](std::string_view line) { log(line); },
                                      .ownerAsked = std::move(backends.windowSharingAsked)})),
      makeDisplayListing_(std::move(backends.makeDisplayListing)),
      windowContent_(std::make_shared<ShareableContent>(
          std::make_shared<WindowSourcesListing>(windowShares_, makeDisplayListing_()), *listingQueue_,
          [](std::string_view line) { log(line); })),
      windowCapture_(std::make_shared<PortalWindowCaptureService>(windowShares_)),
      stills_(std::make_shared<PortalWindowStills>(windowCapture_)) {
    injectors_ = [makeSink = std::move(backends.makeEventSink), screen = pointerScreen_, penClicks,
                  ownerCheckRunning = std::move(ownerCheckRunning), made = madeInjectors_](
                     InputInjectorBinding binding) -> std::shared_ptr<DeviceInputInjector> {
        auto sink = makeSink();
        if (!sink) return nullptr;
        auto injector = std::make_shared<DeviceInputInjector>(binding, std::move(sink), screen, ownerCheckRunning, penClicks);
        std::lock_guard guard(made->lock);
        std::erase_if(made->made, [](const auto& weak) { return weak.expired(); });
        made->made.push_back(injector);
        return injector;
    };
    if (auto locker = platform::openScreenLocker()) screenLocker_ = std::move(locker).value();
    else log("ERROR: screen lock unavailable to devices: " + locker.error().message);
}

void WaylandSenderPlatform::bringPointerOffDisplays(const std::set<DisplayID>& deviceDisplays) {
    std::shared_ptr<DeviceInputInjector> posting;
    {
        std::lock_guard guard(madeInjectors_->lock);
        for (const auto& weak : madeInjectors_->made)
            if (auto injector = weak.lock()) posting = std::move(injector);
    }
    if (!posting || !pointerScreen_) return;
    const std::vector<ScreenMonitor> monitors = pointerScreen_->monitors();
    const auto owners = [&](const ScreenMonitor& m) { return !deviceDisplays.contains(m.id); };
    // The primary monitor when it is the owner's, else the owner's first.
    auto target = std::find_if(monitors.begin(), monitors.end(), [&](const ScreenMonitor& m) { return m.primary && owners(m); });
    if (target == monitors.end()) target = std::find_if(monitors.begin(), monitors.end(), owners);
    if (target == monitors.end()) return;
    const ScreenPoint middle{target->bounds.x + target->bounds.width / 2, target->bounds.y + target->bounds.height / 2};
    std::vector<DisplayID> ownDisplays;
    for (const ScreenMonitor& monitor : monitors)
        if (owners(monitor)) ownDisplays.push_back(monitor.id);
    // A move is posted to the compositor while the panel is mapped through another connection: with a
    // device's display there for the pointer to be on, the panel waits until the pointer is seen on the
    // owner's side, not only sent there.
    if (std::unique_ptr<PointerSighting> sighting = !deviceDisplays.empty() && seePointer_ ? seePointer_(ownDisplays) : nullptr) {
        if (sighting->waitFor(std::nullopt, kPointerGlance)) return;
        for (auto until = std::chrono::steady_clock::now() + kPointerSeenWait; std::chrono::steady_clock::now() < until;) {
            posting->movePointerForOwner(middle);
            if (sighting->waitFor(target->bounds, kPointerMoveSeen)) {
                log("panels: the pointer is brought onto display " + std::to_string(target->id) + " before an owner's panel opens");
                return;
            }
        }
        log("panels: the pointer was not seen on display " + std::to_string(target->id) +
            " after it was brought there; the owner's panel opens all the same");
        return;
    }
    const std::optional<ScreenPoint> at = pointerScreen_->pointer();
    const auto under = std::find_if(monitors.begin(), monitors.end(), [&](const ScreenMonitor& m) { return at && m.bounds.contains(*at); });
    if (under != monitors.end() && owners(*under)) return;
    log("panels: the pointer is brought onto display " + std::to_string(target->id) + " before an owner's panel opens");
    posting->movePointerForOwner(middle);
}

std::shared_ptr<ShareableContentSource> WaylandSenderPlatform::makeWindowCatalogLister(const std::string& peerID,
                                                                                      const std::string& deviceName) const {
    return std::make_shared<PortalWindowListing>(windowShares_, makeDisplayListing_(), peerID, deviceName);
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
