#include "platform/linux/mutter/MutterPointerScreen.h"

#include <algorithm>

#include "platform/linux/mutter/MutterDisplayState.h"

namespace velkora {

namespace {

ScreenRect shownRect(const PixelRect& r) { return ScreenRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

}  // namespace

std::optional<ScreenPoint> MutterPointerScreen::pointer() {
    std::lock_guard guard(lock_);
    return last_;
}

std::vector<ScreenMonitor> MutterPointerScreen::monitors() {
    std::vector<ScreenMonitor> shown;
    auto state = MutterDisplayState::readFromSessionBus();
    if (!state) return shown;
    for (const auto& d : state->descriptions()) shown.push_back(ScreenMonitor{d.displayID, shownRect(d.pixels)});
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return shown;
}

std::map<uint32_t, std::string> MutterPointerScreen::monitorNames() {
    std::map<uint32_t, std::string> names;
    if (auto state = MutterDisplayState::readFromSessionBus())
        for (const auto& d : state->descriptions()) names[d.displayID] = d.name;
    return names;
}

std::shared_ptr<void> MutterPointerScreen::watchChanges(std::function<void()> changed) {
    return watchers_.listen(std::move(changed));
}

void MutterPointerScreen::placed(ScreenPoint point) {
    {
        std::lock_guard guard(lock_);
        if (last_ && last_->x == point.x && last_->y == point.y) return;
        last_ = point;
    }
    watchers_.tell();
}

std::optional<ScreenPoint> desktopPointOfStreamPointer(ScreenPoint at, int streamWidth, int streamHeight,
                                                       const ScreenRect& monitor) {
    if (streamWidth <= 0 || streamHeight <= 0 || monitor.isEmpty()) return std::nullopt;
    return ScreenPoint{monitor.x + at.x * monitor.width / streamWidth, monitor.y + at.y * monitor.height / streamHeight};
}

}  // namespace velkora
