#pragma once
// Where a rectangle touches a display: which edge of the display it lies against and along how many
// points. Used to put a display of a new size back where one of another size sat.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora::DisplayArrangement {

// The reference display's edge the rectangle lies on: left = the rectangle's right edge on the
// display's left edge, and so on. Stored by its raw value 0 to 3.
enum class Side : uint8_t { left = 0, right = 1, above = 2, below = 3 };

struct Attachment {
    Side side = Side::left;
    DisplayRect display;  // the reference display's frame
    double overlap = 0;   // points along which the two touch; 0 for a shared corner
    bool operator==(const Attachment&) const = default;
};

// The side of `main` that `rect` lies against (exact edges, no overlap needed); a hint among several
// candidates wins, else the first of left, right, then the first of above, below.
std::optional<Side> sideAgainstMain(std::optional<Side> hint, const DisplayRect& rect, const DisplayRect& main);

// Every side of `display` that `rect` lies against with an overlap of 0 or more, in side order.
std::vector<Attachment> attachments(const DisplayRect& rect, const DisplayRect& display);

// The attachment with the largest overlap; a horizontal one wins a tie with a vertical one.
std::optional<Attachment> bestAttachment(const std::vector<DisplayRect>& displays, const DisplayRect& rect);

// A new origin for a display of `newSize` that sat at `oldRect`, against the display it touched most,
// keeping as much of the old overlap as fits; centred on the old place when it touched none.
DisplayPoint placeNearDisplays(const std::vector<DisplayRect>& displays, const DisplayRect& oldRect,
                               const DisplaySize& newSize);

// A new origin against `side` of the main display, as close to the old position as the side allows.
DisplayPoint placeOnMainSide(Side side, const DisplaySize& newSize, const DisplayRect& oldRect, const DisplayRect& main);

}  // namespace velkora::DisplayArrangement
