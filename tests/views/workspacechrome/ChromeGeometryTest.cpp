// The chrome's geometry: the hinge of a divided screen, the floats' label chips and what the titles and
// menus keep clear of, the outline and ring paths, and the mask of the floats' chrome.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "views/workspace/chrome/ChromeGeometry.h"

namespace velkora {
namespace {

// A division counts only when it lies strictly between 5 % and 95 % of the picture: 50 of 1000 is
// out, 60 is in, and 900 + 50 = 950 is out again. The hinge is given in shares of the picture and
// stretched over its full height or width, so the 20-point square becomes 0.02 wide and 1 high. If
// the first division fails, a later one is not tried.
TEST(ChromeGeometry, TheHingeIsTheFirstDivisionAwayFromTheEdges) {
    const QRectF picture(0, 0, 1000, 600);
    struct Case {
        const char* what;
        QRectF rect;
        std::vector<QRectF> divisions;
        std::optional<WorkspaceHinge> hinge;
    };
    const Case cases[] = {
        {"no divisions", picture, {}, std::nullopt},
        {"a picture 0 wide", QRectF(0, 0, 0, 600), {{60, 0, 20, 600}}, std::nullopt},
        {"a standing division at exactly 5 %", picture, {{50, 0, 20, 600}}, std::nullopt},
        {"a standing division at 6 %, 2 % wide", picture, {{60, 0, 20, 600}}, WorkspaceHinge{{0.06, 0, 0.02, 1}, WorkspaceAxis::vertical}},
        {"a division reaching 95 %", picture, {{900, 0, 50, 600}}, std::nullopt},
        {"a square division stands", picture, {{490, 290, 20, 20}}, WorkspaceHinge{{0.49, 0, 0.02, 1}, WorkspaceAxis::vertical}},
        {"a lying division", picture, {{0, 294, 1000, 12}}, WorkspaceHinge{{0, 0.49, 1, 0.02}, WorkspaceAxis::horizontal}},
        {"only the first division counts", picture, {{2000, 0, 20, 600}, {500, 0, 20, 600}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto hinge = chromeHinge(c.rect, c.divisions);
        // ASSERT ends the test on a mismatch, so the values below are read only when both sides
        // have one.
        ASSERT_EQ(hinge.has_value(), c.hinge.has_value()) << c.what;
        if (!hinge) continue;
        EXPECT_EQ(hinge->orientation, c.hinge->orientation) << c.what;
        EXPECT_NEAR(hinge->rect.x, c.hinge->rect.x, 1e-9) << c.what;
        EXPECT_NEAR(hinge->rect.y, c.hinge->rect.y, 1e-9) << c.what;
        EXPECT_NEAR(hinge->rect.width, c.hinge->rect.width, 1e-9) << c.what;
        EXPECT_NEAR(hinge->rect.height, c.hinge->rect.height, 1e-9) << c.what;
    }
}

TEST(ChromeGeometry, TheStreamsPictureIsFittedIntoTheChromeKeepingItsShape) {
    // The height is the tighter limit: 500 high gives about 889 wide, which leaves some 56 points
    // free on either side.
    const QRectF fitted = aspectFitRect(QRectF(0, 0, 1000, 500), QSizeF(1920, 1080));
    EXPECT_NEAR(fitted.height(), 500, 1e-9);
    EXPECT_NEAR(fitted.width(), 500 * 1920.0 / 1080, 1e-9);
    EXPECT_NEAR(fitted.center().x(), 500, 1e-9);
    EXPECT_TRUE(aspectFitRect(QRectF(0, 0, 0, 500), QSizeF(1920, 1080)).isEmpty());
}

// One float of `frame` (unit canvas) over a 1000 x 800 picture at (0, 0).
WorkspaceArrangement withFloat(const WorkspaceRect& frame) {
    // The pane "p" fills the canvas beneath. Being named in floatOrder is what makes "f" a float;
    // its frame is stored like any other.
    WorkspaceArrangement arranged;
    arranged.frames["p"] = {0, 0, 1, 1};
    arranged.frames["f"] = frame;
    arranged.floatOrder = {"f"};
    return arranged;
}

TEST(ChromeGeometry, AFloatsChipStraddlesItsTopEdgeAndWidensWithIt) {
    ChromeSurroundings around{QRectF(0, 0, 1000, 800), std::nullopt, {}, {}};
    struct Case {
        double floatWidth, chipWidth;
    };
    // A narrow float has a chip wider than itself (124 over 100) and a wide one a narrower chip
    // (314 over 400). The chip is centred either way.
    for (const Case c : {Case{100, 124}, Case{400, 314}, Case{200, 206}}) {
        const QRectF chip = floatLabelChip(QRectF(300, 200, c.floatWidth, 150), around);
        EXPECT_DOUBLE_EQ(chip.width(), c.chipWidth) << c.floatWidth;
        EXPECT_DOUBLE_EQ(chip.height(), 30);
        EXPECT_DOUBLE_EQ(chip.center().y(), 200) << "the chip straddles the top edge";
        EXPECT_DOUBLE_EQ(chip.center().x(), 300 + c.floatWidth / 2);
    }
    // Hanging 50 points off the left edge, the chip stays centred on the float.
    EXPECT_DOUBLE_EQ(floatLabelChip(QRectF(-50, 200, 200, 150), around).center().x(), 50);
    // A safe area whose top is below the float's top edge less 15 brings the chip down to it.
    around.safeArea = QRectF(0, 220, 1000, 580);
    // At its usual place the chip would start at 200 - 15 = 185, above the safe area.
    EXPECT_DOUBLE_EQ(floatLabelChip(QRectF(300, 200, 200, 150), around).top(), 220);
    // ... but its centre never goes below the float's bottom less 15.
    around.safeArea = QRectF(0, 240, 1000, 560);
    // This float ends at 240. Following the safe area would put the chip's centre at 255, below
    // the float, so 240 - 15 = 225 wins and the chip stays attached.
    EXPECT_DOUBLE_EQ(floatLabelChip(QRectF(300, 200, 200, 40), around).center().y(), 225);
}

TEST(ChromeGeometry, ADraggedFloatsChipLeavesTheTitlesButStaysInThePanesChrome) {
    const ChromeSurroundings around{QRectF(0, 0, 1000, 800), std::nullopt, {}, {}};
    // Over 1000 x 800 these shares make the 200 x 200 frame at (300, 200).
    const auto arranged = withFloat({0.3, 0.25, 0.2, 0.25});
    const auto chrome = paneChromeRects(arranged, around);
    ASSERT_EQ(chrome.size(), 2u) << "the float's frame, then its chip";
    EXPECT_EQ(chrome[0], QRectF(300, 200, 200, 200));
    EXPECT_EQ(chrome[1], floatLabelChip(chrome[0], around));
    EXPECT_EQ(labelStripObstacles(arranged, around, {}, std::nullopt), std::vector<QRectF>{chrome[1]});
    // Naming the float as the one being dragged takes its chip off the list, so the titles do not
    // dodge it as it passes. It still counts as pane chrome below.
    EXPECT_TRUE(labelStripObstacles(arranged, around, {}, std::string("f")).empty());
    EXPECT_TRUE(overlapsPaneChrome(arranged, around, QRectF(490, 390, 10, 10)));
    // The rectangle starts 0.4 points inside the float's right edge at 500, which is too little to
    // count.
    EXPECT_FALSE(overlapsPaneChrome(arranged, around, QRectF(499.6, 390, 10, 10))) << "half a point is no overlap";
}

TEST(ChromeGeometry, APanesTitleStripCountsOnlyUpToItsMeasuredEnd) {
    const ChromeSurroundings around{QRectF(0, 0, 1000, 800), std::nullopt, {}, {}};
    WorkspaceArrangement arranged;
    arranged.frames["a"] = {0, 0, 0.5, 1};
    arranged.frames["b"] = {0.5, 0, 0.5, 1};
    EXPECT_TRUE(labelStripObstacles(arranged, around, {}, std::nullopt).empty()) << "no strip measured";
    // Measured ends are x positions in the picture, not widths. Pane "b" starts at 500, so an end
    // of 500 means a strip 0 wide, which is left out.
    EXPECT_TRUE(labelStripObstacles(arranged, around, {{"b", 500}}, std::nullopt).empty()) << "an end at the strip's start";
    // From 500 to the measured 640 is 140 points. Pane "a" has no measured end and adds nothing.
    EXPECT_EQ(labelStripObstacles(arranged, around, {{"b", 640}}, std::nullopt), std::vector<QRectF>{QRectF(500, 0, 140, 40)});
}

// The menu stops 8 points above a control in its way: 500 - 8 = 492. A control in the upper half
// of the area leaves it whole. So does the one starting at 150, since the 142 points above it
// would be too little for a menu.
TEST(ChromeGeometry, APaneMenuEndsAboveAControlBelowItsLabel) {
    const QRectF area(0, 0, 400, 600);
    struct Case {
        const char* what;
        QRectF control;
        QRectF room;
    };
    const Case cases[] = {
        {"a control in the lower half across the span", {100, 500, 100, 40}, {0, 0, 400, 492}},
        {"a control in the upper half", {100, 100, 100, 40}, area},
        {"a control beside the span", {300, 500, 100, 40}, area},
        {"too little room above the control", {100, 150, 100, 400}, area},
    };
    for (const auto& c : cases) EXPECT_EQ(paneMenuRoom({c.control}, area, 50, 250), c.room) << c.what;
}

TEST(ChromeGeometry, TheOutlinesCornersShrinkByTheInsetAndStayWithinHalfTheSide) {
    const QRectF square(0, 0, 100, 100);
    // An inset larger than the radius leaves the corner sharp.
    const PaneOutlineShape sharpCorner{6, 0, 0, 0, 8};
    // A radius of 6 less an inset of 8 would be negative; it is held at 0, so the point half a
    // point inside the corner belongs to the path.
    const QPainterPath sharp = sharpCorner.path(square);
    EXPECT_EQ(sharp.boundingRect(), QRectF(8, 8, 84, 84));
    EXPECT_TRUE(sharp.contains(QPointF(8.5, 8.5)));
    // A radius above the inset rounds it: the very corner is outside.
    const PaneOutlineShape rounded{20, 0, 0, 0, 8};
    // Here 20 - 8 = 12 remains. The point is about 16 from the corner's centre at (20, 20), so it
    // lies outside the curve.
    EXPECT_FALSE(rounded.path(square).contains(QPointF(8.5, 8.5)));
    // Four huge radii make a circle: its points are within the radius of the centre.
    const PaneOutlineShape huge{1000, 1000, 1000, 1000, 0};
    // Each radius is cut to 50, half the side, and the four quarter turns meet.
    const QPainterPath circle = huge.path(square);
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.81}) {
        const QPointF p = circle.pointAtPercent(t);
        // The small tolerance is for the curves, which only approximate a circle.
        EXPECT_NEAR(std::hypot(p.x() - 50, p.y() - 50), 50, 0.05) << t;
    }
    // Traced clockwise from the top edge: a quarter along, the path is on the right side.
    EXPECT_NEAR(circle.pointAtPercent(0.25).x(), 100, 0.5);
    const PaneOutlineShape small{4, 4, 4, 4, 1};
    // Insets add up: 1 + 2 = 3.
    EXPECT_EQ(small.insetBy(2).inset, 3);
}

TEST(ChromeGeometry, TheRingFillsClockwiseFromTheTop) {
    const QPointF centre(100, 100);
    // The arc runs along the middle of the stroke, so half the line width comes off the radius and
    // the outer edge of the ring meets the full diameter.
    const double r = PlacementRing::kDiameter / 2 - PlacementRing::kLineWidth / 2;
    EXPECT_TRUE(PlacementRing::progressArc(centre, -0.5).isEmpty());
    EXPECT_TRUE(PlacementRing::progressArc(centre, 0).isEmpty());
    // Progress above 1 is cut to one full turn, so the length is the circumference. Progress of 0
    // or less draws nothing.
    const QPainterPath full = PlacementRing::progressArc(centre, 1.5);
    EXPECT_NEAR(full.length(), 2 * std::numbers::pi * r, 0.5);
    const QPainterPath quarter = PlacementRing::progressArc(centre, 0.25);
    EXPECT_NEAR(quarter.pointAtPercent(0).y(), 100 - r, 0.01) << "starts at the top";
    EXPECT_NEAR(quarter.pointAtPercent(1).x(), 100 + r, 0.01) << "grows towards the right";
    // Compares the text of the two names; EXPECT_NE would compare only their addresses.
    EXPECT_STRNE(PlacementRing::iconName(true), PlacementRing::iconName(false));
}

TEST(ChromeGeometry, TheHoleMaskClearsOnlyTheHoles) {
    // The second hole has a width of -20. Turned the right way round it would cover x 50 to 70,
    // and the check at x 65 shows that this does not happen.
    const QImage mask = workspaceHoleMask(QSize(100, 80), {QRectF(20, 20, 40, 30), QRectF(70, 10, -20, 30)}, 10);
    EXPECT_EQ(mask.size(), QSize(100, 80));
    EXPECT_EQ(qAlpha(mask.pixel(40, 35)), 0) << "inside the hole";
    // The corner's arc has its centre at (30, 30) and a radius of 10. This pixel is about 12 away,
    // so it stays covered.
    EXPECT_EQ(qAlpha(mask.pixel(21, 21)), 255) << "the hole's corners are round";
    EXPECT_EQ(qAlpha(mask.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(mask.pixel(65, 20)), 255) << "a hole of negative width is drawn 0 wide";
    const QImage plain = workspaceHoleMask(QSize(10, 10), {}, 10);
    EXPECT_EQ(qAlpha(plain.pixel(5, 5)), 255);
    // What is not a hole is opaque black, also when there are no holes at all.
    EXPECT_EQ(qGray(plain.pixel(5, 5)), 0);
}

// The accent outline appears only when there are several panes, as a lone focused pane has nothing
// to be told apart from. The hover outline does not depend on the number of panes.
TEST(ChromeGeometry, TheOutlineSaysWhichPaneHasTheFocus) {
    struct Case {
        bool focused, hovered, several;
        QColor colour;
        double width;
    };
    // All three are white and differ only in opacity, so the outline lightens whatever picture is
    // beneath it.
    const QColor none = QColor::fromRgbF(1, 1, 1, 0), hover = QColor::fromRgbF(1, 1, 1, 0.35f), other = QColor::fromRgbF(1, 1, 1, 0.12f);
    const Case cases[] = {
        {true, false, false, none, 0.5},  {false, false, false, none, 0.5}, {false, true, false, hover, 1},
        {true, false, true, workspaceAccent(), 2}, {false, true, true, hover, 1}, {false, false, true, other, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paneOutlineStyle(c.focused, c.hovered, c.several), (PaneOutlineStyle{c.colour, c.width}))
            << c.focused << c.hovered << c.several;
}

}  // namespace
}  // namespace velkora
