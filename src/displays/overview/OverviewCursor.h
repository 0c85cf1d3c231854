#pragma once
// The overview's view of the cursor: samples of where the pointer is (and on which listed display),
// a throttle that sends them while the device watches, the "overviewCursor" message, the rate limit of
// identify and move-cursor requests, and the reading of a move-cursor request.
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/IntervalThrottle.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct OverviewCursorSample {
    double x = 0;  // rounded to 0.1 point
    double y = 0;
    std::optional<DisplayID> display;  // the first listed display containing the point
    bool operator==(const OverviewCursorSample&) const = default;

    // None when a coordinate is not finite.
    static std::optional<OverviewCursorSample> at(DisplayPoint location,
                                                  const std::vector<std::pair<DisplayID, DisplayRect>>& displays);
};

// Times are system uptime in seconds.
struct OverviewCursorThrottle {
    double watchSeconds = 120;
    std::optional<double> watchExpiresAt;
    static constexpr double kMinimumSendInterval = 0.1;
    IntervalThrottle<double, double> sending{kMinimumSendInterval};
    std::optional<OverviewCursorSample> lastSent;

    // Starts or renews a watch.
    void startWatch(double now) { watchExpiresAt = now + watchSeconds; }
    void reset();
    // The sample to send now, if any: only while watching, only when it differs from the last one
    // sent, and at most one per 0.1 s.
    std::optional<OverviewCursorSample> next(const std::optional<OverviewCursorSample>& sample, double now);
};

// {"type":"overviewCursor","x":..,"y":..} plus "d" with a display.
nlohmann::ordered_json makeOverviewCursorMessage(std::optional<DisplayID> display, double x, double y);

using DisplayActionRateLimit = IntervalThrottle<double, double>;

struct CursorToDisplay {
    DisplayID display = 0;
    DisplayPoint point;  // the display's centre, rounded down
    bool operator==(const CursorToDisplay&) const = default;
};

// A move-cursor request: the display named by "id" among `frames`, or the refusal reason
// ("control" when the device may not control the pointer, "display" for anything else).
std::variant<CursorToDisplay, std::string> parseCursorToDisplay(const nlohmann::json& request, bool controlAllowed,
                                                                const std::map<DisplayID, DisplayRect>& frames);

}  // namespace velkora
