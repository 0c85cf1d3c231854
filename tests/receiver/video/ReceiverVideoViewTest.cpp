// The video view's drawing of the sender's pointer when it is not simply on the picture: the locator arrow
// toward a pointer elsewhere and its shadow, the ring where control comes back, the pointer held still
// while this computer's own pointer moves, and Window mode; and of the picture itself, converted at the size shown
// into the window on the X server (after resizes and a change of resolution, and without covering the
// layers over it when only part of it is painted) and into a grab.
#include <gtest/gtest.h>

#include "input/ReceiverInputController.h"
#include "receiver/media/PictureRgbConverter.h"
#include "support/FlatPicture.h"
#include "support/ManualScheduler.h"
#include "views/receiver/ReceiverVideoView.h"
// Qt's keyword macros last.
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QBackingStore>
#include <QPainter>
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

TEST(ReceiverVideoView, TheLocatorCastsASoftBlackShadowOnAWhitePicture) {
    ViewFixture f;
    f.view.setPicture(flatPicture(1600, 900, {{255, 255, 255}}));
    f.view.setCursorOffDisplay(CursorLocatorTarget{{1.5, 0.5}, std::nullopt, std::nullopt});
    const auto placed = f.view.locatorPlacement();
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->angle, 0) << "pointing right: the arrow's own coordinates are the view's, scaled";
    const QImage shown = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Out from the middle of the arrow's lower edge, from (12, 0) to (-9.6, 9.6), along its outward normal.
    const QPointF middle(1.2, 4.8), normal = QPointF(9.6, 21.6) / std::hypot(9.6, 21.6);
    auto pixelOut = [&](double distance) {
        const QPointF at = QPointF(placed->x, placed->y) + (middle + normal * distance) * placed->scale;
        return shown.pixel(int(std::floor(at.x())), int(std::floor(at.y())));
    };
    // How much darker than the picture a pixel is, the same in each channel for a black shadow.
    const QRgb clear = shown.pixel(200, 100);
    auto darkening = [&](QRgb pixel) {
        const int red = qRed(clear) - qRed(pixel), green = qGreen(clear) - qGreen(pixel), blue = qBlue(clear) - qBlue(pixel);
        EXPECT_LE(std::max({red, green, blue}) - std::min({red, green, blue}), 1) << "black, at an opacity";
        return red;
    };
    // From 2.5 out (past the outline, 0.75 wide on this side, and its smoothing) the shadow fades.
    const int near = darkening(pixelOut(2.5)), farther = darkening(pixelOut(3.5));
    EXPECT_GE(near, 3) << "no shadow beside the arrow";
    EXPECT_GT(near, farther);
    EXPECT_GE(farther, 0);
    EXPECT_LE(near, 40) << "a soft shadow, not a black outline";
    EXPECT_EQ(darkening(pixelOut(16)), 0) << "far from the arrow the picture shows as it is";
    // The arrow itself is white, the shadow under it.
    EXPECT_EQ(shown.pixel(int(placed->x), int(placed->y)), qRgb(255, 255, 255));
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
    for (const auto& c : cases) {
        view->resize(c.view);
        EXPECT_EQ(view->pictureSize(), c.picture);
    }
}

// A decoded picture of one-pixel luma checks over columns of colour: any scaling, filtering or shift by a
// pixel shows. `phase` 1: the checks the other way round.
DecodedPictureRef checkedPicture(int width, int height, int phase = 0) {
    auto picture = flatPicture(width, height, {{200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {230, 220, 60}}, PictureLayout::planar);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->ownPlane(0)[size_t(y) * size_t(picture->strides[0]) + size_t(x)] = (x + y + phase) % 2 ? 200 : 40;
    return picture;
}

// What the view should show in its own coordinates: black, with `picture` converted at `size` from row
// `top` and column `left`.
QImage expectedView(QSize view, const DecodedPicture& picture, QSize size, QPoint at) {
    QImage converted(size, QImage::Format_RGB32);
    PictureRgbConverter converter;
    EXPECT_TRUE(converter.convert(picture, converted.bits(), int(converted.bytesPerLine()), size.width(), size.height()));
    QImage expected(view, QImage::Format_RGB32);
    expected.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) expected.setPixel(at.x() + x, at.y() + y, converted.pixel(x, y));
    return expected;
}

