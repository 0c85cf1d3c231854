#pragma once
// Where the arrow that points toward the sender's pointer goes while that pointer is off the shown
// display: on the border of the area the display is shown in, on the ray from the area's centre toward
// the pointer, kept whole inside the area, turned toward the pointer, and a little larger the farther
// away the pointer is. All in view coordinates, origin top left, y down.
#include <optional>

namespace velkora {

struct CursorLocatorPlacement {
    double x = 0, y = 0;  // the arrow's centre
    double angle = 0;     // radians, from the centre toward the pointer
    double scale = 1;
    bool operator==(const CursorLocatorPlacement&) const = default;
};

struct LocatorRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// None while the pointer `px, py` lies inside `area`, or for values that are not finite or an empty area.
// The scale grows from `minScale` next to the area to `maxScale` three area diagonals away, and is capped
// so the arrow fits in the area's smaller side (never below `minScale`).
std::optional<CursorLocatorPlacement> cursorLocatorPlacement(double px, double py, LocatorRect area, double arrowWidth,
                                                             double arrowHeight, double minScale, double maxScale);

}  // namespace velkora
