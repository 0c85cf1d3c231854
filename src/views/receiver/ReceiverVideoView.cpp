#include "views/receiver/ReceiverVideoView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRegion>
#include <QResizeEvent>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "foundation/StageTrace.h"
#include "input/ReceiverInputController.h"
#include "views/receiver/SoftShadow.h"

namespace velkora {

namespace {

// X keycodes are Linux input event codes moved up by 8.
constexpr uint32_t kXKeycodeOffset = 8;
constexpr uint32_t kXLockMask = 0x2;
constexpr double kZoomPerNotch = 1.1;  // a wheel notch zooms a pane by a tenth

std::set<ControlModifier> controlModifiers(Qt::KeyboardModifiers flags) {
    std::set<ControlModifier> modifiers;
    if (flags & Qt::MetaModifier) modifiers.insert(ControlModifier::command);
    if (flags & Qt::AltModifier) modifiers.insert(ControlModifier::option);
    if (flags & Qt::ControlModifier) modifiers.insert(ControlModifier::control);
    if (flags & Qt::ShiftModifier) modifiers.insert(ControlModifier::shift);
    return modifiers;
}

// The modifier a modifier key is, if it is one.
std::optional<ControlModifier> modifierOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift: return ControlModifier::shift;
        case Qt::Key_Control: return ControlModifier::control;
        case Qt::Key_Alt: return ControlModifier::option;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return ControlModifier::command;
        default: return std::nullopt;
    }
}

}  // namespace

ReceiverVideoView::ReceiverVideoView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);
}

void ReceiverVideoView::setPicture(DecodedPictureRef picture) {
    if (!picture) return clearPicture();
    picture_ = std::move(picture);
    ++pictureSerial_;
    if (videoSize_.isEmpty()) videoSize_ = QSize(picture_->width, picture_->height);
    update();
}

void ReceiverVideoView::clearPicture() {
    picture_.reset();
    converted_ = QImage();
    update();
}

void ReceiverVideoView::setVideoSize(QSize size) {
    if (size == videoSize_) return;
    videoSize_ = size;
    update();
}

void ReceiverVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onResized) onResized(QSizeF(size()));
}

QSize ReceiverVideoView::pictureSize() const {
    const QRectF content = contentRect();
    if (content.isEmpty()) return {};
    const double ratio = devicePixelRatioF();
    return QSize(int(std::lround(content.width() * ratio)), int(std::lround(content.height() * ratio)));
}

QRectF ReceiverVideoView::pictureRect() const {
    const QRectF content = contentRect();
    const double ratio = devicePixelRatioF();
    const QPointF corner(std::round(content.left() * ratio) / ratio, std::round(content.top() * ratio) / ratio);
    return QRectF(corner, QSizeF(pictureSize()) / ratio);
}

void ReceiverVideoView::updateCursorEcho(double x, double y, bool visible) {
    const bool taken = !controlling_ || std::chrono::steady_clock::now() >= localUntil_;
    if (taken) cursorNorm_ = QPointF(x, y);
    else if (visible == cursorVisible_) return;
    cursorVisible_ = visible;
    update();
}

void ReceiverVideoView::setCursorOffDisplay(const std::optional<CursorLocatorTarget>& target) {
    if (target == offDisplay_) return;
    offDisplay_ = target;
    update();
}

void ReceiverVideoView::setControlling(bool controlling) {
    if (controlling == controlling_) return;
    controlling_ = controlling;
    update();
}

void ReceiverVideoView::setWindowMode(bool windowMode) {
    if (windowMode == windowMode_) return;
    windowMode_ = windowMode;
    setCursor(windowMode ? Qt::ArrowCursor : Qt::BlankCursor);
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
    QSizeF fitted = QSizeF(videoSize_).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(), fitted.height());
}

