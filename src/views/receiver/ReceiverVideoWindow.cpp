#include "views/receiver/ReceiverVideoWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <utility>

#include "foundation/Log.h"
#include "input/ReceiverInputController.h"
#include "platform/desktop/WindowAspectHint.h"
#include "views/receiver/LockSenderButton.h"
#include "views/receiver/ReceiverPictureSurface.h"
#include "views/receiver/ReceiverVideoView.h"
#include "views/qt/ViewStyle.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

// F11 alone, pressed or released: the key that enters and leaves full screen.
bool isFullScreenKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    constexpr auto kModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return key->key() == Qt::Key_F11 && !(key->modifiers() & kModifiers);
}

}  // namespace

// The top-level window: tells the controller when it leaves or enters full screen (whoever asked: its own
// keys and control, the setting or the window manager) or the user closes it, and asks for full screen on
// or off when the user presses F11, or Escape that nothing else took while it is full screen.
class ReceiverVideoWindow::Frame final : public QWidget {
public:
    std::function<void(bool)> fullScreenChanged;
    std::function<void(bool)> fullScreenAsked;
    std::function<void()> closedByUser;
    std::function<void(bool)> activeChanged;
    // The window goes: it tells nothing more.
    void disconnectFromOwner() {
        fullScreenChanged = nullptr;
        fullScreenAsked = nullptr;
        closedByUser = nullptr;
        activeChanged = nullptr;
    }

    // Installed on the picture, whose keys go to the other computer while this one controls it: F11 is
    // taken before that, so it leaves full screen always and never reaches the other computer.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isFullScreenKey(event)) return QWidget::eventFilter(watched, event);
        takeFullScreenKey(*static_cast<QKeyEvent*>(event));
        return true;
    }

protected:
    // The keys the window's parts left: Escape reaches here only when the input controller did not send
    // it to the other computer.
    void keyPressEvent(QKeyEvent* event) override {
        if (isFullScreenKey(event)) return takeFullScreenKey(*event);
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
            if (fullScreenAsked) fullScreenAsked(false);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange && activeChanged) activeChanged(isActiveWindow());
        if (event->type() == QEvent::WindowStateChange) {
            const bool wasFullScreen = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen;
            if (wasFullScreen != isFullScreen() && fullScreenChanged) fullScreenChanged(isFullScreen());
        }
        QWidget::changeEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (closedByUser) closedByUser();
        QWidget::closeEvent(event);
    }

private:
    void takeFullScreenKey(const QKeyEvent& key) {
        if (key.type() == QEvent::KeyPress && !key.isAutoRepeat() && fullScreenAsked) fullScreenAsked(!isFullScreen());
    }
};

// The display layer's picture sink, delivering to this window on the main actor. Deliveries stop when the
// window goes: its destructor detaches the surface, which the layer may hold longer.
class ReceiverVideoWindow::Surface final : public ReceiverPictureSurface {
public:
    Surface(Scheduler& main, ReceiverVideoWindow& owner)
        : ReceiverPictureSurface(main, [&owner](DecodedPictureRef picture) { owner.pictureArrived(std::move(picture)); }) {}
};

ReceiverVideoWindow::ReceiverVideoWindow(Scheduler& main, UserDefaults& defaults)
    : main_(main), defaults_(defaults), lifecycle_(FullscreenPreference(defaults)) {
    sink_ = std::make_shared<Surface>(main, *this);
}

ReceiverVideoWindow::~ReceiverVideoWindow() {
    sink_->detach();
    lifetime_.reset();
    if (input_) input_->onChange = nullptr;
    if (window_) {
        window_->disconnectFromOwner();
        delete window_.data();
    }
}

QWidget* ReceiverVideoWindow::window() const { return window_.data(); }

std::shared_ptr<VideoPictureSink> ReceiverVideoWindow::pictureSink() { return sink_; }

QSize ReceiverVideoWindow::initialContentSize(QSize video, std::optional<QSize> available) {
    // A size not known yet, or with a side of 0, opens as 960 x 600 fitted like any other.
    const QSizeF area = available ? QSizeF(available->width() * 0.7, available->height() * 0.7) : QSizeF(1008, 630);
    QSizeF fitted = video.isEmpty() ? QSizeF(960, 600) : QSizeF(video);
    if (fitted.width() > area.width() || fitted.height() > area.height()) fitted = fitted.scaled(area, Qt::KeepAspectRatio);
    return QSize(int(std::lround(fitted.width())), int(std::lround(fitted.height())));
}

