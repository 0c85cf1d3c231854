#pragma once
// How large each tile stream captures, from how large its source is drawn on the canvas, and the small
// rules around tile capture: a picture larger than its window explained by the window's sheets, a dialog
// too large for its window's place shown instead of it, when
// tile geometry changed enough to lay out again, and the text a tile has in log lines. Pure.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays/MonitorListing.h"
#include "workspace/layout/OverviewPaneLayout.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

namespace WorkspaceCaptureSizing {

// One active display: its bounds in points and its mode's width in points and in pixels.
struct DisplayScale {
    WorkspaceRect bounds;
    int64_t modeWidth = 0;
    int64_t modePixelWidth = 0;
    bool operator==(const DisplayScale&) const = default;
};

// The displays of a monitor listing. X monitors have as many points as pixels, so each scale is 1.
std::vector<DisplayScale> listActiveDisplays(MonitorListing& monitors);

// Pixels per point to capture a source lying at `rect` (screen points) at.
double backingScale(const std::vector<DisplayScale>& displays, const WorkspaceRect& rect);

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The even pixel size to capture a w × h point source at when it is drawn at `wanted` canvas units per
// point: a step of the backing scale, at most 4096 pixels a side and about 12 megapixels.
PixelSize captureSize(double w, double h, double wanted, double backing);

}  // namespace WorkspaceCaptureSizing

namespace OverviewPaneCapturePlan {

struct Request {
    WorkspaceCaptureSizing::PixelSize size;
    int64_t fps = 1;
    bool operator==(const Request&) const = default;
};

// One stream per display of the overview: displays drawn in the pane at the stream rate and scale,
// those scrolled out of a zoomed pane at 1 frame a second at the whole overview's scale.
std::map<uint32_t, Request> requests(const OverviewPaneLayout& layout, const std::map<uint32_t, double>& backingScales,
                                     int64_t fps);

}  // namespace OverviewPaneCapturePlan

// The window-local rectangle the captured picture covers when it is the window with its sheets; none
// when the picture is just the window or the difference stays unexplained.
std::optional<WorkspaceRect> contentExtent(const std::vector<WorkspaceRect>& sheets,
                                           const std::optional<WorkspaceSize>& captured, const WorkspaceRect& frame);

// A tiled window's dialog the tile shows in place of the window while it is open: its front one (the one
// captured) when it reaches past the window's frame, which neither the window's picture nor the window's
// place in the tile holds. Its rectangle is local to the window, as a content extent's.
std::optional<WorkspaceRect> followedSheetExtent(const std::vector<WorkspaceRect>& sheets, const WorkspaceRect& frame);

// True when a window in both maps moved or resized, or a tile in both maps entered or left "offscreen".
bool tileGeometryChanged(const std::map<uint32_t, WorkspaceRect>& framesBefore,
                         const std::map<uint32_t, WorkspaceRect>& framesAfter,
                         const std::map<std::string, std::string>& statesBefore,
                         const std::map<std::string, std::string>& statesAfter);

// "10,20,300,200 tile-1 strip=false active=true".
std::string tileRectDescription(const std::string& name, bool strip, bool active, const WorkspaceRect& rect);

}  // namespace velkora
