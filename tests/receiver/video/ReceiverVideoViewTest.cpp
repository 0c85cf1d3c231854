// The video view's drawing of the sender's pointer when it is not simply on the picture: the locator arrow
// toward a pointer elsewhere, the ring where control comes back, the pointer held still while this
// computer's own pointer moves, and Window mode.
#include <gtest/gtest.h>

#include "input/ReceiverInputController.h"
#include "support/ManualScheduler.h"
#include "views/receiver/ReceiverVideoView.h"
// Qt's keyword macros last.
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include "RecordedInputSession.h"
#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

// A 1600 x 900 stream in a 400 x 300 view: the content is 400 x 225 at (0, 37.5).
struct ViewFixture {
    ReceiverVideoView view;
    ViewFixture() {
        view.resize(400, 300);
        view.setVideoSize(QSize(1600, 900));
        QImage sprite(16, 16, QImage::Format_ARGB32);
        sprite.fill(Qt::magenta);
        view.setCursorImage(sprite, QPointF(0, 0), QSizeF(0.04, 0.04));
    }
    void moveLocalPointer() {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
};

TEST(ReceiverVideoView, TheLocatorSitsOnTheEdgeTowardThePointerAndTheRingOnlyWhileControlling) {
    struct Case {
        const char* name;
        CursorLocatorTarget target;
        std::optional<CursorLocatorPlacement> placed;
    };
    const double pi = M_PI;
    const double halfArrow = std::hypot(24.0, 24.0) / 2;
    // The picture less 4 on every side: (4, 41.5) to (396, 258.5), 448.06 across.
    const std::vector<Case> cases = {
        // 204 right of the area: scale 0.85 + 0.4 (1 - e^(-3 t)) / (1 - e^-3) with t = 204 / (3 * 448.06).
        {"right of the picture, level with its middle: on the right edge, pointing right",
         {{1.5, 0.5}, std::nullopt, std::nullopt}, CursorLocatorPlacement{396 - halfArrow * 1.00396, 150, 0, 1.00396}},
        {"above it: on the top edge, pointing up (y grows downward)",
         {{0.5, -2.0}, std::nullopt, std::nullopt}, CursorLocatorPlacement{200, 41.5 + halfArrow * 1.11813, -pi / 2, 1.11813}},
        {"inside its pane: no arrow", {{0.3, 0.4}, NormalizedRect{0, 0, 0.5, 1}, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        ViewFixture f;
        f.view.setCursorOffDisplay(c.target);
        auto placed = f.view.locatorPlacement();
        ASSERT_EQ(placed.has_value(), c.placed.has_value()) << c.name;
        if (!placed) continue;
        EXPECT_NEAR(placed->x, c.placed->x, 0.01) << c.name;
        EXPECT_NEAR(placed->y, c.placed->y, 0.01) << c.name;
        EXPECT_NEAR(placed->angle, c.placed->angle, 1e-6) << c.name;
        EXPECT_NEAR(placed->scale, c.placed->scale, 1e-4) << c.name;
    }
    ViewFixture f;
    EXPECT_FALSE(f.view.locatorPlacement().has_value());
    f.view.setCursorOffDisplay(CursorLocatorTarget{{1.5, 0.5}, std::nullopt, NormalizedPoint{0.25, 1}});
    EXPECT_FALSE(f.view.resumeMarkerCentre().has_value()) << "only while this computer controls the sender";
    f.view.setControlling(true);
    ASSERT_TRUE(f.view.resumeMarkerCentre().has_value());
    EXPECT_EQ(*f.view.resumeMarkerCentre(), QPointF(100, 262.5));
    f.view.setCursorOffDisplay(std::nullopt);
    EXPECT_FALSE(f.view.locatorPlacement().has_value());
    EXPECT_FALSE(f.view.resumeMarkerCentre().has_value());
}

TEST(ReceiverVideoView, WhileThisComputersPointerMovesTheReportedPositionWaitsButVisibilityDoesNot) {
    ViewFixture f;
    f.view.updateCursorEcho(0.5, 0.5, true);
    const QRectF before = f.view.cursorRect();
    ASSERT_FALSE(before.isEmpty());
    f.view.setControlling(true);
    f.moveLocalPointer();
    f.view.updateCursorEcho(0.1, 0.1, true);
    const QRectF echoed = f.view.cursorRect();
    EXPECT_EQ(echoed.topLeft(), QPointF(10, 37.5)) << "drawn where this computer's pointer is (clamped to the picture)";
    f.view.updateCursorEcho(0.1, 0.1, false);
    EXPECT_TRUE(f.view.cursorRect().isEmpty());
    f.view.updateCursorEcho(0.1, 0.1, true);
    EXPECT_EQ(f.view.cursorRect(), echoed);
    // Not controlling: every report is taken.
    f.view.setControlling(false);
    f.moveLocalPointer();
    f.view.updateCursorEcho(0.1, 0.1, true);
    EXPECT_EQ(f.view.cursorRect().topLeft(), QPointF(40, 37.5 + 22.5));
}

TEST(ReceiverVideoView, APointerBeforeItsPictureAndAPointerInWindowModeAreNotDrawn) {
    ReceiverVideoView bare;
    bare.resize(400, 300);
    bare.setVideoSize(QSize(1600, 900));
    bare.updateCursorEcho(0.5, 0.5, true);
    EXPECT_TRUE(bare.cursorRect().isEmpty());

    ViewFixture f;
    f.view.updateCursorEcho(0.5, 0.5, true);
    f.view.setWindowMode(true);
    EXPECT_TRUE(f.view.cursorRect().isEmpty());
    f.view.setWindowMode(false);
    EXPECT_FALSE(f.view.cursorRect().isEmpty());
}

TEST(ReceiverVideoView, ThePictureSizeFollowsTheContentOnWholePixels) {
    struct Case {
        QSize view, picture;
    };
    // 1600 x 900 fitted: 400 x 225; 200 x 112.5 rounds up; 177.8 x 100 rounds up.
    const Case cases[] = {{{400, 300}, {400, 225}}, {{200, 300}, {200, 113}}, {{400, 100}, {178, 100}}};
    // Inside a shown window, as in the program, so each resize is told at once.
    QWidget window;
    window.resize(500, 400);
    auto* view = new ReceiverVideoView(&window);
    view->setVideoSize(QSize(1600, 900));
    window.show();
    std::vector<QSize> told;
    view->onPictureSizeChanged = [&](QSize size) { told.push_back(size); };
    for (const auto& c : cases) {
        view->resize(c.view);
        view->resize(c.view);  // the same size again tells nothing
        EXPECT_EQ(view->pictureSize(), c.picture);
    }
    EXPECT_EQ(told, (std::vector<QSize>{{400, 225}, {200, 113}, {178, 100}}));
}

TEST(ReceiverVideoView, APictureMadeAtTheShownSizeIsPaintedPixelForPixelWithBlackAround) {
    ViewFixture f;
    // One-pixel checks: any scaling or filtering would turn them grey.
    QImage checks(f.view.pictureSize(), QImage::Format_RGB32);
    for (int y = 0; y < checks.height(); ++y)
        for (int x = 0; x < checks.width(); ++x) checks.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    f.view.setPicture(checks);
    const QImage shown = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(400, 300));
    // The content starts 37.5 down: the picture at row 38.
    constexpr int top = 38;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const bool inside = y >= top && y < top + checks.height();
            const QRgb expected = inside ? checks.pixel(x, y - top) : 0xFF000000;
            ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(ReceiverVideoView, PinchAndRotateOnTheTrackpadReachTheSenderOnlyWhileControlling) {
    ViewFixture f;
    auto session = std::make_shared<RecordedInputSession>();
    ManualScheduler timers;
    ReceiverInputController input(session, &timers);
    f.view.setInputController(&input);
    input.connectionChanged(true, 21);
    input.attach(true);
    auto post = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100), QPointF(100, 100),
                                  QPointF(100, 100), value, QPointF());
        QCoreApplication::sendEvent(&f.view, &event);
    };
    auto pinchAndTurn = [&] {
        post(Qt::BeginNativeGesture, 0);
        post(Qt::ZoomNativeGesture, 0.1);
        post(Qt::RotateNativeGesture, 90);
        post(Qt::ZoomNativeGesture, -0.05);
        post(Qt::EndNativeGesture, 0);
    };
    pinchAndTurn();
    EXPECT_TRUE(session->gestures.empty()) << "view only: the gestures stay here";