void ReceiverVideoWindow::setStreamActivity(bool streaming) {
    streaming_ = streaming;
    if (streaming) showVideoWindow();
    else {
        closedByUserWhileStreaming_ = false;
        scheduleVideoWindowClose();
    }
}

void ReceiverVideoWindow::setVideoSize(int width, int height) {
    videoSize_ = QSize(width, height);
    if (view_) view_->setVideoSize(videoSize_);
    if (perfOverlay_) perfOverlay_->setVideoSize(videoSize_);
    if (workspaceOverlay_) workspaceOverlay_->setVideoSize(videoSize_);
    applyAspectRatio();
}

void ReceiverVideoWindow::showVideoWindow() {
    if (!streaming_ && !window_) return;
    if (streaming_) lifecycle_.shownWhileStreaming();
    bool wantsFullScreen = false;
    if (!window_) {
        createWindow();
        wantsFullScreen = lifecycle_.windowCreated();
        if (std::exchange(closedByUserWhileStreaming_, false) && streaming_)
            log("receiverDebug: video window shown again \u2014 the session went on while it was closed");
        if (onVideoWindowVisibilityChanged) onVideoWindowVisibilityChanged(true);
    }
    if (wantsFullScreen) window_->showFullScreen();
    else window_->show();
    applyAspectRatio();
    window_->raise();
    window_->activateWindow();
}

void ReceiverVideoWindow::createWindow() {
    auto* frame = new Frame;
    frame->setWindowTitle(kTitle);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The input indicator: always one row tall, so the picture does not move when it changes.
    auto* indicator = new QWidget(frame);
    indicator->setFixedHeight(kIndicatorHeight);
    auto* row = new QHBoxLayout(indicator);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto* title = new QLabel(indicator);
    auto* button = new QPushButton(indicator);
    button->setFocusPolicy(Qt::NoFocus);
    // Full screen on and off at the row's leading end: full screen the window has no title bar, and this
    // row stays on screen above the picture.
    auto* fullScreen = new QPushButton(indicator);
    fullScreen->setFocusPolicy(Qt::NoFocus);
    fullScreen->setFlat(true);
    // The workspace accessory comes after the indicator, so it sits inward of it: the indicator's status
    // and its control button keep the trailing end of the row.
    auto* titlebar = new SenderWorkspaceTitlebar(workspace_, indicator);
    row->addWidget(fullScreen);
    row->addStretch(1);
    row->addWidget(titlebar);
    row->addWidget(new LockSenderButton(workspace_, indicator));
    row->addWidget(title);
    row->addWidget(button);
    layout->addWidget(indicator);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (input_) input_->toggleControl();
    });
    QObject::connect(fullScreen, &QPushButton::clicked, [this] {
        if (window_) setFullScreen(!window_->isFullScreen());
    });
    auto* view = new ReceiverVideoView(frame);
    view->installEventFilter(frame);
    view->setInputController(input_);
    view->onResized = [model = std::weak_ptr<WorkspaceModel>(workspace_)](QSizeF points) {
        if (auto workspace = model.lock()) workspace->updateScreenGeometry(points.width(), points.height(), std::nullopt);
    };
    view->onPointerOverPicture = [model = std::weak_ptr<WorkspaceModel>(workspace_)](std::optional<QPointF> at) {
        auto workspace = model.lock();
        if (!workspace) return;
        workspace->updateHoveredTile(at ? std::optional(WorkspacePoint{at->x(), at->y()}) : std::nullopt);
    };
    if (workspace_) {
        // A pane zoomed from here is drawn at its zoom at once, until the sender's picture shows it.
        auto showPreview = [view, model = std::weak_ptr<WorkspaceModel>(workspace_)] {
            auto workspace = model.lock();
            const auto preview = workspace ? workspace->zoomPreview() : std::nullopt;
            if (!preview) return view->setPanePreview(std::nullopt);
            auto rect = [](const WorkspaceRect& r) { return QRectF(r.x, r.y, r.width, r.height); };
            ReceiverVideoView::PanePreview shown{
                rect(preview->pane),
                QTransform(preview->scaleX, preview->shearB, preview->shearC, preview->scaleY, preview->offsetX, preview->offsetY),
                {}};
            for (const WorkspaceRect& covered : preview->covered) shown.covered.push_back(rect(covered));
            view->setPanePreview(shown);
        };
        const auto observer = workspace_->observe(showPreview);
        QObject::connect(view, &QObject::destroyed, [observer, model = std::weak_ptr<WorkspaceModel>(workspace_)] {
            if (auto workspace = model.lock()) workspace->unobserve(observer);
        });
        showPreview();
    }
    layout->addWidget(view, 1);
    view->setVideoSize(videoSize_);
    if (lastPicture_) view->setPicture(lastPicture_);
    view->updateCursorEcho(cursor_.x, cursor_.y, cursor_.visible);
    view->setCursorOffDisplay(cursorOffDisplay_);
    view->setWindowMode(windowMode_);
    if (cursorImage_)
        view->setCursorImage(*cursorImage_, QPointF(cursorSprite_.anchorX, cursorSprite_.anchorY),
                             QSizeF(cursorSprite_.normalizedWidth, cursorSprite_.normalizedHeight));
    // The layers over the picture, bottom to top.
    auto* perf = new ReceiverPerfOverlay(view, [this] { return defaults_.boolean("showAnalytics", false); });
    perf->setVideoSize(videoSize_);
    if (perfStats_) perf->setStats(*perfStats_);
    auto* hint = new ReceiverControlHintOverlay(view);
    auto* workspace = new SenderWorkspaceOverlay(view, workspace_, pinnedName_);
    workspace->setVideoSize(videoSize_);
    // The statistics panel and the control hint lie over the picture: the arrange bar keeps clear of them.
    workspace->setHostControls([perf, hint] {
        std::vector<QRectF> controls;
        if (perf->panel() && !perf->panel()->isHidden()) controls.push_back(QRectF(perf->panel()->geometry()));
        if (!hint->bubbleRect().isEmpty()) controls.push_back(QRectF(hint->bubbleRect()));
        return controls;
    });
    auto* cover = new ReceiverSenderLockedCover(view);
    cover->setLock(senderLock_);

    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<QSize> available;
    if (screen) available = screen->availableGeometry().size();
    const QSize content = initialContentSize(videoSize_, available);
    const QSize whole = content + QSize(0, kIndicatorHeight);
    frame->resize(whole);
    if (screen) {
        const QRect area = screen->availableGeometry();
        frame->move(area.x() + (area.width() - whole.width()) / 2, area.y() + (area.height() - whole.height()) / 2);
    }
    frame->fullScreenChanged = [this](bool fullscreen) { fullScreenShown(fullscreen); };
    frame->fullScreenAsked = [this](bool fullscreen) { setFullScreen(fullscreen); };
    frame->closedByUser = [this] { userClosedWindow(); };
    frame->activeChanged = [this](bool active) {
        if (input_) input_->windowKeyChanged(active);
    };
    window_ = frame;
    view_ = view;
    statusTitle_ = title;
    statusHint_ = hint;
    controlButton_ = button;
    perfOverlay_ = perf;
    workspaceOverlay_ = workspace;
    lockCover_ = cover;
    titlebar_ = titlebar;
    fullScreenButton_ = fullScreen;
    showFullScreenControl(false);
    view->setFocus();
    if (input_) input_->attach(frame->isActiveWindow());
    showInputStatus();
}