// The first pixel where two images differ, as text; empty when they are the same.
std::string firstDifference(const QImage& seen, const QImage& expected) {
    if (seen.size() != expected.size()) return "sizes differ";
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if ((seen.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
                return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(seen.pixel(x, y) & 0xFFFFFF) +
                       " for " + std::to_string(expected.pixel(x, y) & 0xFFFFFF);
    return {};
}

TEST(ReceiverVideoView, AGrabShowsThePictureConvertedAtTheShownSizeWithBlackAround) {
    ViewFixture f;
    const auto picture = checkedPicture(1600, 900);
    f.view.setPicture(picture);
    // The content starts 37.5 down: the picture at row 38.
    const QImage expected = expectedView(QSize(400, 300), *picture, QSize(400, 225), QPoint(0, 38));
    EXPECT_EQ(firstDifference(f.view.grab().toImage().convertToFormat(QImage::Format_RGB32), expected), "");
    f.view.clearPicture();
    QImage black(400, 300, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(firstDifference(f.view.grab().toImage().convertToFormat(QImage::Format_RGB32), black), "");
}

// A pane zoomed from this computer before the sender drew it: only that pane's part of the picture is
// drawn moved, within the pane, black where it leaves the pane bare; and only in Window mode.
TEST(ReceiverVideoView, APanePreviewMovesThePicturesPaneAloneAndKeepsItInThePane) {
    ViewFixture f;
    // Four columns, 100 points wide each in the view; the left pane holds the first two.
    f.view.setPicture(flatPicture(1600, 900, {{200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {230, 220, 60}}));
    f.view.setWindowMode(true);
    const QImage plain = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF leftPane(0, 0, 0.5, 1);
    // Grown twice about the pane's top left corner: the first column fills the pane.
    f.view.setPanePreview(ReceiverVideoView::PanePreview{leftPane, QTransform::fromScale(2, 2)});
    QImage shown = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(150, 150), plain.pixel(50, 150)) << "the first column, moved";
    EXPECT_NE(shown.pixel(150, 150), plain.pixel(150, 150));
    for (const QPoint at : {QPoint(250, 150), QPoint(350, 60), QPoint(150, 20), QPoint(150, 280)})
        EXPECT_EQ(shown.pixel(at), plain.pixel(at)) << "outside the pane's picture at " << at.x() << "," << at.y();
    // A float over the pane, from 120 to 160 across and 105.5 to 150.5 down, shows as it comes.
    f.view.setPanePreview(ReceiverVideoView::PanePreview{leftPane, QTransform::fromScale(2, 2), {QRectF(0.3, 0.3, 0.1, 0.2)}});
    shown = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(140, 128), plain.pixel(140, 128)) << "under the float";
    EXPECT_EQ(shown.pixel(175, 128), plain.pixel(87, 128)) << "beside it";
    // Shrunk to half about the same corner: the rest of the pane is black, not the picture beside it.
    f.view.setPanePreview(ReceiverVideoView::PanePreview{leftPane, QTransform::fromScale(0.5, 0.5)});
    shown = f.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(30, 60), plain.pixel(60, 60)) << "the first column, halved";
    EXPECT_EQ(shown.pixel(150, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(250, 150), plain.pixel(250, 150));
    // Outside Window mode, and once the preview goes, the picture is as it comes.
    f.view.setWindowMode(false);
    EXPECT_EQ(firstDifference(f.view.grab().toImage().convertToFormat(QImage::Format_RGB32), plain), "");
    f.view.setWindowMode(true);
    f.view.setPanePreview(std::nullopt);
    EXPECT_EQ(firstDifference(f.view.grab().toImage().convertToFormat(QImage::Format_RGB32), plain), "");
}

// A layer over the picture that Qt cannot take for opaque: the view paints again beneath it.
class SquareLayer final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 255)); }
};

// The view in a window on the X server, read back from the server's copy of the window.
struct ShownView {
    QWidget window;
    ReceiverVideoView* view = new ReceiverVideoView(&window);
    SquareLayer* left = new SquareLayer(view);
    SquareLayer* right = new SquareLayer(view);
    static constexpr QPoint kViewAt{30, 20};
    ShownView() {
        window.resize(460, 340);
        view->setGeometry(QRect(kViewAt, QSize(400, 300)));
        left->setGeometry(10, 100, 40, 40);
        right->setGeometry(300, 100, 40, 40);
        window.show();
    }
    QImage viewOnScreen() const {
        auto* connection = displayEnvironment.connection();
        const QRect at(view->mapTo(&window, QPoint()), view->size());
        auto* reply = xcb_get_image_reply(connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, uint32_t(window.winId()),
                                                                   int16_t(at.x()), int16_t(at.y()), uint16_t(at.width()),
                                                                   uint16_t(at.height()), ~0u),
                                          nullptr);
        if (!reply) return {};
        QImage image;
        if (xcb_get_image_data_length(reply) >= at.width() * at.height() * 4)
            image = QImage(xcb_get_image_data(reply), at.width(), at.height(), at.width() * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }
    // `expected` with the two layers over it, where they lie on the view.
    QImage withLayers(QImage expected) const {
        for (const SquareLayer* layer : {left, right})
            for (int y = layer->y(); y < layer->y() + layer->height(); ++y)
                for (int x = layer->x(); x < layer->x() + layer->width(); ++x)
                    if (expected.rect().contains(x, y)) expected.setPixel(x, y, qRgb(255, 0, 255));
        return expected;
    }
    // Waits until the server shows `expected`; answers the first difference left.
    std::string waitToShow(const QImage& expected) const {
        std::string difference;
        spinUntil([&] { return (difference = firstDifference(viewOnScreen(), expected)).empty(); }, [] {}, 5);
        return difference;
    }
};

