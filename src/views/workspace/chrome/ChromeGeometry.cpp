/*
 * Works out where things lie over the workspace picture and builds the shapes drawn there.
 * tileRectInView turns layout fractions into view rectangles; floatLabelChip, paneChromeRects and
 * labelStripObstacles build on it to give the areas that other elements keep clear of. Overlap
 * tests and nudging work on WorkspaceRect, so QRectF values go there through workspacePoints and
 * come back through viewRect. The remaining functions give outlines, colours, a progress ring and
 * masks with holes. Apart from constants nothing is kept between calls, so results depend on the
 * arguments alone.
 */
#include "views/workspace/chrome/ChromeGeometry.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "workspace/layout/WorkspaceChromePlacement.h"

namespace velkora {

namespace {

constexpr double kChipHeight = 30;

bool usable(const QRectF& r) { return r.isValid() && !r.isEmpty(); }

// The rectangle area where two meet, null when they do not overlap.
QRectF meet(const QRectF& a, const QRectF& b) {
    // Rectangles that only share an edge count as not meeting.
    const QRectF both = a.intersected(b);
    return usable(both) ? both : QRectF();
}

}  // namespace

// Gives the first division as fractions of rect, stretched over its full height or width; further
// divisions are ignored. In a rect 1000 wide, a tall division from 480 to 520 gives x 0.48 and
// width 0.04.
std::optional<WorkspaceHinge> chromeHinge(const QRectF& rect, const std::vector<QRectF>& divisions) {
    if (!(rect.width() > 0) || !(rect.height() > 0) || divisions.empty()) return std::nullopt;
    const QRectF strip = meet(divisions.front(), rect);
    if (strip.isNull()) return std::nullopt;
    // The longer side of the clipped strip decides the axis, and a square counts as vertical.
    if (strip.height() >= strip.width()) {
        const double x = (strip.left() - rect.left()) / rect.width(), w = strip.width() / rect.width();
        // More than a twentieth has to remain on either side: a division starting at 40 of 1000
        // gives 0.04 and is no hinge.
        if (!(x > 0.05 && x + w < 0.95)) return std::nullopt;
        return WorkspaceHinge{{x, 0, w, 1}, WorkspaceAxis::vertical};
    }
    const double y = (strip.top() - rect.top()) / rect.height(), h = strip.height() / rect.height();
    if (!(y > 0.05 && y + h < 0.95)) return std::nullopt;
    return WorkspaceHinge{{0, y, 1, h}, WorkspaceAxis::horizontal};
}

QRectF aspectFitRect(const QRectF& area, const QSizeF& content) {
    if (area.isEmpty() || content.isEmpty()) return {};
    // The smaller ratio makes both sides fit: 1600 by 900 in 1000 by 600 gives 0.625 and 0.667, so
    // the result is 1000 by 562.5, centred. Smaller content is scaled up the same way.
    const double scale = std::min(area.width() / content.width(), area.height() / content.height());
    const QSizeF fitted(content.width() * scale, content.height() * scale);
    return {area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2, fitted.width(), fitted.height()};
}

WorkspaceRect workspacePoints(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

std::vector<WorkspaceRect> workspacePoints(const std::vector<QRectF>& rects) {
    std::vector<WorkspaceRect> out;
    out.reserve(rects.size());
    for (const QRectF& r : rects) out.push_back(workspacePoints(r));
    return out;
}

QRectF viewRect(const WorkspaceRect& r) { return {r.x, r.y, r.width, r.height}; }

// With a picture starting at 100 and 800 wide, a frame at x 0.5 of width 0.5 becomes 500 and 400.
QRectF tileRectInView(const WorkspaceRect& f, const QRectF& picture) {
    return {picture.left() + f.x * picture.width(), picture.top() + f.y * picture.height(), f.width * picture.width(),
            f.height * picture.height()};
}

bool overlapsAny(const std::vector<QRectF>& rects, const QRectF& rect, double margin) {
    // The converted arguments pick the WorkspaceRect overload, so this does not call itself.
    return overlapsAny(workspacePoints(rects), workspacePoints(rect), margin);
}

QRectF freeStripAvoiding(const std::optional<QRectF>& visible, const std::vector<QRectF>& obstacles, const QRectF& rect) {
    std::optional<WorkspaceRect> clip;
    if (visible) clip = workspacePoints(*visible);
    return viewRect(freeStripAvoiding(clip, workspacePoints(obstacles), workspacePoints(rect)));
}

// Places the chip centred on the float's top edge, moves it for the safe area, then nudges it
// clear of the rails within the visible bounds.
QRectF floatLabelChip(const QRectF& p, const ChromeSurroundings& around) {
    const QRectF& picture = around.picture;
    // dx and dy say how far the float must shift to lie within the picture's sides and top: a left
    // edge at -50 against a picture at 0 gives 50. The safe area is tested at that shifted place,
    // and the shift is taken off again when the chip is built.
    const double dx = std::max(0.0, picture.left() - p.left()) + std::min(0.0, picture.right() - p.right());
    const double dy = std::max(0.0, picture.top() - p.top());
    const QRectF shifted = p.translated(dx, dy);
    // A float 200 wide gives 172 + 34 = 206; the limits keep the chip between 124 and 314.
    const double width = std::min(std::max(p.width() - 28, 90.0), 280.0) + 34;
    double cx = shifted.center().x(), cy = shifted.top();
    if (const auto& s = around.safeArea) {
        // The chip moves down until its top meets the safe area, but not past the float's bottom
        // edge: with the safe top at 20 the centre goes to 35 if the float is tall enough.
        if (s->top() > cy - kChipHeight / 2) cy = std::min(s->top() + kChipHeight / 2, std::max(shifted.top(), shifted.bottom() - kChipHeight / 2));
        if (s->left() > cx - width / 2) cx = std::min(s->left() + width / 2, shifted.right());
        // Tested after the left side and on its result, so where the chip cannot fit between both,
        // the right side has the last word, limited by the float's left edge.
        if (cx + width / 2 > s->right()) cx = std::max(s->right() - width / 2, shifted.left());
    }
    const QRectF chip(cx - dx - width / 2, cy - dy - kChipHeight / 2, width, kChipHeight);
    QRectF bounds = picture;
    if (around.safeArea) {
        const QRectF both = meet(picture, *around.safeArea);
        // A safe area that misses the picture is ignored here, and the picture alone bounds the
        // chip.
        if (!both.isNull()) bounds = both;
    }
    return viewRect(nudgePanelAvoiding(workspacePoints(chip), workspacePoints(around.railFrames), {}, workspacePoints(bounds)));
}

std::vector<QRectF> paneChromeRects(const WorkspaceArrangement& arranged, const ChromeSurroundings& around) {
    std::vector<QRectF> rects;
    for (const std::string& id : arranged.floatOrder) {
        auto frame = arranged.frames.find(id);
        // A float without a frame adds nothing, so positions in the result need not line up with
        // floatOrder. Each float that has one adds its own rectangle, then its chip.
        if (frame == arranged.frames.end()) continue;
        const QRectF p = tileRectInView(frame->second, around.picture);
        rects.push_back(p);
        rects.push_back(floatLabelChip(p, around));
    }
    return rects;
}

bool overlapsPaneChrome(const WorkspaceArrangement& arranged, const ChromeSurroundings& around, const QRectF& rect) {
    return overlapsAny(paneChromeRects(arranged, around), rect, 0.5);
}

bool stripMeetsFloat(const std::vector<QRectF>& floatChrome, const QRectF& strip) {
    // Only the leading part of the strip is tested, at most 260 wide and always 44 high, so a
    // float over the far end of a 900 wide strip does not count.
    return overlapsAny(floatChrome, QRectF(strip.left(), strip.top(), std::min(strip.width(), 260.0), 44), 0.5);
}

// Collects the areas taken by labels in two passes: for tiles, the used part of the label strip;
// for floats, the chip.
std::vector<QRectF> labelStripObstacles(const WorkspaceArrangement& arranged, const ChromeSurroundings& around,
                                        const std::map<std::string, double>& labelStripEnd,
                                        const std::optional<std::string>& draggedFloat) {
    std::vector<QRectF> rects;
    std::vector<QRectF> obstacles = around.controls;
    obstacles.insert(obstacles.end(), around.railFrames.begin(), around.railFrames.end());
    const auto& floats = arranged.floatOrder;
    for (const auto& [id, frame] : arranged.frames) {
        // Floats also have frames, but their labels are chips and are added by the second loop.
        if (std::find(floats.begin(), floats.end(), id) != floats.end()) continue;
        auto end = labelStripEnd.find(id);
        if (end == labelStripEnd.end()) continue;
        const QRectF strip = freeStripAvoiding(around.safeArea, obstacles, tileRectInView(frame, around.picture));
        // labelStripEnd holds an x position, not a width: a strip starting at 100 with its end at
        // 260 gives 160. An end at or before the start adds nothing.
        if (end->second > strip.left()) rects.emplace_back(strip.left(), strip.top(), end->second - strip.left(), strip.height());
    }
    for (const std::string& id : floats) {
        // An empty optional equals no string, so without a dragged float none is skipped.
        if (id == draggedFloat) continue;
        auto frame = arranged.frames.find(id);
        if (frame != arranged.frames.end()) rects.push_back(floatLabelChip(tileRectInView(frame->second, around.picture), around));
    }
    return rects;
}

QRectF paneMenuRoom(const std::vector<QRectF>& controls, const QRectF& area, double left, double right) {
    double bottom = area.bottom();
    // Only controls that overlap the span from left to right and have their centre in the lower
    // half count. The lowest bound wins whatever the order: tops at 560 and 500 leave a bottom of
    // 492.
    for (const QRectF& r : controls)
        if (right > r.left() && left < r.right() && r.center().y() > area.center().y() && bottom > r.top()) bottom = r.top() - 8;
    // Too little room gives back the whole area: 300 high with a control at 160 leaves 152, which
    // is under 160.
    if (bottom - area.top() >= 160) return {area.left(), area.top(), area.width(), bottom - area.top()};
    return area;
}

PaneOutlineShape PaneOutlineShape::insetBy(double amount) const {
    PaneOutlineShape shape = *this;
    // Insets add up on a copy: 1 inset by 2 gives 3, and the original stays as it was.
    shape.inset += amount;
    return shape;
}

QPainterPath PaneOutlineShape::path(const QRectF& rect) const {
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    const double half = std::min(r.width(), r.height()) / 2;
    // Corners shrink with the inset, so nested outlines keep an even gap: 12 with an inset of 2
    // gives 10. Half the shorter side is the cap, and an inset larger than the rectangle gives 0
    // instead of a negative radius.
    auto radius = [&](double corner) { return std::min(std::max(corner - inset, 0.0), std::max(half, 0.0)); };
    const double tl = radius(topLeading), tr = radius(topTrailing), br = radius(bottomTrailing), bl = radius(bottomLeading);
    // Qt's arcs run counter-clockwise for positive sweeps on a y-down canvas, so each corner sweeps -90
    // degrees to go on clockwise: top edge, right edge, bottom edge, left edge.
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // With a radius of 0 the two edges meet at the corner point itself, so no arc is needed.
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QColor workspaceAccent() {
    static const QColor accent = QColor::fromRgbF(0.5f, 0.7f, 1.0f, 1.0f);
    return accent;
}

QColor chromeFill() {
    static const QColor fill = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.8f);
    return fill;
}

PaneOutlineStyle paneOutlineStyle(bool focused, bool hovered, bool severalPanes) {
    auto white = [](double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); };
    // The order sets the precedence. A focused pane that stands alone is not accented and falls
    // through to the hover test; the last case is fully transparent.
    if (focused && severalPanes) return {workspaceAccent(), 2};
    if (hovered) return {white(0.35), 1};
    if (severalPanes) return {white(0.12), 0.5};
    return {white(0), 0.5};
}

QPainterPath PlacementRing::track(QPointF centre) {
    QPainterPath path;
    // Half the line width is taken off so that the stroke's outer edge lies at kDiameter;
    // progressArc uses the same radius and so lies on the track.
    const double r = kDiameter / 2 - kLineWidth / 2;
    path.addEllipse(centre, r, r);
    return path;
}

QPainterPath PlacementRing::progressArc(QPointF centre, double progress) {
    QPainterPath path;
    const double p = std::clamp(progress, 0.0, 1.0);
    if (!(p > 0)) return path;
    const double r = kDiameter / 2 - kLineWidth / 2;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    path.arcMoveTo(box, 90);
    // Angle 90 is the top and a negative sweep runs clockwise, so a progress of 0.25 ends at the
    // right-hand side.
    path.arcTo(box, 90, -360 * p);
    return path;
}

const char* PlacementRing::iconName(bool toFloating) { return toFloating ? "window-new" : "view-split-left-right"; }

QImage workspaceHoleMask(const QSize& size, const std::vector<QRectF>& holes, double cornerRadius) {
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::black);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // This mode erases by the alpha of what is drawn, so the brush only has to be opaque.
    // Antialiased hole edges stay partly covered.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF& hole : holes) {
        // Negative sides become 0, so the hole is then skipped as empty.
        const QRectF drawn(hole.left(), hole.top(), std::max(hole.width(), 0.0), std::max(hole.height(), 0.0));
        if (!drawn.isEmpty()) painter.drawRoundedRect(drawn, cornerRadius, cornerRadius);
    }
    return mask;
}

// Gives the same kind of cut-out as a path instead of an image, with the origin at the top left of
// size.
QPainterPath workspaceHoleClip(const QSizeF& size, const std::vector<QRectF>& holes, double cornerRadius) {
    QPainterPath whole;
    whole.addRect(QRectF(QPointF(0, 0), size));
    QPainterPath cut;
    for (const QRectF& hole : holes)
        if (hole.width() > 0 && hole.height() > 0) cut.addRoundedRect(hole, cornerRadius, cornerRadius);
    // With no hole of positive size the plain rectangle is returned and the subtraction is
    // skipped.
    return cut.isEmpty() ? whole : whole.subtracted(cut);
}

}  // namespace velkora
