/*
 * Works out how many pixels each capture needs and where captured content sits relative to its
 * window. Monitor listings become DisplayScale values, backingScale picks the pixel ratio for a
 * rectangle, and captureSize turns a size, a wanted scale and that ratio into stream dimensions.
 * The overview plan applies captureSize to each display with its own visibility test. The
 * remaining functions compare window, sheet and tile geometry. They keep no state between calls.
 */
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace WorkspaceCaptureSizing {

std::vector<DisplayScale> listActiveDisplays(MonitorListing& monitors) {
    std::vector<DisplayScale> displays;
    auto listed = monitors.monitors();
    // A failed listing gives an empty list, for which backingScale answers 2.
    if (!listed.ok()) return displays;
    for (const auto& monitor : *listed) {
        // The width becomes the divisor in ratioOf, so a monitor without one is left out.
        if (monitor.bounds.width <= 0) continue;
        displays.push_back(DisplayScale{
            WorkspaceRect{double(monitor.bounds.x), double(monitor.bounds.y), double(monitor.bounds.width),
                          double(monitor.bounds.height)},
            monitor.bounds.width, monitor.pixels.width});
    }
    return displays;
}

namespace {

double overlapArea(const WorkspaceRect& a, const WorkspaceRect& b) {
    const auto inside = WorkspaceRect::intersection(a, b);
    return inside ? inside->width * inside->height : 0;
}

double ratioOf(const DisplayScale& display) {
    // Callers check that modeWidth is positive first. 3840 pixels over a width of 1920 give 2;
    // ratios below 1 are raised to 1.
    return std::max(1.0, double(display.modePixelWidth) / double(display.modeWidth));
}

}  // namespace

double backingScale(const std::vector<DisplayScale>& displays, const WorkspaceRect& rect) {
    if (displays.empty()) return 2;
    size_t chosen = 0;
    double best = overlapArea(displays[0].bounds, rect);
    for (size_t i = 1; i < displays.size(); ++i) {
        const double area = overlapArea(displays[i].bounds, rect);
        // Strictly greater, so on equal overlap the earlier display wins.
        if (area > best) {
            best = area;
            chosen = i;
        }
    }
    if (best > 0) {
        const auto& display = displays[chosen];
        if (display.modeWidth < 1 || display.modePixelWidth < 1) return 2;
        return ratioOf(display);
    }
    // The rectangle touches no display: the largest usable ratio is taken, so the capture is not
    // too coarse wherever it appears.
    std::optional<double> largest;
    for (const auto& display : displays)
        if (display.modeWidth > 0 && display.modePixelWidth > 0) largest = std::max(largest.value_or(0), ratioOf(display));
    return largest.value_or(2);
}

// Snaps the wanted scale up to a fixed step of the backing scale, so small zoom changes often keep
// the same size. For 1600 x 1000, wanted 0.6 and backing 2, the share is 0.3, the next step is
// 1/3, the scale is 0.667 and the result is 1066 x 666.
PixelSize captureSize(double w, double h, double wanted, double backing) {
    if (!(w > 0) || !(h > 0) || !(wanted > 0)) return {2, 2};
    const double s = std::max(1.0, backing);
    // The small subtraction keeps a share that rounding left just above a step from jumping to the
    // next one. It also holds q below 1, so the last step always matches.
    const double q = std::min(1.0, wanted / s) - 0.000000001;
    static constexpr double ladder[] = {1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1};
    double step = 1;
    for (double candidate : ladder)
        if (candidate >= q) {
            step = candidate;
            break;
        }
    // Limits each side to 4096 and the area to about 12 million pixels with one factor, which
    // keeps the proportions. 3840 x 2160 at backing 2 is held by its width to 4096 x 2304.
    const double r = std::min({4096 / w, 4096 / h, std::sqrt(12'000'000 / (w * h)), s * step});
    auto side = [r](double length) {
        // Halving, rounding and doubling makes each side even, and the floor below is 2.
        const double even = 2 * std::round(r * length / 2);
        return std::max<int64_t>(2, int64_t(even));
    };
    return {side(w), side(h)};
}

}  // namespace WorkspaceCaptureSizing

namespace OverviewPaneCapturePlan {

std::map<uint32_t, Request> requests(const OverviewPaneLayout& layout, const std::map<uint32_t, double>& backingScales,
                                     int64_t fps) {
    std::map<uint32_t, Request> plan;
    const double k = layout.transform.baseScale() * layout.transform.zoom.scale;
    const auto& pane = layout.pane;
    for (const auto& display : layout.displays) {
        // Without a union rectangle the display is placed from the pane's centre and fitScale
        // stays 0; if it is not visible either, captureSize returns its 2 x 2 minimum.
        WorkspacePoint origin{pane.x + pane.width / 2, pane.y + pane.height / 2};
        double fitScale = 0;
        if (layout.unionRect) {
            const auto& u = *layout.unionRect;
            origin = layout.transform.canvasPoint({display.bounds.x - u.x, display.bounds.y - u.y});
            fitScale = std::min(pane.width / u.width, pane.height / u.height);
        }
        const double width = k * display.bounds.width, height = k * display.bounds.height;
        // Strict comparisons: a display that merely touches the pane's edge is not visible. It is
        // then captured at the scale that fits the whole union, once a second.
        const bool visible = std::max(origin.x, pane.x) < std::min(origin.x + width, pane.maxX()) &&
                             std::max(origin.y, pane.y) < std::min(origin.y + height, pane.maxY());
        const double wanted = visible ? k : fitScale;
        const auto found = backingScales.find(display.id);
        const double backing = found != backingScales.end() ? found->second : 2;
        plan[display.id] = Request{
            WorkspaceCaptureSizing::captureSize(display.bounds.width, display.bounds.height, wanted, backing),
            visible ? std::max<int64_t>(1, fps) : 1};
    }
    return plan;
}

}  // namespace OverviewPaneCapturePlan