void ReceiverVideoWindow::setInputController(ReceiverInputController* input) {
    if (input_ == input) return;
    if (input_) {
        input_->onChange = nullptr;
        if (window_) input_->detach();
    }
    input_ = input;
    if (view_) view_->setInputController(input);
    if (input_) {
        input_->onChange = [this] { showInputStatus(); };
        if (window_) input_->attach(window_->isActiveWindow());
    }
    showInputStatus();
}

void ReceiverVideoWindow::showInputStatus() {
    if (!window_) return;
    const ReceiverControlStatus status = input_ ? input_->status() : ReceiverControlStatus::unavailable;
    if (view_) view_->setControlling(status == ReceiverControlStatus::controlling);
    const auto text = title(status);
    const auto action = buttonTitle(status);
    statusTitle_->setText(QString::fromStdString(text.value_or("")));
    statusHint_->setHint(QString::fromStdString(input_ && input_->hint() ? *input_->hint() : ""));
    if (workspaceOverlay_) workspaceOverlay_->hostControlsChanged();
    controlButton_->setVisible(text && action);
    controlButton_->setText(controlText(action.value_or("")));
    controlButton_->setToolTip(status == ReceiverControlStatus::viewOnly || status == ReceiverControlStatus::declined
                                   ? "Ask the other computer to let this computer's keyboard and mouse control it."
                                   : "Give control back. The stream stays on screen.");
    window_->setToolTip(status == ReceiverControlStatus::controlling
                            ? QString("Press ") + kPauseShortcutKeys + " to pause control."
                            : QString());
}