QRectF ReceiverVideoView::cursorRect() const {
    const QRectF content = contentRect();
    // Hidden unless the sender says it is visible and a picture of it has arrived, and in Window mode.
    if (windowMode_ || !cursorVisible_ || cursorImage_.isNull() || content.isEmpty()) return {};
    const QSizeF size(content.width() * cursorNormSize_.width(), content.height() * cursorNormSize_.height());
    const QPointF hotSpot(content.left() + content.width() * cursorNorm_.x(), content.top() + content.height() * cursorNorm_.y());
    return QRectF(hotSpot - QPointF(size.width() * cursorHotSpot_.x(), size.height() * cursorHotSpot_.y()), size);
}

namespace {

// The locator keeps this far inside the area it is shown on; its arrow is 24 x 24 at scale 1.
constexpr double kLocatorInset = 4;
constexpr double kLocatorArrowSide = 24;
constexpr double kLocatorShadowRadius = 2, kLocatorShadowOpacity = 0.35;
constexpr double kResumeMarkerSide = 18;

QPointF mapped(const QRectF& content, double x, double y) {
    return {content.left() + content.width() * x, content.top() + content.height() * y};
}

}  // namespace

std::optional<CursorLocatorPlacement> ReceiverVideoView::locatorPlacement() const {
    const QRectF content = contentRect();
    if (!offDisplay_ || content.isEmpty()) return std::nullopt;
    QRectF area = content;
    if (const auto& pane = offDisplay_->pane)
        area = content.intersected(
            QRectF(mapped(content, pane->x, pane->y), QSizeF(content.width() * pane->width, content.height() * pane->height)));
    area = area.adjusted(kLocatorInset, kLocatorInset, -kLocatorInset, -kLocatorInset);
    if (!area.isValid() || area.isEmpty()) return std::nullopt;
    const QPointF target = mapped(content, offDisplay_->point.x, offDisplay_->point.y);
    return cursorLocatorPlacement(target.x(), target.y(), {area.x(), area.y(), area.width(), area.height()},
                                  kLocatorArrowSide, kLocatorArrowSide, 0.85, 1.25);
}

std::optional<QPointF> ReceiverVideoView::resumeMarkerCentre() const {
    const QRectF content = contentRect();
    if (!controlling_ || !offDisplay_ || !offDisplay_->resume || content.isEmpty()) return std::nullopt;
    return mapped(content, offDisplay_->resume->x, offDisplay_->resume->y);
}

namespace {

// Where a picture of `size` device pixels goes in the image `painter` paints on, when it can be written
// there directly: the painter's device is an image of 32-bit pixels (the window's backing store, or the
// pixels of a grab), the view lies on it unscaled but for a whole number of device pixels a point, and the
// picture's rectangle maps onto exactly that many whole pixels inside it.
struct DevicePlace {
    QImage* image = nullptr;
    QRect at;            // the picture's pixels in the image
    QTransform toDevice;  // from the view's points
};
std::optional<DevicePlace> devicePlace(QPainter& painter, const QRectF& target, QSize size) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    // Shared pixels would be copied by the first write, away from what is shown.
    if (!image->isDetached()) return std::nullopt;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != std::round(toDevice.m11()) ||
        toDevice.m22() != std::round(toDevice.m22()) || toDevice.m11() < 1 || toDevice.m22() < 1)
        return std::nullopt;
    const QRectF placed = toDevice.mapRect(target);
    const QRect at(QPoint(int(std::lround(placed.x())), int(std::lround(placed.y()))), size);
    if (std::abs(placed.width() - size.width()) > 0.5 || std::abs(placed.height() - size.height()) > 0.5 ||
        std::abs(placed.x() - at.x()) > 0.01 || std::abs(placed.y() - at.y()) > 0.01 || !image->rect().contains(at))
        return std::nullopt;
    return DevicePlace{image, at, toDevice};
}

// The pixel of `place` at `point` of the image.
uint8_t* pixelOf(const DevicePlace& place, QPoint point) {
    return place.image->bits() + size_t(point.y()) * size_t(place.image->bytesPerLine()) + size_t(point.x()) * 4;
}

}  // namespace

