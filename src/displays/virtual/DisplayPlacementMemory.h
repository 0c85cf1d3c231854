#pragma once
// Where a device's virtual display sat, remembered across sessions under "displayOrigin." + key as
// [x, y, width, height] or [x, y, width, height, side] (side: the main display's edge it touched), so a
// display of another size can go back to the same place relative to the main display.
#include <optional>
#include <string>
#include <vector>

#include "displays/virtual/DisplayAttachment.h"
#include "platform/displays/DisplayConfiguration.h"

namespace velkora {

class UserDefaults;

struct DisplayPlacementRecord {
    DisplayRect frame;
    std::optional<DisplayArrangement::Side> side;
    bool operator==(const DisplayPlacementRecord&) const = default;
};

// None when nothing (or nothing readable) is stored.
std::optional<DisplayPlacementRecord> loadDisplayPlacement(const UserDefaults& defaults, const std::string& key);

// Replaces the record with `frame` (truncated) and the main display's side it touches; a frame that is
// not finite or does not fit a 64-bit integer is not stored.
void saveDisplayOrigin(UserDefaults& defaults, DisplayConfiguration& displays, const std::string& key,
                       const DisplayRect& frame);

// Where a display of `newSize` goes; none when nothing is remembered.
std::optional<DisplayPoint> rememberedDisplayOrigin(const UserDefaults& defaults, DisplayConfiguration& displays,
                                                    const std::string& key, const DisplaySize& newSize);

// The frames of the shown displays, in the system's order.
std::vector<DisplayRect> activeDisplayFrames(DisplayConfiguration& displays);

}  // namespace velkora
