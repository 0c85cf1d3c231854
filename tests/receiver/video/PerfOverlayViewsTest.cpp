// The performance overlay's pieces: the figures shown for the receiver's statistics, the bar graphs'
// bars and colours, and the layout that wraps its items into rows.
#include <gtest/gtest.h>

#include <QLabel>

#include "receiver/media/ReceiverStatistics.h"
#include "support/QtTestApplication.h"
#include "views/receiver/PerfOverlayViews.h"
#include "views/receiver/ReceiverWindowOverlays.h"

namespace velkora::testing {
namespace {

// Reduces the metrics to their labels, so a test can check which figures appear and in what order
// without fixing each value.
std::vector<QString> labels(const std::vector<PerfMetric>& metrics) {
    std::vector<QString> out;
    for (const auto& metric : metrics) out.push_back(metric.label);
    return out;
}

TEST(PerfOverlayViews, AllZeroStatisticsShowOnlyTheAlwaysShownFiguresOnAGreyBadge) {
    PerfStats stats;
    stats.transport = "LAN";
    stats.transportLabel = "LAN";
    const auto shown = perfMetrics(stats, QSizeF(0, 0));
    EXPECT_EQ(shown, (std::vector<PerfMetric>{{"rtt", "0 ms"},
                                              {"FPS", "0"},
                                              {"Mbit/s", "0.0"},
                                              {"stalls", "0"},
                                              {"freezes", "0"},
                                              {"cursor/s", "0"},
                                              {"enc\u2193", "0"},
                                              {"net\u2193", "0"},
                                              {"res", "0\u00d70"}}));
    EXPECT_FALSE(perfBadgeOnCable(stats));
    // Either field can mark a cable: the transport USB does so while the label still says LAN, and
    // the label Thunderbolt does so while the transport is LAN.
    stats.transport = "USB";
    EXPECT_TRUE(perfBadgeOnCable(stats));
    stats.transport = "LAN";
    stats.transportLabel = "Thunderbolt";
    EXPECT_TRUE(perfBadgeOnCable(stats));
}

TEST(PerfOverlayViews, EachConditionalFigureShowsOnceItsNumberIsThere) {
    // Eleven fields are set, and each brings in one figure beyond the nine that show for all-zero
    // statistics, which gives the twenty labels below. Counters need no more than 1 to appear.
    PerfStats stats;
    stats.e2eP50 = 24.6;
    stats.e2eP95 = 40.4;
    stats.encodeP50 = 3.2;
    stats.decodeP50 = 2.34;
    stats.photonP50 = 30;
    stats.inputP50 = 8;
    stats.capFps = 1;
    stats.cursorLost = 1;
    stats.senderPending = 2;
    stats.decodeFlushes = 1;
    stats.shownAgeP95 = 71.5;
    const auto shown = perfMetrics(stats, QSizeF(1920.7, 1080));
    EXPECT_EQ(labels(shown), (std::vector<QString>{"latency", "p95", "shown p95", "encode", "decode", "photon", "input", "rtt",
                                                   "FPS", "sender cap", "Mbit/s", "stalls", "freezes", "cursor/s", "cursor lost",
                                                   "enc\u2193", "net\u2193", "queue", "flushes", "res"}));
    // Latencies are rounded to whole milliseconds, 24.6 to 25 and 71.5 to 72, while the decode
    // time keeps one decimal, 2.34 becoming 2.3. The picture width is cut off rather than rounded:
    // 1920.7 reads 1920.
    EXPECT_EQ(shown[0].value, "25 ms");
    EXPECT_EQ(shown[1].value, "40 ms");
    EXPECT_EQ(shown[2].value, "72 ms");
    EXPECT_EQ(shown[4].value, "2.3 ms");
    EXPECT_EQ(shown.back().value, "1920\u00d71080");
}

TEST(BarGraph, BarsFillBySampleOverCeilingAndTakeTheirColourFromTheThresholds) {
    // A ceiling of 80, green up to 25, yellow up to 40, and no reference line.
    const BarGraph::Scale latency{80, 25, 40, std::nullopt};
    struct Case {
        double sample;
        QColor colour;
        double height;
    };
    const QColor green(0x34, 0xc7, 0x59), yellow(0xff, 0xcc, 0x00), red(0xff, 0x3b, 0x30);
    // Both thresholds belong to the lower colour: 25 is still green and 40 still yellow, while
    // 40.1 is red. Height is the sample's share of the ceiling, so 40 of 80 fills 19 of 38 points,
    // and 100 is held at the full 38 instead of growing past the graph.
    for (const Case& c : std::vector<Case>{{25, green, 38 * 25.0 / 80}, {40, yellow, 19}, {40.1, red, 38 * 40.1 / 80}, {100, red, 38}}) {
        const auto bars = BarGraph::bars({c.sample}, latency, QSizeF(220, 38));
        ASSERT_EQ(bars.size(), 1u);
        // rgb() leaves out the alpha, so the bar's opacity is checked on its own in the next line.
        EXPECT_EQ(bars[0].colour.rgb(), c.colour.rgb()) << c.sample;
        EXPECT_NEAR(bars[0].colour.alphaF(), 0.85, 0.01);
        EXPECT_DOUBLE_EQ(bars[0].rect.height(), c.height) << c.sample;
        EXPECT_DOUBLE_EQ(bars[0].rect.bottom(), 38) << "bars stand on the bottom edge";
        EXPECT_DOUBLE_EQ(bars[0].rect.width(), 219.5) << "one sample spans the width less half a point";
    }
    EXPECT_TRUE(BarGraph::bars({}, latency, QSizeF(220, 38)).empty());
    // Four samples share 220 points in slots of 55, so the fourth bar starts at 3 * 55 = 165.
    const auto four = BarGraph::bars({1, 2, 3, 4}, latency, QSizeF(220, 38));
    ASSERT_EQ(four.size(), 4u);
    EXPECT_DOUBLE_EQ(four[3].rect.left(), 165) << "oldest at the left, a slot each";

    EXPECT_FALSE(BarGraph::referenceY(latency, QSizeF(220, 38)));
    const BarGraph::Scale interval{60, 25, 50, 16.7};
    // y grows downwards, so the line's height is taken off the bottom edge: 16.7 of 60 is about
    // 10.6 points up, at y of about 27.4.
    EXPECT_DOUBLE_EQ(*BarGraph::referenceY(interval, QSizeF(220, 38)), 38 - 16.7 / 60 * 38);
}

class FlowLayoutTest : public ::testing::Test {
protected:
    FlowLayoutTest() { application(); }
    // Fixed sizes keep fonts and styles out of the arithmetic, so the tests can expect exact
    // positions. The label is a child of host, which deletes it.
    QWidget* item(int width, int height = 20) {
        auto* widget = new QLabel(&host);
        widget->setFixedSize(width, height);
        flow->addWidget(widget);
        return widget;
    }
    QWidget host;
    // 14 is the gap between items in a row and 8 the gap between rows. It must stay declared after
    // host, whose address its initialiser uses.
    FlowLayout* flow = new FlowLayout(14, 8, &host);
};

TEST_F(FlowLayoutTest, WrapsAnItemThatWouldPassTheRightEdgeAndMeasuresTheWidestRow) {
    QWidget* first = item(60);
    QWidget* second = item(30, 24);
    QWidget* third = item(20);
    // After the first item the second would end at 60 + 14 + 30 = 104, past 100, so it wraps. The
    // third fits beside it, making that row 30 + 14 + 20 = 64 wide, the widest. The second row is
    // as tall as its tallest item, 24, and the third item sits at its top.
    EXPECT_EQ(flow->measure(100), QSize(64, 20 + 8 + 24));
    flow->setGeometry(QRect(0, 0, 100, 52));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 60, 20));
    EXPECT_EQ(second->geometry(), QRect(0, 28, 30, 24));
    EXPECT_EQ(third->geometry(), QRect(44, 28, 20, 20));
    EXPECT_EQ(flow->measure(std::nullopt), QSize(60 + 14 + 30 + 14 + 20, 24)) << "no width: one row";
}