TEST(ReceiverVideoView, OnScreenThePictureIsConvertedAtTheSizeShownAgainAfterEachResizeAndResolution) {
    ShownView s;
    const auto picture = checkedPicture(1600, 900);
    s.view->setVideoSize(QSize(1600, 900));
    s.view->setPicture(picture);
    EXPECT_EQ(s.waitToShow(s.withLayers(expectedView(QSize(400, 300), *picture, QSize(400, 225), QPoint(0, 38)))), "");

    // Narrower: 200 x 112.5 centred 93.75 down, on whole pixels at row 94; the same picture, converted again.
    s.view->resize(200, 300);
    EXPECT_EQ(s.waitToShow(s.withLayers(expectedView(QSize(200, 300), *picture, QSize(200, 113), QPoint(0, 94)))), "");

    // The stream changes resolution: a 4:3 picture, whole, at the size its shape gives.
    s.view->resize(400, 300);
    const auto square = checkedPicture(640, 480);
    s.view->setVideoSize(QSize(640, 480));
    s.view->setPicture(square);
    EXPECT_EQ(s.waitToShow(s.withLayers(expectedView(QSize(400, 300), *square, QSize(400, 300), QPoint(0, 0)))), "");
}

TEST(ReceiverVideoView, APaintOfPartOfThePictureLeavesTheLayersOutsideItAsTheyWere) {
    ShownView s;
    const auto picture = checkedPicture(1600, 900);
    s.view->setVideoSize(QSize(1600, 900));
    s.view->setPicture(picture);
    const QImage expected = s.withLayers(expectedView(QSize(400, 300), *picture, QSize(400, 225), QPoint(0, 38)));
    ASSERT_EQ(s.waitToShow(expected), "");
    // Only the right layer asks to be painted: the view paints again beneath it alone, and the left layer,
    // not painted again, must not be covered by the picture in the window's backing store, which the
    // server is given again whole (as when the window is uncovered).
    s.right->repaint();
    s.window.backingStore()->flush(QRegion(s.window.rect()));
    EXPECT_EQ(s.waitToShow(expected), "");
}

// Layers that keep their own pixels (as Window view's chrome does) leave every paint of the view a paint of
// part of it: each new picture still shows all around them, and they stay as they were.
TEST(ReceiverVideoView, NewPicturesShowAroundLayersThatKeepTheirOwnPixels) {
    ShownView s;
    for (SquareLayer* layer : {s.left, s.right}) layer->setAttribute(Qt::WA_OpaquePaintEvent);
    s.view->setVideoSize(QSize(1600, 900));
    for (const auto& picture : {checkedPicture(1600, 900), checkedPicture(1600, 900, 1)}) {
        s.view->setPicture(picture);
        EXPECT_EQ(s.waitToShow(s.withLayers(expectedView(QSize(400, 300), *picture, QSize(400, 225), QPoint(0, 38)))), "");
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

// A pinch this computer takes for a pane zooms it step by step, and its end ends the zoom: nothing of it
// reaches the sender, though this computer controls it.
TEST(ReceiverVideoView, APinchOverAPaneZoomsItHereAndItsEndEndsTheZoom) {
    ViewFixture f;
    auto session = std::make_shared<RecordedInputSession>();
    ManualScheduler timers;
    ReceiverInputController input(session, &timers);
    std::vector<double> factors;
    int ended = 0;
    input.onZoom = [&](double, double, double factor) {
        factors.push_back(factor);
        return true;
    };
    input.onZoomEnded = [&] { ++ended; };
    f.view.setInputController(&input);
    input.connectionChanged(true, 21);
    input.attach(true);
    input.applyGrant(SessionInputWireState::allowed);
    auto post = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100), QPointF(100, 100),
                                  QPointF(100, 100), value, QPointF());
        QCoreApplication::sendEvent(&f.view, &event);
    };
    post(Qt::BeginNativeGesture, 0);
    post(Qt::ZoomNativeGesture, 0.1);
    post(Qt::ZoomNativeGesture, -0.05);
    EXPECT_EQ(ended, 0);
    post(Qt::EndNativeGesture, 0);
    EXPECT_EQ(factors, (std::vector<double>{1.1, 0.95}));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(session->gestures.empty());
    // A sequence that zoomed nothing here ends nothing.
    post(Qt::BeginNativeGesture, 0);
    post(Qt::EndNativeGesture, 0);
    EXPECT_EQ(ended, 1);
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
