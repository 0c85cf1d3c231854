#pragma once
// Small display lookups shared by the capture start-up: the highest frame rate a display runs at, and
// the main display of a list (or its first one).
#include <optional>
#include <vector>

#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

// The mode's refresh rate rounded (halves away from zero) when it lies in [24, 1000]; otherwise the
// rate the screen itself reports (`screenMaximumFPS`, from the window system) when it is at least 1;
// otherwise none, rather than a guess.
std::optional<int> displayMaximumFramesPerSecond(const std::optional<DisplayMode>& mode,
                                                 std::optional<int> screenMaximumFPS);

// The first entry whose display is `main`, else the first entry; none for an empty list.
template <class Display, class IDOf>
std::optional<Display> mainOrFirstDisplay(const std::vector<Display>& displays, DisplayID main, IDOf idOf) {
    for (const auto& display : displays)
        if (idOf(display) == main) return display;
    if (displays.empty()) return std::nullopt;
    return displays.front();
}

}  // namespace velkora
