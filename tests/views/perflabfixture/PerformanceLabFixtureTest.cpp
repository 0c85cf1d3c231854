#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPainter>

#include "support/QtTestApplication.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "perflab/PerformanceLabFrameIDReader.h"
#include "views/perflab/PerformanceLabFixtureView.h"
#include "views/perflab/PerformanceLabFixtureWindow.h"

namespace velkora {
namespace {

using I = PerformanceLabWorkloadID;

struct Drawn {
    QImage image;
    // The strip as the receiver reads it, from BGRA rows.
    std::optional<PerformanceLabFrameIDProbe::Found> strip() const {
        std::vector<uint8_t> buffer;
        return PerformanceLabFrameIDProbe::search(
            {image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), true}, buffer);
    }
    // How far down the strip's first cell reaches: the strip's height in pixels.
    int darkRowsAt(int x) const {
        int rows = 0;
        while (rows < image.height() && qGray(image.pixel(x, rows)) < 64) ++rows;
        return rows;
    }
};

// One paint of `view` at `size` (the drawing fills an image of at least that size).
Drawn paint(PerformanceLabFixtureView& view, QSizeF size, QSize image = {}) {
    Drawn drawn{QImage(image.isEmpty() ? size.toSize() : image, QImage::Format_RGB32)};
    drawn.image.fill(Qt::magenta);
    QPainter painter(&drawn.image);
    view.render(painter, size);
    return drawn;
}

class FixtureTest : public ::testing::Test {
protected:
    void SetUp() override { testing::application(); }
};

TEST_F(FixtureTest, TheFirstPictureCarriesFrameOneInAStripOfFourCells) {
    PerformanceLabFixtureView view(PerformanceLabWorkload::workload(I::frameCounter));
    const QSizeF size(1280, 800);
    EXPECT_NEAR(PerformanceLabFixtureView::cellWidth(size), 23.7, 0.01);
    EXPECT_NEAR(PerformanceLabFixtureView::stripHeight(size), 94.8, 0.02);
    EXPECT_NEAR(PerformanceLabFixtureView::stripHeight(QSizeF(1280, 379)), 94.75, 0.01);  // a quarter below 379.3
    view.step(100);
    const auto first = paint(view, size);
    const auto strip = first.strip();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->reading, (PerformanceLabFrameIDReading{1, 0}));
    EXPECT_LT(strip->row, 94);
    // The first cell (a guard cell, black) starts after two quiet cells and spans the strip's height.
    EXPECT_EQ(qGray(first.image.pixel(40, 10)), 255);
    EXPECT_EQ(first.darkRowsAt(50), 95);
    // A repaint without a new tick shows the same picture; ticks that replace each other take one ID.
    EXPECT_EQ(paint(view, size).strip()->reading.frameID, 1u);
    view.step(100.016);
    view.step(100.033);
    EXPECT_EQ(paint(view, size).strip()->reading.frameID, 2u);
    EXPECT_EQ(view.frameID(), 2u);
}

TEST_F(FixtureTest, AShortFixtureHasAQuarterStripAndAnEmptyOneReadsAsNothing) {
    PerformanceLabFixtureView view(PerformanceLabWorkload::workload(I::highMotion));
    view.step(0);
    const auto low = paint(view, QSizeF(1280, 300));
    EXPECT_EQ(low.darkRowsAt(50), 75);
    ASSERT_TRUE(low.strip());
    EXPECT_EQ(low.strip()->reading.frameID, 1u);
    view.step(1);
    const auto empty = paint(view, QSizeF(0, 800), QSize(1280, 800));
    EXPECT_FALSE(empty.strip());
}

TEST_F(FixtureTest, AStillSegmentIsDrawnOncePerSegment) {
    PerformanceLabFixtureView view(PerformanceLabWorkload::workload(I::idle));
    view.step(10);
    EXPECT_TRUE(view.hasPendingPicture());
    paint(view, QSizeF(640, 400));
    for (double t : {10.5, 30.0, 69.9}) {
        view.step(t);
        EXPECT_FALSE(view.hasPendingPicture()) << t;
    }
    view.step(70);
    EXPECT_TRUE(view.hasPendingPicture());
    const auto next = paint(view, QSizeF(640, 400));
    ASSERT_TRUE(next.strip());
    EXPECT_EQ(next.strip()->reading, (PerformanceLabFrameIDReading{2, 1}));
}

