/*
 * Checks the labels that are shown on screens for a few seconds to tell displays apart. The
 * fixture ties the primary screen to display 5, and each test calls show() with label and id pairs
 * and a duration in seconds, then looks at panels(). A new call replaces the earlier set, and an
 * empty one clears it. Time comes from a manual scheduler, so expiry happens only when a test
 * advances it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "support/ManualScheduler.h"
#include "support/QtTestApplication.h"
#include "views/displays/DisplayIdentifyOverlay.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

class IdentifyOverlay : public ::testing::Test {
protected:
    IdentifyOverlay() { testing::application(); }
    QScreen& screen() { return *QGuiApplication::primaryScreen(); }

    ManualScheduler main_;
    // Only the primary screen has an id, so a label for another display, such as 9, finds no
    // screen.
    DisplayIdentifyOverlay overlay_{main_, [this](const QScreen& s) -> std::optional<DisplayID> {
                                        if (&s == &screen()) return 5;
                                        return std::nullopt;
                                    }};
};

TEST_F(IdentifyOverlay, PanelCentredOnItsScreenWithoutFocusOrClicks) {
    overlay_.show({{5, "1  Studio Display"}, {9, "2  Elsewhere"}}, 3);
    ASSERT_EQ(overlay_.panels().size(), 1u) << "a label without a screen is skipped";
    QWidget& panel = *overlay_.panels()[0];
    const QRect s = screen().geometry();
    // 60 % of the screen's width, at most 520: a screen 800 wide gives 480, one 1920 wide gives
    // 520.
    const int width = int(std::min(0.6 * s.width(), 520.0));
    // For an even size QRect::center() lies one pixel short of the middle, hence the + 1: at 1920
    // wide it is 959, and the panel starts at 960 - 260 = 700.
    EXPECT_EQ(panel.geometry(), QRect(s.center().x() + 1 - width / 2, s.center().y() + 1 - 75, width, 150));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.findChild<QLabel*>("identifyLabel")->text(), "1  Studio Display");
    EXPECT_EQ(panel.windowTitle(), "1  Studio Display");

    QDir().mkpath(DISPLAYVIEWS_PNG_DIR);
    const QString file = QString(DISPLAYVIEWS_PNG_DIR) + "/identify-overlay.png";
    ASSERT_TRUE(panel.grab().save(file));
    // Reading the file back shows that a decodable image was written.
    EXPECT_FALSE(QImage(file).isNull());
}

TEST_F(IdentifyOverlay, LongLabelsEndInAnEllipsis) {
    overlay_.show({{5, "1  " + std::string(200, 'W')}}, 3);
    const QString shown = overlay_.panels()[0]->findChild<QLabel*>("identifyLabel")->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), 200);
}

TEST_F(IdentifyOverlay, ANewerSetReplacesTheOldOneAndKeepsItsFullTime) {
    overlay_.show({{5, "1"}}, 3);
    const QWidget* first = overlay_.panels()[0].get();
    main_.advance(1s);
    overlay_.show({{5, "1"}}, 3);
    ASSERT_EQ(overlay_.panels().size(), 1u);
    EXPECT_NE(overlay_.panels()[0].get(), first);
    // 1 s + 2 s is when the first set would have ended. The second, shown at 1 s, lasts until 4 s,
    // which the last two steps reach to the millisecond.
    main_.advance(2s);  // the first set's timer fires and must leave the second alone
    EXPECT_EQ(overlay_.panels().size(), 1u);
    main_.advance(999ms);
    EXPECT_EQ(overlay_.panels().size(), 1u);
    main_.advance(1ms);
    EXPECT_TRUE(overlay_.panels().empty());
}

TEST_F(IdentifyOverlay, NoLabelsHidesWhatIsShown) {
    overlay_.show({{5, "1"}}, 3);
    overlay_.show({}, 3);
    EXPECT_TRUE(overlay_.panels().empty());
}

}  // namespace
}  // namespace velkora
