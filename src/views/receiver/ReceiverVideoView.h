#pragma once
// The receiver window's content: the stream's picture fitted into the view and centred on black, and the
// sender's pointer drawn above it with its own picture, hot spot and size relative to the stream. While the
// pointer is elsewhere an arrow on the picture's edge (or its pane's) points toward it, and a ring marks
// where control comes back while this computer controls the sender. The decoded picture is converted as it
// is painted, at the size it is shown at, straight into the window's backing store when the paint covers
// the whole picture there; otherwise into an image of the view's own, whose part the paint covers is
// copied into the backing store on this thread (a paint of part of the view, as when Window view's chrome
// keeps its own pixels over the picture), or drawn (a painter that scales, a pane preview). In Window view a
// pane zoomed here is drawn from that image at its new zoom until the sender's picture shows it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include "input/CursorLocatorPlacement.h"
#include "receiver/media/DecodedPicture.h"
#include "receiver/media/PictureRgbConverter.h"
#include "wire/WireEnumerations.h"
#include "receiver/window/ReceiverVideoOutput.h"

class QNativeGestureEvent;
class QPainter;
class QRegion;

namespace velkora {

class ReceiverInputController;

class ReceiverVideoView final : public QWidget {
public:
    explicit ReceiverVideoView(QWidget* parent = nullptr);

    // The decoded picture to show (none: clears it), kept and converted again whenever the view changes size.
    void setPicture(DecodedPictureRef picture);
    void clearPicture();
    // The picture shown (none: none).
    const DecodedPictureRef& picture() const { return picture_; }
    // The stream's picture size, which fixes the content rectangle even before a picture arrives.
    void setVideoSize(QSize size);
    // How long after a local pointer move the sender's reported position is not taken while controlling.
    static constexpr std::chrono::milliseconds kLocalEchoHold{250};

    // The pointer's hot spot in fractions of the content (origin top left) and whether it is shown. While
    // this computer controls the sender and its own pointer moved within `kLocalEchoHold`, the position
    // is not taken; a change of visibility still is.
    void updateCursorEcho(double x, double y, bool visible);
    void setCursorOffDisplay(const std::optional<CursorLocatorTarget>& target);
    // This computer's input controls the sender.
    void setControlling(bool controlling);
    // The sender shows its windows one by one: the pointer is not drawn, and this computer's own arrow
    // shows over the picture (outside Window mode the sender's pointer stands in for it).
    void setWindowMode(bool windowMode);
    // `hotSpot` in fractions of the image (origin top left); `normalizedSize` relative to the content.
    void setCursorImage(QImage image, QPointF hotSpot, QSizeF normalizedSize);

    // A pane of Window view drawn moved about its own place: the picture's part inside `pane`, mapped by
    // `transform`, and kept within the pane, black where the moved picture leaves it; the `covered` parts
    // of it as they come. All in the picture's unit coordinates (origin top left, y downward). Drawn only
    // in Window mode; none: the picture as it comes.
    struct PanePreview {
        QRectF pane;
        QTransform transform;
        std::vector<QRectF> covered;
        bool operator==(const PanePreview&) const = default;
    };
    void setPanePreview(const std::optional<PanePreview>& preview);
    const std::optional<PanePreview>& panePreview() const { return panePreview_; }

    // The video content rectangle: the video size fitted into the view and centred; empty while the
    // size or the view is empty.
    QRectF contentRect() const;
    // Where the pointer picture is drawn; empty while it is hidden.
    QRectF cursorRect() const;
    // The locator arrow's centre, direction (radians, y down) and scale; none while it hides.
    std::optional<CursorLocatorPlacement> locatorPlacement() const;
    // The centre of the ring where control comes back; none while it hides.
    std::optional<QPointF> resumeMarkerCentre() const;
    // The size in device pixels the picture is shown at: the content rectangle, its corners on whole
    // pixels; empty while the content is. Pictures are converted to this size.
    QSize pictureSize() const;
    // The view's own size in points, after each resize: the canvas of Window view.
    std::function<void(QSizeF)> onResized;
    // In Window view, the pointer over the picture in unit coordinates (y downward), or none once it left.
    std::function<void(std::optional<QPointF>)> onPointerOverPicture;
    // Told after each paint.
    std::function<void()> onPainted;

    // Where this view's pointer, wheel and key events go; none: they stay here.
    void setInputController(ReceiverInputController* input) { input_ = input; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // A trackpad's pinch and rotation as the platform reports them (a sequence between a begin and an end).
    void nativeGesture(const QNativeGestureEvent& event);
    // While controlling, the sender's pointer is drawn where this computer's pointer is at once.
    void echoLocalPointer(QPointF position);

private:
    // Where the picture goes, in the view's coordinates: `pictureSize` at the content's pixel corner.
    QRectF pictureRect() const;
    // Paints the picture at `target` (`pictureSize` there) in a paint of `region`.
    void paintPicture(QPainter& painter, const QRectF& target, const QRegion& region);
    // The picture converted at `pictureSize` into `converted_`; false when it does not convert.
    bool convertPicture();
    // Paints the pane preview over the picture painted at `target`.
    void paintPanePreview(QPainter& painter, const QRectF& target);

    DecodedPictureRef picture_;
    uint64_t pictureSerial_ = 0;  // counts the pictures set, so a converted one is known by its number
    PictureRgbConverter converter_;
    QImage converted_;  // the picture converted for a paint that could not write into the backing store
    uint64_t convertedSerial_ = 0;
    uint64_t paintedSerial_ = 0;  // the picture the last paint showed
    QSize videoSize_;
    QImage cursorImage_;
    QPointF cursorHotSpot_;
    QSizeF cursorNormSize_;
    QPointF cursorNorm_{0.5, 0.5};
    bool cursorVisible_ = false;
    std::optional<CursorLocatorTarget> offDisplay_;
    bool controlling_ = false;
    bool windowMode_ = false;
    std::chrono::steady_clock::time_point localUntil_{};
    ReceiverInputController* input_ = nullptr;
    std::set<NativeAppGestureKind> runningGestures_;  // of the platform's current gesture sequence
    bool zoomingPane_ = false;  // the current gesture sequence zooms a pane here
    std::optional<PanePreview> panePreview_;
};

}  // namespace velkora
