/*
 * Holds the latest picture, stream size and pointer state, and paints from them alone. The setters
 * store their part and ask for a repaint, which Qt may merge with others. `contentRect` fits the
 * stream into the view and `cursorRect` builds on it, so pointer and picture scale together.
 */
#include "views/ReceiverVideoView.h"

#include <QPainter>

namespace velkora {

ReceiverVideoView::ReceiverVideoView(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so `paintEvent` must cover the whole view; its black
    // fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void ReceiverVideoView::setPicture(QImage picture) {
    picture_ = std::move(picture);
    // A size already set wins: a picture of other proportions is stretched into that rectangle.
    if (videoSize_.isEmpty()) videoSize_ = picture_.size();
    update();
}

// The stream size stays, so the content rectangle and the pointer keep their place.
void ReceiverVideoView::clearPicture() {
    picture_ = QImage();
    update();
}

void ReceiverVideoView::setVideoSize(QSize size) {
    if (size == videoSize_) return;
    videoSize_ = size;
    update();
}

void ReceiverVideoView::updateCursorEcho(double x, double y, bool visible) {
    cursorNorm_ = QPointF(x, y);
    cursorVisible_ = visible;
    update();
}

void ReceiverVideoView::setCursorImage(QImage image, QPointF hotSpot, QSizeF normalizedSize) {
    cursorImage_ = std::move(image);
    cursorHotSpot_ = hotSpot;
    cursorNormSize_ = normalizedSize;
    update();
}

QRectF ReceiverVideoView::contentRect() const {
    if (videoSize_.isEmpty() || width() <= 0 || height() <= 0) return {};
    // A 1920x1080 stream in a 1000x1000 view becomes 1000x562.5, with its top at 218.75.
    QSizeF fitted = QSizeF(videoSize_).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(), fitted.height());
}

QRectF ReceiverVideoView::cursorRect() const {
    const QRectF content = contentRect();
    // Hidden unless the sender says it is visible and a picture of it has arrived.
    if (!cursorVisible_ || cursorImage_.isNull() || content.isEmpty()) return {};
    const QSizeF size(content.width() * cursorNormSize_.width(), content.height() * cursorNormSize_.height());
    const QPointF hotSpot(content.left() + content.width() * cursorNorm_.x(), content.top() + content.height() * cursorNorm_.y());
    // With content 1000 wide from 0, a relative width of 0.02 gives 20; position 0.5 and hot spot
    // 0.25 put the left edge at 500 - 5 = 495.
    return QRectF(hotSpot - QPointF(size.width() * cursorHotSpot_.x(), size.height() * cursorHotSpot_.y()), size);
}

void ReceiverVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF content = contentRect();
    if (!picture_.isNull() && !content.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(content, picture_);
    }
    const QRectF cursor = cursorRect();
    if (!cursor.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(cursor, cursorImage_);
    }
}

}  // namespace velkora
