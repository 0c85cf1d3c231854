#pragma once
// The desktop's pointer in the coordinates of its monitor listing (points, the primary monitor's top-left
// corner at (0, 0)): where it is, and a move to a point of one monitor that checks the monitor's bounds as
// the server has them at the move. Any thread; each call asks the display server.
#include <cstdint>
#include <optional>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class DesktopPointer {
public:
    virtual ~DesktopPointer() = default;
    // None when the server cannot be asked.
    virtual std::optional<DisplayPoint> location() = 0;
    // Moves the pointer to `point` when monitor `displayID` contains it now; false when the monitor is gone
    // or no longer holds the point.
    virtual bool moveTo(uint32_t displayID, DisplayPoint point) = 0;
};

}  // namespace velkora