TEST_F(FlowLayoutTest, AnItemWiderThanTheRowStartsItsOwnRowAndHiddenItemsTakeNoPlace) {
    QWidget* wide = item(150);
    QWidget* hidden = item(10);
    // If the hidden item still counted, it would open the second row and push the next one right
    // by 10 + 14; instead that row starts at the left edge.
    hidden->hide();
    QWidget* next = item(20);
    // The measured width may exceed the width asked for: 150 is reported for 100, since items are
    // not shrunk.
    EXPECT_EQ(flow->measure(100), QSize(150, 48));
    flow->setGeometry(QRect(5, 7, 100, 48));
    EXPECT_EQ(wide->pos(), QPoint(5, 7)) << "never wrapped before it";
    EXPECT_EQ(next->pos(), QPoint(5, 35));
    EXPECT_EQ(FlowLayout(14, 8).measure(100), QSize(0, 0));
}

TEST(ReceiverPerfOverlay, ThePanelSitsAboveTheLowerEdgeAndStacksTheGraphsWhenNarrow) {
    application();
    QWidget view;
    view.resize(800, 500);
    // Declared after view, so it is destroyed first, while the widget it was given still exists.
    ReceiverPerfOverlay perf(&view, [] { return true; });
    view.show();
    PerfStats stats;
    stats.e2eSamples = {10, 50};
    stats.samples = {16, 17, 16};
    perf.setStats(stats);
    ASSERT_FALSE(perf.panel()->isHidden());
    // QRect's bottom() is the last row inside the rectangle, so one is added to get the edge,
    // which lies 10 above the view's. The centre check allows 1 for whole-pixel positions.
    EXPECT_EQ(perf.panel()->geometry().bottom() + 1, 500 - 10);
    EXPECT_NEAR(perf.panel()->geometry().center().x(), 400, 1);
    EXPECT_TRUE(perf.graphsSideBySide());
    EXPECT_EQ(perf.latencyGraph()->samples(), stats.e2eSamples);
    EXPECT_EQ(perf.intervalGraph()->samples(), stats.samples);
    // Only the view changes here and no new statistics arrive, so the overlay has to follow the
    // resize by itself. Two graphs need at least 440 of the 400 points, so they stack, and the
    // panel stays 16 narrower than the view.
    view.resize(400, 500);
    EXPECT_FALSE(perf.graphsSideBySide()) << "two graphs of 220 do not fit beside each other";
    EXPECT_LE(perf.panel()->width(), 400 - 16);
}

}  // namespace
}  // namespace velkora::testing
