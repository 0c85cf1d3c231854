#pragma once
// The monitors a display server shows. A monitor's display ID is stable while it exists; its bounds are
// in a space whose origin is the primary monitor's top-left corner, and its pixel rectangle is where its
// pixels are on the server's screen. Read on any thread; each call asks the server anew.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
    bool intersects(const PixelRect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

struct MonitorDescription {
    uint32_t displayID = 0;
    std::string name;
    bool primary = false;
    PixelRect pixels;  // on the server's screen
    PixelRect bounds;  // shifted so the primary monitor starts at (0, 0)
    // The display's UUID, the same for the same screen across listings and restarts: derived from its
    // EDID, else from its output's name (or the monitor's, for one without outputs). Only listings made
    // for choosing a display read it.
    std::optional<std::string> persistentID;
    bool operator==(const MonitorDescription&) const = default;
};

// The main display of a listing: the primary monitor, else the first listed; none for an empty listing.
inline std::optional<MonitorDescription> mainOrFirstDisplay(const std::vector<MonitorDescription>& displays) {
    if (displays.empty()) return std::nullopt;
    auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
    return primary != displays.end() ? *primary : displays.front();
}

class MonitorListing {
public:
    virtual ~MonitorListing() = default;
    virtual Result<std::vector<MonitorDescription>> monitors() = 0;
};

}  // namespace velkora