std::optional<WorkspaceRect> contentExtent(const std::vector<WorkspaceRect>& sheets,
                                           const std::optional<WorkspaceSize>& captured, const WorkspaceRect& frame) {
    if (!captured || !(captured->width > 0) || !(captured->height > 0)) return std::nullopt;
    if (frame.width == 0 || frame.height == 0) return std::nullopt;
    auto near = [](double a, double b) { return std::abs(a - b) <= 2; };
    // A capture the size of the window itself has no extent to report, whatever sheets are listed.
    if (near(captured->width, frame.width) && near(captured->height, frame.height)) return std::nullopt;
    WorkspaceRect u = frame;
    for (const auto& sheet : sheets) {
        const double x0 = std::min(u.x, sheet.x), y0 = std::min(u.y, sheet.y);
        const double x1 = std::max(u.maxX(), sheet.maxX()), y1 = std::max(u.maxY(), sheet.maxY());
        u = WorkspaceRect{x0, y0, x1 - x0, y1 - y0};
    }
    // With a frame at 100,100 of 800 x 600 and a sheet at 50,300 of 900 x 500, the union is 900 x
    // 700 at 50,100. A capture of 901 x 699 matches within 2, and the result is -50,0 of 900 x
    // 700, relative to the frame.
    if (u != frame && near(captured->width, u.width) && near(captured->height, u.height))
        return WorkspaceRect{u.x - frame.x, u.y - frame.y, u.width, u.height};
    return std::nullopt;
}

std::optional<WorkspaceRect> followedSheetExtent(const std::vector<WorkspaceRect>& sheets, const WorkspaceRect& frame) {
    constexpr double kEdgeSlack = 1;  // points a dialog may stand past an edge and still lie within
    if (sheets.empty() || !(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
    // Only the first sheet is considered, so the order of the list matters.
    const WorkspaceRect& sheet = sheets.front();
    if (!(sheet.width > 0) || !(sheet.height > 0)) return std::nullopt;
    const bool within = sheet.x >= frame.x - kEdgeSlack && sheet.y >= frame.y - kEdgeSlack &&
                        sheet.maxX() <= frame.maxX() + kEdgeSlack && sheet.maxY() <= frame.maxY() + kEdgeSlack;
    if (within) return std::nullopt;
    // Relative to the frame's origin: a sheet at 850,150 over a frame at 100,100 gives 750,50.
    return WorkspaceRect{sheet.x - frame.x, sheet.y - frame.y, sheet.width, sheet.height};
}

bool tileGeometryChanged(const std::map<uint32_t, WorkspaceRect>& framesBefore,
                         const std::map<uint32_t, WorkspaceRect>& framesAfter,
                         const std::map<std::string, std::string>& statesBefore,
                         const std::map<std::string, std::string>& statesAfter) {
    for (const auto& [window, frame] : framesBefore) {
        const auto after = framesAfter.find(window);
        // Windows present in only one of the maps are ignored; opening or closing one is not a
        // geometry change here. Tiles below are treated alike, and only a move into or out of
        // "offscreen" counts.
        if (after != framesAfter.end() && after->second != frame) return true;
    }
    for (const auto& [tile, state] : statesBefore) {
        const auto after = statesAfter.find(tile);
        if (after != statesAfter.end() && (state == "offscreen") != (after->second == "offscreen")) return true;
    }
    return false;
}

namespace {

long long wholePart(double value) {
    // Converting such values to an integer is undefined, so they are written as 0.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18) return 0;
    return (long long)std::trunc(value);
}

}  // namespace

// A rectangle at 10.9,20 of 300 x 400 named editor gives "10,20,300,400 editor strip=false
// active=true" when it is active and not a strip.
std::string tileRectDescription(const std::string& name, bool strip, bool active, const WorkspaceRect& rect) {
    return std::to_string(wholePart(rect.x)) + "," + std::to_string(wholePart(rect.y)) + "," +
           std::to_string(wholePart(rect.width)) + "," + std::to_string(wholePart(rect.height)) + " " + name +
           " strip=" + (strip ? "true" : "false") + " active=" + (active ? "true" : "false");
}

}  // namespace velkora
