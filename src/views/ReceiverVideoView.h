#pragma once
// The receiver window's content: the stream's picture fitted into the view and centred on black, and the
// sender's pointer drawn above it with its own picture, hot spot and size relative to the stream.
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace velkora {

class ReceiverInputController;

class ReceiverVideoView final : public QWidget {
public:
    explicit ReceiverVideoView(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    void clearPicture();
    // The stream's picture size, which fixes the content rectangle even before a picture arrives.
    void setVideoSize(QSize size);
    // The pointer's hot spot in fractions of the content (origin top left) and whether it is shown.
    void updateCursorEcho(double x, double y, bool visible);
    // `hotSpot` in fractions of the image (origin top left); `normalizedSize` relative to the content.
    void setCursorImage(QImage image, QPointF hotSpot, QSizeF normalizedSize);

    // The video content rectangle: the video size fitted into the view and centred; empty while the
    // size or the view is empty.
    QRectF contentRect() const;
    // Where the pointer picture is drawn; empty while it is hidden.
    QRectF cursorRect() const;

    // Where this view's pointer, wheel and key events go; none: they stay here.
    void setInputController(ReceiverInputController* input) { input_ = input; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage picture_;
    QSize videoSize_;
    QImage cursorImage_;
    QPointF cursorHotSpot_;
    QSizeF cursorNormSize_;
    QPointF cursorNorm_{0.5, 0.5};
    bool cursorVisible_ = false;
    ReceiverInputController* input_ = nullptr;
};

}  // namespace velkora