bool ReceiverVideoView::convertPicture() {
    const QSize size = pictureSize();
    if (convertedSerial_ == pictureSerial_ && converted_.size() == size) return true;
    converted_ = QImage(size, QImage::Format_RGB32);
    if (converted_.isNull() ||
        !converter_.convert(*picture_, converted_.bits(), int(converted_.bytesPerLine()), size.width(), size.height())) {
        converted_ = QImage();
        return false;
    }
    convertedSerial_ = pictureSerial_;
    return true;
}

void ReceiverVideoView::paintPicture(QPainter& painter, const QRectF& target, const QRegion& region) {
    const QSize size = pictureSize();
    // A pane preview draws from the converted picture, which is then converted once for both.
    const bool previewing = windowMode_ && panePreview_;
    const auto place = previewing ? std::nullopt : devicePlace(painter, target, size);
    // A paint that covers the whole picture has it converted straight into the image shown (outside the
    // paint's region the pixels may be those of other widgets that are not painted again).
    if (place && QRegion(target.toAlignedRect()).subtracted(region).isEmpty()) {
        if (converter_.convert(*picture_, pixelOf(*place, place->at.topLeft()), int(place->image->bytesPerLine()), size.width(),
                               size.height()))
            return;
        return painter.fillRect(target, Qt::black);  // a picture that does not convert shows nothing
    }
    if (!convertPicture()) return painter.fillRect(target, Qt::black);
    if (place) {
        // Part of the picture (the panes' chrome that keeps its own pixels lies over the rest): its rows
        // copied into place here, on this thread, as the raster engine would spread them over a pool.
        const size_t rowBytes = size_t(converted_.bytesPerLine());
        for (const QRect& rect : region) {
            const QRect into = place->toDevice.mapRect(QRectF(rect)).toAlignedRect().intersected(place->at);
            if (into.isEmpty()) continue;
            const QPoint from = into.topLeft() - place->at.topLeft();
            for (int row = 0; row < into.height(); ++row)
                std::memcpy(pixelOf(*place, {into.x(), into.y() + row}),
                            converted_.constBits() + size_t(from.y() + row) * rowBytes + size_t(from.x()) * 4, size_t(into.width()) * 4);
        }
        return;
    }
    painter.drawImage(target, converted_);
    if (previewing) paintPanePreview(painter, target);
}