    input.applyGrant(SessionInputWireState::allowed);
    pinchAndTurn();
    const std::string began = std::to_string(int(NativeAppGesturePhase::began)), changed = std::to_string(int(NativeAppGesturePhase::changed)),
                      ended = std::to_string(int(NativeAppGesturePhase::ended));
    EXPECT_EQ(session->gestures, (std::vector<std::string>{
                                 "magnify " + began + " 0.0000", "magnify " + changed + " 0.1000",
                                 "rotate " + began + " 0.0000", "rotate " + changed + " 1.5708",  // degrees to radians
                                 "magnify " + changed + " -0.0500", "magnify " + ended + " 0.0000",
                                 "rotate " + ended + " 0.0000"}));
}

TEST(ReceiverVideoView, ThisComputersPointerHidesOverThePictureOutsideWindowMode) {
    ViewFixture f;
    EXPECT_EQ(f.view.cursor().shape(), Qt::BlankCursor) << "the sender's pointer stands in for it";
    f.view.setWindowMode(true);
    EXPECT_EQ(f.view.cursor().shape(), Qt::ArrowCursor);
    f.view.setWindowMode(false);
    EXPECT_EQ(f.view.cursor().shape(), Qt::BlankCursor);
}

}  // namespace
}  // namespace velkora::testing
