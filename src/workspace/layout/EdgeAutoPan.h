#pragma once
// Edge auto-pan: where a picture is shown larger than the space it is shown in, a pointer in the band
// along the edge of the visible area pans the picture so its hidden part comes into view. The surfaces it
// may apply on, the built-in policy the device's first switches come from, and the shift the pointer asks
// for. Pure.
#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "foundation/WireEnum.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

enum class AutoPanSurface { mirror, extend, panes, overview, floats };

template <>
struct WireEnumTraits<AutoPanSurface> {
    static constexpr std::array<std::string_view, 5> raw{"mirror", "extend", "panes", "overview", "floats"};
};

// The built-in policy: every surface, no surface, or the listed ones.
struct AutoPanPolicy {
    enum class Mode { all, none, listed };
    Mode mode = Mode::all;
    std::set<AutoPanSurface> surfaces;
    bool covers(AutoPanSurface surface) const;
};
const AutoPanPolicy& autoPanPolicy();

// The shift (dx, dy) of the picture `content` that the pointer `p` asks for in the band of 12 % of the
// viewport's smaller side along its edges: towards showing more beyond that edge, never past the point
// where the picture's edge meets the viewport's (a picture smaller than the viewport only moves towards
// being centred). None when the picture fits the viewport and holds the pointer, or nothing moves. A
// positive dx moves the picture right.
std::optional<WorkspacePoint> edgeAutoPanShift(WorkspacePoint p, const WorkspaceRect& viewport,
                                               const WorkspaceRect& content);

}  // namespace velkora