void ReceiverVideoView::paintPanePreview(QPainter& painter, const QRectF& target) {
    const QRectF& unitPane = panePreview_->pane;
    // From the picture's unit coordinates to the view's, and back.
    const QTransform toView = QTransform::fromScale(target.width(), target.height()) * QTransform::fromTranslate(target.left(), target.top());
    const QRectF pane = toView.mapRect(unitPane).intersected(target);
    if (pane.isEmpty()) return;
    const QRectF source(unitPane.left() * converted_.width(), unitPane.top() * converted_.height(),
                        unitPane.width() * converted_.width(), unitPane.height() * converted_.height());
    QPainterPath clip;
    clip.addRect(pane);
    for (const QRectF& covered : panePreview_->covered) {
        QPainterPath cover;
        cover.addRect(toView.mapRect(covered));
        clip = clip.subtracted(cover);
    }
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(pane, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setWorldTransform(toView.inverted() * panePreview_->transform * toView, true);
    painter.drawImage(toView.mapRect(unitPane), converted_, source);
    painter.restore();
}

void ReceiverVideoView::setPanePreview(const std::optional<PanePreview>& preview) {
    if (preview == panePreview_) return;
    panePreview_ = preview;
    update();
}

void ReceiverVideoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF target = pictureRect();
    if (!picture_ || target.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        // Black only around the picture, which covers the rest (its edges lie on whole device pixels).
        const double w = width(), h = height();
        const QRectF bars[] = {{0, 0, w, target.top()},
                               {0, target.bottom(), w, h - target.bottom()},
                               {0, target.top(), target.left(), target.height()},
                               {target.right(), target.top(), w - target.right(), target.height()}};
        for (const QRectF& bar : bars)
            if (!bar.isEmpty()) painter.fillRect(bar, Qt::black);
        paintPicture(painter, target, event->region());
        if (std::exchange(paintedSerial_, pictureSerial_) != pictureSerial_) stagetrace::mark("painted", pictureSerial_);
    }
    const QRectF cursor = cursorRect();
    if (!cursor.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(cursor, cursorImage_);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (auto marker = resumeMarkerCentre()) {
        // A ring of diameter 14, black under white, at 0.6 opacity.
        painter.save();
        painter.setOpacity(0.6);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring(*marker - QPointF(kResumeMarkerSide / 2 - 2, kResumeMarkerSide / 2 - 2),
                          QSizeF(kResumeMarkerSide - 4, kResumeMarkerSide - 4));
        painter.setPen(QPen(QColor(0, 0, 0, 217), 4));
        painter.drawEllipse(ring);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(ring);
        painter.restore();
    }
    if (auto locator = locatorPlacement()) {
        // An arrow head along +x with a notched tail, turned toward the pointer, white with a dark outline
        // over a soft black shadow (opacity 0.35, radius 2, no offset) so that it shows on any picture.
        QTransform placed;
        placed.translate(locator->x, locator->y);
        placed.rotate(locator->angle * 180 / M_PI);
        placed.scale(locator->scale, locator->scale);
        QPainterPath arrow;
        arrow.addPolygon(QPolygonF({{12, 0}, {-9.6, -9.6}, {-4.2, 0}, {-9.6, 9.6}}));
        arrow.closeSubpath();
        QPen outline(QColor(0, 0, 0, 217), 1.5);
        outline.setJoinStyle(Qt::RoundJoin);
        QPainterPathStroker stroker(outline);
        paintSoftShadow(painter, placed.map(arrow.united(stroker.createStroke(arrow))), kLocatorShadowRadius,
                        kLocatorShadowOpacity);
        painter.save();
        painter.setTransform(placed, true);
        painter.setBrush(Qt::white);
        painter.setPen(outline);
        painter.drawPath(arrow);
        painter.restore();
    }
    if (onPainted) onPainted();
}

// Pointer events in the view's own coordinates as the forwarder reads them: origin bottom left, y up.
static ViewPointerEvent pointerEvent(const QWidget& view, QPointF position, QSize video) {
    return ViewPointerEvent{position.x(), view.height() - position.y(), ViewSize{double(view.width()), double(view.height())},
                            ViewSize{double(video.width()), double(video.height())}};
}

static std::optional<PointerButton> pointerButton(Qt::MouseButton button) {
    if (button == Qt::LeftButton) return PointerButton::left;
    if (button == Qt::RightButton) return PointerButton::right;
    return std::nullopt;  // other buttons do nothing
}

void ReceiverVideoView::mouseMoveEvent(QMouseEvent* event) {
    if (input_) input_->pointerMoved(pointerEvent(*this, event->position(), videoSize_));
    echoLocalPointer(event->position());
    if (!windowMode_ || !onPointerOverPicture) return;
    const QRectF content = contentRect();
    const QPointF at = event->position();
    if (content.isEmpty() || !content.contains(at)) return onPointerOverPicture(std::nullopt);
    onPointerOverPicture(QPointF((at.x() - content.left()) / content.width(), (at.y() - content.top()) / content.height()));
}

void ReceiverVideoView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (windowMode_ && onPointerOverPicture) onPointerOverPicture(std::nullopt);
}

void ReceiverVideoView::echoLocalPointer(QPointF position) {
    // In Window mode the sender's pointer is not drawn and this computer's own arrow shows.
    const QRectF content = contentRect();
    if (!controlling_ || windowMode_ || content.isEmpty()) return;
    localUntil_ = std::chrono::steady_clock::now() + kLocalEchoHold;
    cursorNorm_ = QPointF(std::clamp((position.x() - content.left()) / content.width(), 0.0, 1.0),
                          std::clamp((position.y() - content.top()) / content.height(), 0.0, 1.0));
    update();
}

