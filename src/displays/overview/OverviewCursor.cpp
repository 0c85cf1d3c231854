#include "displays/overview/OverviewCursor.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {
double toTenth(double value) { return std::round(value * 10) / 10; }

// A whole coordinate is written without a fraction, as the device's own writer does.
nlohmann::ordered_json coordinate(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        return static_cast<int64_t>(value);
    return value;
}
}  // namespace

std::optional<OverviewCursorSample> OverviewCursorSample::at(
    DisplayPoint location, const std::vector<std::pair<DisplayID, DisplayRect>>& displays) {
    if (!std::isfinite(location.x) || !std::isfinite(location.y)) return std::nullopt;
    OverviewCursorSample sample{toTenth(location.x), toTenth(location.y), std::nullopt};
    for (const auto& [id, frame] : displays)
        if (frame.contains(location)) {
            sample.display = id;
            break;
        }
    return sample;
}

void OverviewCursorThrottle::reset() {
    watchExpiresAt.reset();
    sending.reset();
    lastSent.reset();
}

std::optional<OverviewCursorSample> OverviewCursorThrottle::next(const std::optional<OverviewCursorSample>& sample,
                                                                 double now) {
    if (!watchExpiresAt || now >= *watchExpiresAt) {
        reset();
        return std::nullopt;
    }
    if (!sample || lastSent == sample) return std::nullopt;
    if (!sending.admit(now)) return std::nullopt;
    lastSent = sample;
    return sample;
}

nlohmann::ordered_json makeOverviewCursorMessage(std::optional<DisplayID> display, double x, double y) {
    nlohmann::ordered_json message;
    message["type"] = "overviewCursor";
    message["x"] = coordinate(x);
    message["y"] = coordinate(y);
    if (display) message["d"] = *display;
    return message;
}

std::variant<CursorToDisplay, std::string> parseCursorToDisplay(const nlohmann::json& request, bool controlAllowed,
                                                                const std::map<DisplayID, DisplayRect>& frames) {
    if (!controlAllowed) return std::string("control");
    const auto* id = wire::member(request, "id");
    auto value = id && id->is_number() ? wire::integerValue(*id) : std::nullopt;
    if (!value || *value < 0 || *value > 4294967295LL) return std::string("display");
    auto frame = frames.find(static_cast<DisplayID>(*value));
    if (frame == frames.end()) return std::string("display");
    const DisplayRect& f = frame->second;
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) || !std::isfinite(f.height) ||
        !(f.width > 0) || !(f.height > 0))
        return std::string("display");
    return CursorToDisplay{frame->first, {std::floor(f.midX()), std::floor(f.midY())}};
}

}  // namespace velkora
