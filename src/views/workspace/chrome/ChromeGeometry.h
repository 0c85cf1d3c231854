#pragma once
// The geometry of the chrome over the workspace picture, as plain functions of rectangles in the chrome's
// own coordinates (points, origin top-left): the hinge of a divided screen, the picture's place, the
// rectangles of the panes' tiles and the floats' label chips, what the pane titles and pane menus keep
// clear of, the pane outline and the placement ring as paths, and the mask that cuts the floats' chrome
// out of a pane.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

// What lies around the picture: the host's safe area, its own controls, the rails and the screen's
// divisions, all in chrome coordinates.
struct ChromeSurroundings {
    QRectF picture;
    std::optional<QRectF> safeArea;
    std::vector<QRectF> controls;
    std::vector<QRectF> railFrames;
};

// The hinge of the first division inside `rect`, normalised to it; none without divisions, with an empty
// rectangle, or for a division within 5 % of a side.
std::optional<WorkspaceHinge> chromeHinge(const QRectF& rect, const std::vector<QRectF>& divisions);
// `content` scaled to fit `area` keeping its shape, centred; empty when either is empty.
QRectF aspectFitRect(const QRectF& area, const QSizeF& content);
// The chrome's rectangles for the layout's placement rules, which speak the same points, and back.
WorkspaceRect workspacePoints(const QRectF& rect);
std::vector<WorkspaceRect> workspacePoints(const std::vector<QRectF>& rects);
QRectF viewRect(const WorkspaceRect& rect);

// A unit-canvas frame drawn over `picture`.
QRectF tileRectInView(const WorkspaceRect& frame, const QRectF& picture);

// True when `rect` overlaps one of `rects` by more than `margin` in both directions.
bool overlapsAny(const std::vector<QRectF>& rects, const QRectF& rect, double margin);
// The strip along the top of `rect` (inside `visible` when given) that the pane titles use: the first row
// from the top clear of `obstacles`; the top of the area, 40 points high at most, when nothing is clear.
QRectF freeStripAvoiding(const std::optional<QRectF>& visible, const std::vector<QRectF>& obstacles, const QRectF& rect);

// The label chip straddling the top edge of the float drawn at `floatFrame`.
QRectF floatLabelChip(const QRectF& floatFrame, const ChromeSurroundings& around);
// Every visible float's frame and then its chip, floats in stacking order.
std::vector<QRectF> paneChromeRects(const WorkspaceArrangement& arranged, const ChromeSurroundings& around);
bool overlapsPaneChrome(const WorkspaceArrangement& arranged, const ChromeSurroundings& around, const QRectF& rect);
// Whether a pane's top strip meets a float's chrome (`floatChrome`, as `paneChromeRects` gives it): its
// first 260 points, 44 high, overlap one by more than half a point both ways. What the pane shows along
// its top (its status, its tab row, the typing-paused note) then steps aside.
bool stripMeetsFloat(const std::vector<QRectF>& floatChrome, const QRectF& strip);
// Where the pane titles are: the measured label strip of every tiled pane, then every float's chip but
// that of the float being dragged.
std::vector<QRectF> labelStripObstacles(const WorkspaceArrangement& arranged, const ChromeSurroundings& around,
                                        const std::map<std::string, double>& labelStripEnd,
                                        const std::optional<std::string>& draggedFloat);
// The room a pane menu spanning `left` to `right` may take in `area`: it ends 8 points above a control in
// the lower half across its span when at least 160 points remain, else the whole area.
QRectF paneMenuRoom(const std::vector<QRectF>& controls, const QRectF& area, double left, double right);

// A rectangle with its own radius at each corner, drawn `inset` inside the rectangle it is given.
struct PaneOutlineShape {
    double topLeading = 0, topTrailing = 0, bottomTrailing = 0, bottomLeading = 0, inset = 0;
    PaneOutlineShape insetBy(double amount) const;
    QPainterPath path(const QRectF& rect) const;
};

// How a pane's outline is stroked.
struct PaneOutlineStyle {
    QColor colour;
    double width = 0;
    bool operator==(const PaneOutlineStyle&) const = default;
};
PaneOutlineStyle paneOutlineStyle(bool focused, bool hovered, bool severalPanes);
QColor workspaceAccent();
QColor chromeFill();

// The ring that fills clockwise from the top while a dragged window's placement switches, drawn in a
// 46-point square at `centre`: its progress arc (empty below 0, the whole circle from 1 on), and the icon
// name of where the window goes.
struct PlacementRing {
    static constexpr double kDiameter = 46, kLineWidth = 4;
    static QPainterPath track(QPointF centre);
    static QPainterPath progressArc(QPointF centre, double progress);
    static const char* iconName(bool toFloating);
};

// The mask of a pane's content of `size`: opaque everywhere but the rounded `holes` (negative sizes are
// drawn 0 wide or high), which are cleared.
QImage workspaceHoleMask(const QSize& size, const std::vector<QRectF>& holes, double cornerRadius);
// The same as a clipping path: the pane's rectangle less the holes.
QPainterPath workspaceHoleClip(const QSizeF& size, const std::vector<QRectF>& holes, double cornerRadius);

}  // namespace velkora
