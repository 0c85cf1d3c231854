#pragma once
// Where this computer's pointer is seen on some of its monitors, as the desktop shows it to a picture of
// them (a desktop that tells no program where its pointer is still puts it beside a picture of a
// monitor): for a step that must wait until the pointer is known to be where the owner sees it, not only
// where a move put it. The monitors are watched while the object lives. Any thread.
#include <optional>

#include "foundation/Clock.h"
#include "platform/displays/ScreenGeometry.h"

namespace velkora {

class PointerSighting {
public:
    virtual ~PointerSighting() = default;
    // Waits until the pointer is seen on one of the watched monitors, within `area` (desktop pixels) when
    // one is given, for at most `limit`; where it was seen, none when it was not.
    virtual std::optional<ScreenPoint> waitFor(std::optional<ScreenRect> area, Duration limit) = 0;
};

}  // namespace velkora