void ReceiverVideoView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    auto button = pointerButton(event->button());
    if (!input_ || !button) return;
    // A second press within the double-click time arrives as a double click; the count says so.
    const int clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    input_->mouseDown(*button, clicks, pointerEvent(*this, event->position(), videoSize_));
    echoLocalPointer(event->position());
}

void ReceiverVideoView::mouseReleaseEvent(QMouseEvent* event) {
    auto button = pointerButton(event->button());
    if (input_ && button) input_->mouseUp(*button, pointerEvent(*this, event->position(), videoSize_));
}

void ReceiverVideoView::wheelEvent(QWheelEvent* event) {
    if (!input_) return;
    // Control and the wheel zoom the pane under the pointer in Window view, a notch a tenth each way.
    if (event->modifiers() & Qt::ControlModifier) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0 && input_->zoom(std::pow(kZoomPerNotch, notches), pointerEvent(*this, event->position(), videoSize_)))
            return;
    }
    // A wheel notch is 120 eighths of a degree: one line. Pixel deltas are a touchpad's own.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    input_->scrollWheel(delta.x(), delta.y(), precise, pointerEvent(*this, event->position(), videoSize_));
}

void ReceiverVideoView::nativeGesture(const QNativeGestureEvent& event) {
    auto end = [this] {
        for (NativeAppGestureKind kind : runningGestures_)
            input_->gesture(kind, NativeAppGesturePhase::ended, 0);
        runningGestures_.clear();
        if (std::exchange(zoomingPane_, false)) input_->zoomEnded();
    };
    auto step = [this](NativeAppGestureKind kind, double delta) {
        // The first step of a kind begins it; the platform's begin does not say which kinds follow.
        if (runningGestures_.insert(kind).second) input_->gesture(kind, NativeAppGesturePhase::began, 0);
        input_->gesture(kind, NativeAppGesturePhase::changed, delta);
    };
    switch (event.gestureType()) {
        case Qt::BeginNativeGesture:
        case Qt::EndNativeGesture: return end();
        case Qt::ZoomNativeGesture:
            // A pinch over a pane of Window view zooms that pane here; elsewhere it is the sender's.
            if (runningGestures_.empty() && input_->zoom(1 + event.value(), pointerEvent(*this, event.position(), videoSize_))) {
                zoomingPane_ = true;
                return;
            }
            return step(NativeAppGestureKind::magnify, event.value());
        case Qt::RotateNativeGesture: return step(NativeAppGestureKind::rotate, event.value() * M_PI / 180);
        default: return;
    }
}

bool ReceiverVideoView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        if (input_) nativeGesture(*static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    if (input_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        auto modifiers = controlModifiers(key->modifiers());
        const bool capsLock = key->nativeModifiers() & kXLockMask;
        if (auto modifier = modifierOfKey(key->key())) {
            // The flags of a modifier key's own event may or may not hold it yet.
            if (down) modifiers.insert(*modifier);
            else modifiers.erase(*modifier);
            input_->handleKey(LocalKeyEventKind::modifiersChanged, 0, false, modifiers, capsLock);
            return QWidget::event(event);
        }
        // X repeats a held key as release and press pairs: only the presses count, as repeats.
        if (key->isAutoRepeat() && !down) return true;
        const uint32_t scan = key->nativeScanCode();
        const uint32_t code = scan >= kXKeycodeOffset ? scan - kXKeycodeOffset : 0;
        const bool consumed = input_->handleKey(down ? LocalKeyEventKind::down : LocalKeyEventKind::up, code,
                                                key->isAutoRepeat(), modifiers, capsLock);
        if (consumed) return true;
    }
    return QWidget::event(event);
}

}  // namespace velkora