void ReceiverVideoWindow::setFullScreen(bool fullScreen) {
    if (!window_ || window_->isFullScreen() == fullScreen) return;
    // Only the full-screen flag changes: a window maximised before goes back to maximised.
    const Qt::WindowStates state = window_->windowState();
    window_->setWindowState(fullScreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void ReceiverVideoWindow::fullScreenShown(bool fullScreen) {
    lifecycle_.fullScreenChanged(fullScreen);
    showFullScreenControl(fullScreen);
    if (onFullScreenChanged) onFullScreenChanged(fullScreen);
}

void ReceiverVideoWindow::showFullScreenControl(bool fullScreen) {
    if (!fullScreenButton_) return;
    fullScreenButton_->setText(fullScreen ? kExitFullScreenTitle : kEnterFullScreenTitle);
    fullScreenButton_->setToolTip(fullScreen ? "Show the picture in a window again (F11 or Esc)."
                                             : "Show the picture on the whole screen (F11).");
}

void ReceiverVideoWindow::windowGone() {
    if (input_) input_->detach();
}

void ReceiverVideoWindow::applyAspectRatio() {
    if (!window_ || videoSize_.isEmpty() || !window_->isVisible()) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;
    platform::setWindowAspectRatio(x11->connection(), uint32_t(window_->winId()), videoSize_.width(), videoSize_.height(),
                                   kIndicatorHeight);
}

void ReceiverVideoWindow::userClosedWindow() {
    // The stream goes on without a window: say so, and where the window comes back from.
    if (streaming_) {
        closedByUserWhileStreaming_ = true;
        log("receiverDebug: video window closed by the user \u2014 the session continues; Show Video Window in the tray brings it back");
    }
    windowGone();
    lifecycle_.windowClosed();
    Frame* frame = window_.data();
    window_.clear();
    view_.clear();
    if (frame) {
        frame->disconnectFromOwner();
        frame->deleteLater();
    }
    if (onVideoWindowVisibilityChanged) onVideoWindowVisibilityChanged(false);
}

void ReceiverVideoWindow::closeVideoWindow() {
    // Tracking ends before the window goes, so leaving full screen on the way out is not stored.
    lifecycle_.windowClosed();
    Frame* frame = window_.data();
    if (frame) windowGone();
    window_.clear();
    view_.clear();
    if (!frame) return;
    frame->disconnectFromOwner();
    frame->close();
    frame->deleteLater();
    if (onVideoWindowVisibilityChanged) onVideoWindowVisibilityChanged(false);
}

void ReceiverVideoWindow::scheduleVideoWindowClose() {
    if (!window_) return;
    const int64_t token = lifecycle_.streamEnded();
    main_.schedule(ReceiverWindowLifecycle::kCloseDelay, [lifetime = std::weak_ptr<int>(lifetime_), this, token] {
        if (lifetime.expired()) return;
        if (lifecycle_.closeFired(token)) closeVideoWindow();
    });
}

void ReceiverVideoWindow::pictureArrived(DecodedPictureRef picture) {
    lastPicture_ = picture;
    if (view_) view_->setPicture(std::move(picture));
}

void ReceiverVideoWindow::setCursor(double x, double y, bool visible) {
    cursor_ = {x, y, visible};
    if (view_) view_->updateCursorEcho(x, y, visible);
}

void ReceiverVideoWindow::setCursorImage(const ReceiverCursorImage& sprite) {
    QImage image;
    // A picture that does not decode keeps the previous one.
    if (!image.loadFromData(sprite.png.data(), int(sprite.png.size()), "PNG")) return;
    cursorImage_ = std::make_shared<const QImage>(image);
    cursorSprite_ = sprite;
    cursorSprite_.png.clear();
    if (view_)
        view_->setCursorImage(image, QPointF(sprite.anchorX, sprite.anchorY),
                              QSizeF(sprite.normalizedWidth, sprite.normalizedHeight));
}

void ReceiverVideoWindow::setCursorOffDisplay(const std::optional<CursorLocatorTarget>& target) {
    cursorOffDisplay_ = target;
    if (view_) view_->setCursorOffDisplay(target);
}

void ReceiverVideoWindow::setSenderLock(std::optional<ScreenPrivacy> state) {
    senderLock_ = state;
    if (lockCover_) lockCover_->setLock(state);
}

void ReceiverVideoWindow::measurePresentation(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) {
    sink_->measureWith(std::move(diagnostics));
}

void ReceiverVideoWindow::setPerfStats(const PerfStats& stats) {
    perfStats_ = stats;
    if (perfOverlay_) perfOverlay_->setStats(stats);
    if (workspaceOverlay_) workspaceOverlay_->hostControlsChanged();
}

void ReceiverVideoWindow::setWindowMode(bool windowMode) {
    windowMode_ = windowMode;
    if (view_) view_->setWindowMode(windowMode);
}

}  // namespace velkora
