#include "displays/topology/DisplayFrameRate.h"

#include <cmath>

namespace velkora {

std::optional<int> displayMaximumFramesPerSecond(const std::optional<DisplayMode>& mode,
                                                 std::optional<int> screenMaximumFPS) {
    if (mode && std::isfinite(mode->refreshRate)) {
        const double rounded = std::round(mode->refreshRate);
        if (rounded >= 24 && rounded <= 1000) return static_cast<int>(rounded);
    }
    if (screenMaximumFPS && *screenMaximumFPS >= 1) return screenMaximumFPS;
    return std::nullopt;
}

}  // namespace velkora
