/*
 * Answers display listings, pointer queries and virtual monitor requests from one shared
 * PortalGrants, so no answer here keeps a copy of the stream's bounds. The portal's monitor takes
 * the granted bounds or a fallback. A second monitor exists in the answers only while a virtual
 * size is recorded: the factory hands out an object whose applySettings records it and whose
 * destructor clears it. Listings read the grants afresh on each call, so they follow that size
 * without being told.
 */
#include "platform/linux/portal/PortalDesktop.h"

#include <cerrno>
#include <cmath>

#include "platform/linux/portal/PortalScreenCapture.h"

namespace velkora {

namespace {

constexpr const char* kDisplayName = "Desktop portal";
constexpr const char* kVirtualName = "Desktop portal virtual monitor";

// Rounds position and size separately, halves away from zero, so the right edge can shift by a
// pixel: x 0.5 with width 100.5 gives 1 and 101, ending at 102 instead of 101.
PixelRect pixelsOf(const ScreenRect& rect) {
    return PixelRect{int(std::lround(rect.x)), int(std::lround(rect.y)), int(std::lround(rect.width)),
                     int(std::lround(rect.height))};
}

// The virtual monitor beside the portal's monitor, while an extending session wants one.
std::optional<ScreenRect> virtualBounds(const PortalGrants& grants) {
    auto size = grants.virtualSize();
    if (!size) return std::nullopt;
    const ScreenRect monitor = portalDisplayBounds(grants);
    // Placed flush with the right edge and level with the top: beside a 1920 wide monitor at 0,0,
    // a 1280x720 one starts at 1920,0.
    return ScreenRect{monitor.x + monitor.width, monitor.y, double(size->first), double(size->second)};
}

class PortalVirtualMonitor final : public VirtualMonitor {
public:
    explicit PortalVirtualMonitor(std::shared_ptr<PortalGrants> grants) : grants_(std::move(grants)) {}
    ~PortalVirtualMonitor() override { grants_->setVirtualSize(std::nullopt); }
    uint32_t displayID() const override { return kPortalVirtualDisplayID; }
    bool applySettings(const VirtualMonitorSettings& settings) override {
        // A refused size leaves the earlier mode and the recorded size as they were.
        if (settings.pointsWide <= 0 || settings.pointsHigh <= 0) return false;
        const double scale = settings.pixelsPerPoint > 0 ? settings.pixelsPerPoint : 1.0;
        // The mode keeps both points and pixels, but the grants get pixels only: 1280x800 points
        // at scale 1.5 record 1920x1200.
        mode_ = ScaledDisplayMode{settings.pointsWide, settings.pointsHigh, int(std::lround(settings.pointsWide * scale)),
                                  int(std::lround(settings.pointsHigh * scale)), settings.refreshRate};
        grants_->setVirtualSize(std::pair{mode_->pixelWidth, mode_->pixelHeight});
        return true;
    }
    std::vector<ScaledDisplayMode> modes() override {
        if (!mode_) return {};
        return {*mode_};
    }
    std::optional<ScaledDisplayMode> currentMode() override { return mode_; }
    // Accepts only the mode already applied and changes nothing; before applySettings has
    // succeeded, every mode gives EINVAL.
    int selectMode(const ScaledDisplayMode& mode) override { return mode_ && mode == *mode_ ? 0 : EINVAL; }

private:
    std::shared_ptr<PortalGrants> grants_;
    std::optional<ScaledDisplayMode> mode_;
};

}  // namespace

ScreenRect portalDisplayBounds(const PortalGrants& grants) {
    auto bounds = grants.bounds();
    // Empty bounds count as none, so callers never place or list a monitor of zero size.
    if (!bounds || bounds->isEmpty()) return ScreenRect{0, 0, 1920, 1080};
    return *bounds;
}

void PortalShareableContent::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    const ScreenRect bounds = portalDisplayBounds(*grants_);
    MonitorDescription display;
    display.displayID = kPortalDisplayID;
    display.name = kDisplayName;
    display.primary = true;
    display.pixels = pixelsOf(bounds);
    display.bounds = PixelRect{0, 0, display.pixels.width, display.pixels.height};
    ShareableContentSnapshot snapshot;
    snapshot.displays.push_back(display);
    if (auto extra = virtualBounds(*grants_)) {
        MonitorDescription monitor;
        monitor.displayID = kPortalVirtualDisplayID;
        monitor.name = kVirtualName;
        monitor.pixels = pixelsOf(*extra);
        // Relative to the portal's monitor, whose own bounds start at 0,0: with that one at x 1920
        // and 2560 wide, pixels.x is 4480 and bounds.x 2560.
        monitor.bounds = PixelRect{monitor.pixels.x - display.pixels.x, monitor.pixels.y - display.pixels.y,
                                   monitor.pixels.width, monitor.pixels.height};
        snapshot.displays.push_back(monitor);
    }
    // Runs before list returns, on the caller's thread.
    done(std::move(snapshot));
}

std::optional<ScreenPoint> PortalPointerScreen::pointer() { return grants_->pointer(); }

std::vector<ScreenMonitor> PortalPointerScreen::monitors() {
    std::vector<ScreenMonitor> listed{ScreenMonitor{kPortalDisplayID, portalDisplayBounds(*grants_)}};
    if (auto extra = virtualBounds(*grants_)) {
        // Input on the virtual monitor lands on its live stream; its place is where that stream says.
        auto live = grants_->current();
        listed.push_back(ScreenMonitor{kPortalVirtualDisplayID,
                                       live && live->virtualSource && !live->bounds.isEmpty() ? live->bounds : *extra});
    }
    return listed;
}

std::map<uint32_t, std::string> PortalPointerScreen::monitorNames() {
    std::map<uint32_t, std::string> names{{kPortalDisplayID, kDisplayName}};
    if (grants_->virtualSize()) names[kPortalVirtualDisplayID] = kVirtualName;
    return names;
}

std::unique_ptr<VirtualMonitor> PortalVirtualMonitors::make(const VirtualMonitorDescriptor&) {
    if (!grants_->offersVirtualMonitors()) {
        grants_->log("desktop portal: Extend needs a virtual monitor, and this desktop's portal offers none");
        return nullptr;
    }
    return std::make_unique<PortalVirtualMonitor>(grants_);
}

}  // namespace velkora
