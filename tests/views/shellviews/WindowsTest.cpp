/*
 * Runs real widgets on the shared offscreen application and checks what a person would see: the
 * What's New window, the test pattern and the windows that cover a screen with it, and the update
 * button. The first test posts its work to the Qt event loop and spins until that work is done.
 * The test pattern windows instead take their time from a ManualScheduler and their screens from a
 * function the test supplies, so a display that turns up late needs no real waiting. Two tests
 * also save pictures for a person to look at, beside the assertions.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>

#include "QtSupport.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "views/settings/CheckForUpdatesView.h"
#include "views/qt/QtMainScheduler.h"
#include "views/displays/TestPatternWindow.h"
#include "views/host/WhatsNewWindow.h"

namespace velkora::testing {
namespace {

// The search goes through the whole widget tree. Callers compare the result with a fixed list, so
// an extra, lost or moved item fails the test just as a renamed one does.
std::vector<QString> childNames(QWidget* root, const QString& prefix) {
    std::vector<QString> names;
    for (auto* w : root->findChildren<QWidget*>())
        if (w->objectName().startsWith(prefix)) names.push_back(w->objectName());
    return names;
}

TEST(WhatsNewWindowTest, ShowsTheComputersItemsAndClosesAsSeen) {
    QApplication& app = application();
    QtMainScheduler main(&app);
    MemoryDefaults defaults;
    // The presenter is told below that the release is 2.2. With 2.1 recorded as the last one seen
    // there is something to present.
    defaults.setString("whatsNewLastSeenRelease", "2.1");
    QtWhatsNewWindow* window = nullptr;
    // The presenter asks for its window through this function and owns what it gets. The raw
    // pointer is kept for the test and stays null if no window was asked for, which the assertion
    // on it catches. It is read again after the click on Continue, so the window has to outlive
    // that click.
    WhatsNewPresenter presenter(main, defaults, [&] {
        auto w = std::make_unique<QtWhatsNewWindow>();
        window = w.get();
        return w;
    }, {}, [] { return std::optional<std::string>("2.2"); });
    presenter.prepareWhatsNewContent();
    presenter.presentWhatsNewIfPending(true);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // Lets pending layout and paint events through before the window is grabbed for the picture.
    spin();
    ASSERT_TRUE(savePng(window->grab().toImage(), "whats-new"));

    EXPECT_EQ(window->windowTitle(), "What's New");
    EXPECT_EQ(childNames(window->view(), "highlight."),
              (std::vector<QString>{"highlight.arrangeMac", "highlight.displayScaling", "highlight.lidClosed"}));
    EXPECT_EQ(childNames(window->view(), "more."), std::vector<QString>{"more.devicesMac"});
    EXPECT_EQ(window->view()->findChild<QLabel*>("whatsNewAlsoNew")->text(), "ALSO NEW");
    EXPECT_EQ(window->view()->width(), 460);

    window->view()->findChild<QPushButton*>("whatsNewContinue")->click();
    EXPECT_FALSE(window->isVisible());
    // The window is gone as soon as Continue is clicked, but the release is given up through the
    // event loop, so the loop is spun before the stored value is read.
    ASSERT_TRUE(spinUntil([&] { return !presenter.pendingWhatsNewRelease(); }));
    EXPECT_EQ(defaults.optionalString("whatsNewLastSeenRelease"), "2.2");
}

TEST(WhatsNewWindowTest, NoAlsoNewSectionWithoutSuchItems) {
    application();
    // The one item is a highlight, so nothing is left for the second section, and its divider and
    // heading must be missing altogether, not just empty.
    WhatsNewRelease release{"9.1", {{"one", "moon.zzz", "Only Highlight", "A sentence.", {WhatsNewPlatform::mac}, true}}};
    WhatsNewView view(release, WhatsNewPlatform::mac, nullptr);
    EXPECT_EQ(view.findChild<QFrame*>("whatsNewDivider"), nullptr);
    EXPECT_EQ(view.findChild<QLabel*>("whatsNewAlsoNew"), nullptr);
    EXPECT_EQ(childNames(&view, "highlight."), std::vector<QString>{"highlight.one"});
}

// The counter is whole milliseconds, cut off and kept to six digits: 1.2345 s is 1234.5 ms and
// gives "1234", 1234567.891 s is 1234567891 ms and gives "567891". At 1000.0004 s it has just
// wrapped to "0", without leading zeros; at 999.9999 s it is still "999999", so nothing is rounded
// up.
TEST(TestPattern, CounterAndSquarePosition) {
    struct Case {
        double t;
        const char* counter;
    } cases[] = {{0, "0"}, {1.2345, "1234"}, {1234567.891, "567891"}, {1000.0004, "0"}, {999.9999, "999999"}};
    for (const auto& c : cases) EXPECT_EQ(testPatternCounter(c.t), c.counter) << c.t;
    EXPECT_EQ(testPatternSquareOrigin(QSizeF(800, 600), 0), QPointF(330, 460));
    // The pattern's clock has its zero 978307200 seconds after the epoch of system_clock.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(std::chrono::system_clock::time_point(std::chrono::seconds(978307200))), 0.0);
}

TEST(TestPattern, DrawsFieldSquareAndCounter) {
    application();
    QImage image(800, 600, QImage::Format_ARGB32);
    // Red is no colour of the pattern, so a spot the drawing missed can't pass for the white
    // field.
    image.fill(Qt::red);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // image is saved and read.
        QPainter p(&image);
        drawTestPattern(p, image.size(), 0);
    }
    ASSERT_TRUE(savePng(image, "test-pattern-t0"));
    EXPECT_EQ(image.pixelColor(20, 300), QColor(Qt::white));
    // 70 pixels into the square both ways from the origin (330, 460) that the test above expects
    // at time 0.
    EXPECT_EQ(image.pixelColor(330 + 70, 460 + 70), QColor(0, 122, 255));
    EXPECT_EQ(image.pixelColor(330 + 2, 460 + 2), QColor(Qt::white));  // rounded corner
    // Adds one for each pixel darker than 80 in an 80 by 80 area. How a digit is drawn depends on
    // the font, so the test asks for enough dark pixels instead of exact ones.
    int dark = 0;
    for (int y = 20; y < 100; ++y)
        for (int x = 360; x < 440; ++x) dark += qGray(image.pixel(x, y)) < 80;
    EXPECT_GT(dark, 100);  // the "0" around (400, 60)

    QImage later(800, 600, QImage::Format_ARGB32);
    {
        QPainter p(&later);
        // This later moment is drawn for the saved picture; its pixels are not compared.
        drawTestPattern(p, later.size(), 818123.456);
    }
    ASSERT_TRUE(savePng(later, "test-pattern-later"));
}

class TestPatternWindowsTest : public ::testing::Test {
protected:
    TestPatternWindowsTest() { application(); }
    // Stands in for the list of screens. Each call counts as one look, which lets the tests tell
    // how often the windows searched and when they stopped.
    TestPatternWindows windows{main, [this] {
                                   ++looks;
                                   // A screen without a number is listed from the start and must
                                   // not be taken for the display asked for.
                                   std::vector<TestPatternScreen> list{{std::nullopt, QRect(0, 0, 100, 100), nullptr}};
                                   // Display 42 joins the list once appearsAfter has passed on the
                                   // manual clock; with the default of zero it is there at the
                                   // first look.
                                   if (main.now() >= start + appearsAfter) list.push_back({42u, QRect(1920, 0, 1280, 800), nullptr});
                                   return list;
                               }};
    ManualScheduler main;
    Instant start = main.now();
    Duration appearsAfter = Duration::zero();
    int looks = 0;
};

TEST_F(TestPatternWindowsTest, ListedScreenIsCoveredAtOnce) {
    windows.showTestPatternWindow(42);
    QWidget* window = windows.window(42);
    ASSERT_NE(window, nullptr);
    // The first look happens inside the call itself: the clock has not moved, and the window is
    // already there.
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(1920, 0, 1280, 800));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
}

// The counts fit one look at once and another every 300 ms. The display appears at 1000 ms, so the
// looks at 0, 300, 600 and 900 miss it and the one at 1200, the fifth, finds it.
TEST_F(TestPatternWindowsTest, LateScreenIsFoundOnTheFifthLook) {
    appearsAfter = 1s;
    windows.showTestPatternWindow(42);
    main.advance(900ms);
    EXPECT_EQ(windows.window(42), nullptr);
    main.advance(300ms);
    EXPECT_NE(windows.window(42), nullptr);
    EXPECT_EQ(looks, 5);
    // Once the window is up the looking stops, however long the clock runs on.
    main.advance(5s);
    EXPECT_EQ(looks, 5);
}

TEST_F(TestPatternWindowsTest, MissingScreenIsLoggedOnceAfterTenLooks) {
    // Display 7 is in no list at all; the hour keeps 42 out as well.
    appearsAfter = 1h;
    ::testing::internal::CaptureStdout();
    windows.showTestPatternWindow(7);
    main.advance(2900ms);
    main.advance(100ms);
    // Taken after 3000 ms. Ten more seconds must add no look to it.
    int looksAtEnd = looks;
    main.advance(10s);
    // Ends the capture before the first assertion, so that failure messages reach the real output
    // again.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(looksAtEnd, 10);
    EXPECT_EQ(looks, 10);
    const std::string line = "test pattern: screen for display 7 never appeared";
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searches on from behind the first hit, so a second copy of the line would be found.
    EXPECT_EQ(out.find(line, first + line.size()), std::string::npos);
    EXPECT_EQ(windows.window(7), nullptr);
}

TEST_F(TestPatternWindowsTest, SecondShowReplacesAndCloseIsOnce) {
    windows.showTestPatternWindow(42);
    // A QPointer turns null when its widget is deleted, so the test can ask about a window that
    // may be gone without touching freed memory.
    QPointer<QWidget> first = windows.window(42);
    windows.showTestPatternWindow(42);
    QPointer<QWidget> second = windows.window(42);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.isNull());  // the earlier window left the screen
    windows.closeTestPatternWindow(42);
    EXPECT_EQ(windows.window(42), nullptr);
    // Closing forgets and hides the window at once but leaves the object alive for the moment,
    // which is why it can still be asked here.
    EXPECT_FALSE(second->isVisible());
    windows.closeTestPatternWindow(42);  // nothing recorded: nothing happens
    windows.closeTestPatternWindow(5);
    // The closed window waits for a deferred delete, which no running event loop delivers in a
    // test, so it is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST_F(TestPatternWindowsTest, ReshowOrdersTheWindowOutAndCoversTheScreenAgain) {
    windows.showTestPatternWindow(42);
    QPointer<QWidget> first = windows.window(42);
    ASSERT_FALSE(first.isNull());
    windows.reshowTestPatternWindow(42);
    QPointer<QWidget> second = windows.window(42);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Either outcome will do for the earlier window, deleted or just hidden, as long as it no
    // longer covers the screen.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->geometry(), QRect(1920, 0, 1280, 800));
    // One look for the show and one for the reshow: the screen is searched for afresh, not
    // remembered.
    EXPECT_EQ(looks, 2);
    // A display without a window gets one.
    windows.closeTestPatternWindow(42);
    windows.reshowTestPatternWindow(42);
    EXPECT_NE(windows.window(42), nullptr);
}

// A screen the toolkit lists is covered full screen on that very screen.
TEST(TestPatternScreens, AScreenOfTheToolkitIsCoveredFullScreenThere) {
    application();
    ManualScheduler main;
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    TestPatternWindows windows(main, [primary] {
        // The function gives each toolkit screen its display number. The primary one gets 9, a
        // number made up for this test; any other gets none.
        return numberedTestPatternScreens([primary](const QScreen& screen) -> std::optional<uint32_t> {
            if (&screen == primary) return 9u;
            return std::nullopt;
        });
    });
    windows.showTestPatternWindow(9);
    QWidget* window = windows.window(9);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->screen(), primary);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), primary->geometry());
}

TEST(CheckForUpdatesViewTest, ButtonFollowsTheUpdater) {
    application();
    auto updater = std::make_shared<SwitchableUpdater>();
    UpdateController controller{updater};
    CheckForUpdatesView view(&controller);
    ASSERT_NE(view.button(), nullptr);
    EXPECT_EQ(view.button()->text(), QString::fromUtf8("Check for Updates\u2026"));
    EXPECT_FALSE(view.button()->isEnabled());
    // Setting the flag alone tells nobody. The call to the observer is what carries the change
    // through the controller to the button.
    updater->canCheck = true;
    updater->observer(true);
    EXPECT_TRUE(view.button()->isEnabled());
    view.button()->click();
    EXPECT_EQ(updater->checks, 1);

    UpdateController thisBuild{std::make_shared<UnavailableSoftwareUpdater>()};
    CheckForUpdatesView unavailable(&thisBuild);
    EXPECT_FALSE(unavailable.button()->isEnabled());

    // Without a controller the view has no button, not even a disabled one, and a label takes its
    // place.
    CheckForUpdatesView none(nullptr);
    EXPECT_EQ(none.button(), nullptr);
    EXPECT_TRUE(none.findChildren<QPushButton*>().isEmpty());
    ASSERT_NE(none.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(none.findChild<QLabel*>()->text(), "Updater unavailable");
}

}  // namespace
}  // namespace velkora::testing
