#include "platform/linux/PortalDesktop.h"

#include <cmath>

#include "platform/linux/PortalScreenCapture.h"

namespace velkora {

namespace {
constexpr const char* kDisplayName = "Desktop portal";
}

ScreenRect portalDisplayBounds(const PortalGrants& grants) {
    auto bounds = grants.bounds();
    if (!bounds || bounds->isEmpty()) return ScreenRect{0, 0, 1920, 1080};
    return *bounds;
}

void PortalShareableContent::list(std::function<void(Result<ShareableContentSnapshot>)> done) {
    const ScreenRect bounds = portalDisplayBounds(*grants_);
    MonitorDescription display;
    display.displayID = kPortalDisplayID;
    display.name = kDisplayName;
    display.primary = true;
    display.pixels = PixelRect{int(std::lround(bounds.x)), int(std::lround(bounds.y)), int(std::lround(bounds.width)),
                               int(std::lround(bounds.height))};
    display.bounds = PixelRect{0, 0, display.pixels.width, display.pixels.height};
    ShareableContentSnapshot snapshot;
    snapshot.displays.push_back(display);
    done(std::move(snapshot));
}

std::optional<ScreenPoint> PortalPointerScreen::pointer() { return grants_->pointer(); }

std::vector<ScreenMonitor> PortalPointerScreen::monitors() {
    return {ScreenMonitor{kPortalDisplayID, portalDisplayBounds(*grants_)}};
}

std::map<uint32_t, std::string> PortalPointerScreen::monitorNames() { return {{kPortalDisplayID, kDisplayName}}; }

}  // namespace velkora
