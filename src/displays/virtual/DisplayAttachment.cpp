/*
 * Finds which edge of a display a rectangle lies against and works out where a display of a new
 * size goes so that it stays on that edge. Everything is plain arithmetic on the arguments, with
 * no stored state. Edges are matched by exact equality first, then measured for overlap, and the
 * placement functions slide the new rectangle along the chosen edge until enough of it still
 * touches. Y grows downwards, so a rectangle above a display ends at that display's minY.
 */
#include "displays/virtual/DisplayAttachment.h"

#include <algorithm>

namespace velkora::DisplayArrangement {

namespace {

bool isHorizontal(Side side) { return side == Side::left || side == Side::right; }

// `value` within [low, high]; unchanged when the range is empty.
double clampIfPossible(double value, double low, double high) {
    // std::clamp is undefined when its bounds are reversed, so that case has to leave before the
    // call.
    if (low > high) return value;
    return std::clamp(value, low, high);
}

// Compares one axis only: a rectangle whose right edge is in line with the display's left edge
// counts even when it sits far above or below it. attachments() drops such cases by overlap;
// sideAgainstMain() accepts them.
std::vector<Side> touchingSides(const DisplayRect& rect, const DisplayRect& display) {
    std::vector<Side> sides;
    if (rect.maxX() == display.minX()) sides.push_back(Side::left);
    if (rect.minX() == display.maxX()) sides.push_back(Side::right);
    if (rect.maxY() == display.minY()) sides.push_back(Side::above);
    if (rect.minY() == display.maxY()) sides.push_back(Side::below);
    return sides;
}

// Keeps `keep` points of the new side's length against the reference's span from `low` to `high`.
double slide(double old, double newLength, double keep, double low, double high) {
    // With a span of 0 to 1000, a new length of 600 and keep 200, the start is held within -400 to
    // 800; at 800 the new side covers 800 to 1400 and shares 200 points. Callers cap keep at both
    // lengths, so the range does not turn empty.
    return clampIfPossible(old, low - newLength + keep, high - keep);
}

}  // namespace

std::optional<Side> sideAgainstMain(std::optional<Side> hint, const DisplayRect& rect, const DisplayRect& main) {
    const auto candidates = touchingSides(rect, main);
    if (candidates.empty()) return std::nullopt;
    if (hint && std::find(candidates.begin(), candidates.end(), *hint) != candidates.end()) return hint;
    for (Side side : candidates)
        if (isHorizontal(side)) return side;
    return candidates.front();
}

std::vector<Attachment> attachments(const DisplayRect& rect, const DisplayRect& display) {
    std::vector<Attachment> found;
    for (Side side : touchingSides(rect, display)) {
        const double overlap = isHorizontal(side)
                                   ? std::min(display.maxY(), rect.maxY()) - std::max(display.minY(), rect.minY())
                                   : std::min(display.maxX(), rect.maxX()) - std::max(display.minX(), rect.minX());
        // A negative overlap is a gap: the edges are in line, but the rectangle lies past the end
        // of the display's edge.
        if (overlap >= 0) found.push_back({side, display, overlap});
    }
    return found;
}

std::optional<Attachment> bestAttachment(const std::vector<DisplayRect>& displays, const DisplayRect& rect) {
    std::optional<Attachment> best;
    for (const auto& display : displays)
        for (const auto& candidate : attachments(rect, display)) {
            // On equal overlap and equal direction the earlier candidate stays, so the order of
            // the display list decides.
            const bool better = !best || candidate.overlap > best->overlap ||
                                (candidate.overlap == best->overlap && isHorizontal(candidate.side) &&
                                 !isHorizontal(best->side));
            if (better) best = candidate;
        }
    return best;
}

DisplayPoint placeNearDisplays(const std::vector<DisplayRect>& displays, const DisplayRect& oldRect,
                               const DisplaySize& newSize) {
    if (oldRect.size() == newSize) return oldRect.origin();
    const auto best = bestAttachment(displays, oldRect);
    if (!best) return {oldRect.midX() - newSize.width * 0.5, oldRect.midY() - newSize.height * 0.5};
    const DisplayRect& d = best->display;
    if (isHorizontal(best->side)) {
        // An old overlap of 900 on a display 1000 high, with a new height of 600, gives keep 600
        // and a y between minY and minY + 400, so the new display lies wholly along the edge.
        const double keep = std::min({d.height, newSize.height, best->overlap});
        const double y = slide(oldRect.minY(), newSize.height, keep, d.minY(), d.maxY());
        return {best->side == Side::right ? d.maxX() : d.minX() - newSize.width, y};
    }
    const double keep = std::min({d.width, newSize.width, best->overlap});
    const double x = slide(oldRect.minX(), newSize.width, keep, d.minX(), d.maxX());
    return {x, best->side == Side::above ? d.minY() - newSize.height : d.maxY()};
}

DisplayPoint placeOnMainSide(Side side, const DisplaySize& newSize, const DisplayRect& oldRect, const DisplayRect& main) {
    if (isHorizontal(side)) {
        const double overlap = std::min(main.maxY(), oldRect.maxY()) - std::max(oldRect.minY(), main.minY());
        // The old frame may no longer reach the main display. Its negative overlap then counts as
        // 0, so the new one may end up sharing just a corner: main spanning 0 to 1000 and an old y
        // of 1500 give y 1000.
        const double keep = std::min({newSize.height, main.height, overlap >= 0 ? overlap : 0.0});
        const double y = slide(oldRect.minY(), newSize.height, keep, main.minY(), main.maxY());
        return {side == Side::right ? main.maxX() : main.minX() - newSize.width, y};
    }
    const double overlap = std::min(main.maxX(), oldRect.maxX()) - std::max(oldRect.minX(), main.minX());
    const double keep = std::min({newSize.width, main.width, overlap >= 0 ? overlap : 0.0});
    const double x = slide(oldRect.minX(), newSize.width, keep, main.minX(), main.maxX());
    return {x, side == Side::above ? main.minY() - newSize.height : main.maxY()};
}

}  // namespace velkora::DisplayArrangement