// Still for 4 s, then motion: the first motion picture comes 4 s after the still one, every other one a
// refresh after the one before.
TEST_F(FixtureTest, MeasuresTheIntervalsBetweenDrawnPictures) {
    PerformanceLabFixtureView view(PerformanceLabWorkload::workload(I::staticToMotion));
    EXPECT_FALSE(view.stopMeasuring(0));
    view.startMeasuring(0);
    const double refresh = 1.0 / 50;
    QImage image(320, 200, QImage::Format_RGB32);
    for (int tick = 0; tick <= 450; ++tick) {  // 9 s
        view.step(tick * refresh);
        QPainter painter(&image);
        view.render(painter, QSizeF(image.size()));
    }
    const auto record = view.stopMeasuring(9000);
    ASSERT_TRUE(record);
    EXPECT_FALSE(view.stopMeasuring(9001));
    EXPECT_EQ(record->workloadSignature, "static-to-motion@1:still/4,highMotion/4");
    EXPECT_DOUBLE_EQ(record->seconds, 9);
    // The still at 0 s, 200 motion pictures from 4 s, and the still at 8 s, drawn once until the run ends.
    EXPECT_EQ(record->drawnFrames, 1 + 200 + 1);
    EXPECT_EQ(record->drawInterval.id, "fixture.draw_interval_ms");
    EXPECT_EQ(record->drawInterval.count, 201);
    EXPECT_NEAR(record->drawInterval.max, 4000, 0.5);
    EXPECT_NEAR(record->drawInterval.min, 20, 0.5);
}

TEST_F(FixtureTest, HighMotionGivesEachFrameIDItsOwnGrid) {
    PerformanceLabFixtureView one(PerformanceLabWorkload::workload(I::highMotion));
    PerformanceLabFixtureView other(PerformanceLabWorkload::workload(I::highMotion));
    one.step(0);
    other.step(5);
    const QSizeF size(640, 480);
    const auto a = paint(one, size), b = paint(other, size);
    EXPECT_EQ(a.image, b.image);  // the same frame ID, the same picture
    one.step(1);
    const auto c = paint(one, size);
    // Over the content area (below the strip and the header), most of the 144 cells change colour.
    int changed = 0;
    const double top = PerformanceLabFixtureView::stripHeight(size) + 44, cellW = 640 / 16.0, cellH = (480 - top) / 9;
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 16; ++column) {
            const int x = int((column + 0.5) * cellW), y = int(top + (row + 0.5) * cellH);
            if (a.image.pixel(x, y) != c.image.pixel(x, y)) ++changed;
        }
    EXPECT_GT(changed, 100);
}

TEST_F(FixtureTest, TheWindowIsOpenedMeasuredAndClosed) {
    auto& fixture = PerformanceLabFixtureWindow::shared();
    EXPECT_FALSE(fixture.stopMeasuring());
    fixture.open(PerformanceLabWorkload::workload(I::frameCounter));
    ASSERT_TRUE(fixture.view());
    EXPECT_TRUE(fixture.isOpenAndVisible());
    EXPECT_EQ(fixture.view()->windowTitle(), "Performance Lab Fixture");
    // 1280 x 800, or the screen's free area where that is smaller (the offscreen screen is 800 x 800).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(fixture.view()->size(), QSize(1280, 800).boundedTo(area.size()));
    // Its own refresh ticks draw numbered pictures.
    EXPECT_TRUE(testing::spinUntil([&] { return fixture.view()->frameID() >= 3; }));
    fixture.startMeasuring();
    EXPECT_TRUE(testing::spinUntil([&] { return fixture.view()->frameID() >= 6; }));
    const auto record = fixture.stopMeasuring();
    ASSERT_TRUE(record);
    EXPECT_GE(record->drawnFrames, 1);
    EXPECT_EQ(record->workloadSignature, "frame-counter@1:counter/60");
    EXPECT_FALSE(fixture.stopMeasuring());
    // Opening again makes a new picture whose IDs start again.
    fixture.open(PerformanceLabWorkload::workload(I::idle));
    ASSERT_TRUE(fixture.view());
    EXPECT_LE(fixture.view()->frameID(), 1u);
    // The user closing it leaves no fixture to measure.
    fixture.startMeasuring();
    fixture.view()->close();
    EXPECT_TRUE(testing::spinUntil([&] { return fixture.view() == nullptr; }));
    EXPECT_FALSE(fixture.stopMeasuring());
    fixture.close();
}

}  // namespace
}  // namespace velkora
