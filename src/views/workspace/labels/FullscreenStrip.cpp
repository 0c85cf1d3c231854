/*
 * Shows a short row of buttons while a pane is full screen in Window view, and takes it away after
 * a while without use. `refresh` follows the model and rebuilds the row when the pane changes;
 * `bringUp` raises the strip and restarts its timer, and is reached from a new pane, a button or a
 * press elsewhere in the window. Visibility is settled in `applyVisibility` alone, from `pane_`,
 * `up_`, `fading_` and `screenReader_`, so code that changes one of these has to call it
 * afterwards.
 */
#include "views/workspace/labels/FullscreenStrip.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolButton>

#include "views/qt/ScreenReaderStatus.h"
#include "workspace/client/faces/PaneLabelsSource.h"

namespace velkora {

namespace {

constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 36;

// What the fit button says now for the pane.
QString fitName(const PaneLabelsSource& model, const std::string& pane) {
    // The name tells what a press will do, so it is the opposite of the pane's present state. A
    // tile that is missing or has no source gets the wording for a window.
    if (!model.tileFillsPane(pane)) return QStringLiteral("Fill Pane");
    auto found = model.layout().tiles.find(pane);
    const bool overview = found != model.layout().tiles.end() && found->second.source &&
                          found->second.source->windowID == WorkspaceSource::kOverviewID;
    return overview ? QStringLiteral("Fit Displays") : QStringLiteral("Show Whole Window");
}

}  // namespace

FullscreenStrip::FullscreenStrip(QWidget* parent, std::shared_ptr<PaneLabelsSource> model, Scheduler& timers)
    : QWidget(parent), model_(std::move(model)), timers_(timers) {
    assistiveTechnologyActive = screenReaderEnabled;
    setAttribute(Qt::WA_TranslucentBackground);
    // `bringUp` casts the widget's effect to this type and the fade animates its opacity, so no
    // other effect may take its place.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(0);
    hide();
    // A press or touch anywhere in the window brings the strip back while a pane is full screen.
    if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
}

FullscreenStrip::~FullscreenStrip() {
    // The filter and both timers refer to this strip and must not outlive it.
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    if (hide_) hide_->cancel();
    if (fadeEnd_) fadeEnd_->cancel();
}

void FullscreenStrip::setOnSettings(std::function<void()> onSettings) {
    onSettings_ = std::move(onSettings);
    rebuild();
}

QToolButton* FullscreenStrip::addButton(const QString& name, const QString& glyph, std::function<void()> action) {
    auto* press = new QToolButton(this);
    press->setFocusPolicy(Qt::NoFocus);
    press->setAutoRaise(true);
    press->setText(glyph);
    press->setAccessibleName(name);
    press->setToolTip(name);
    press->setFixedSize(kButtonWidth, kButtonHeight);
    press->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; font-size: 15px; font-weight: 600; }"));
    connect(press, &QToolButton::clicked, this, [this, action = std::move(action)] {
        // The action goes first, as it may change the pane. If `pane_` is empty by then, `bringUp`
        // still leaves the strip hidden.
        action();
        bringUp();
    });
    layout()->addWidget(press);
    return press;
}

void FullscreenStrip::rebuild() {
    while (auto* item = layout()->takeAt(0)) {
        // Deferred deletion keeps a button alive while its own click is still being delivered,
        // should its action lead back here.
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    fit_ = nullptr;
    if (!model_ || !pane_) return;
    const std::string pane = *pane_;
    // The actions can hold a bare pointer because `model_` keeps the model alive as long as the
    // strip. The pane's name is copied into them, so they do not depend on later changes to
    // `pane_`.
    PaneLabelsSource* m = model_.get();
    addButton(QStringLiteral("Exit Fullscreen"), QStringLiteral("↙"), [m] { m->exitLocalFullscreen(); });
    fit_ = addButton(fitName(*m, pane), QStringLiteral("⇔"), [m, pane] { m->setTileFill(pane, !m->tileFillsPane(pane)); });
    addButton(QStringLiteral("Reset View"), QStringLiteral("↺"), [m, pane] { m->resetTileView(pane); });
    if (onSettings_) addButton(QStringLiteral("Settings"), QStringLiteral("⚙"), [this] { onSettings_(); });
    layout()->activate();
    adjustSize();
}

void FullscreenStrip::refresh() {
    // The strip belongs to Window view: a pane put full screen before Window view started brings it up
    // when Window view does.
    const std::optional<std::string> pane = model_ && model_->windowMode() ? model_->localFullscreen() : std::nullopt;
    if (pane != pane_) {
        pane_ = pane;
        rebuild();
        // Each pane coming full screen brings the strip up; leaving full screen takes it away whatever it was.
        if (pane_) bringUp();
    } else if (fit_ && pane_) {
        // For an unchanged pane only the fit button's wording can go out of date, so the row is
        // kept and the button renamed.
        const QString name = fitName(*model_, *pane_);
        fit_->setAccessibleName(name);
        fit_->setToolTip(name);
    }
    applyVisibility();
}

void FullscreenStrip::bringUp() {
    up_ = true;
    // Read anew each time the strip comes up and kept until the next, so a screen reader started
    // in between counts only from then on.
    screenReader_ = assistiveTechnologyActive && assistiveTechnologyActive();
    if (auto* effect = graphicsEffect()) static_cast<QGraphicsOpacityEffect*>(effect)->setOpacity(1);
    // An earlier deadline left running would take the strip down too soon after this call.
    if (hide_) hide_->cancel();
    if (fadeEnd_) fadeEnd_->cancel();
    fadeEnd_.reset();
    fading_ = false;
    hide_ = timers_.schedule(kShownFor, [this] {
        hide_.reset();
        up_ = false;
        // With a screen reader active the strip stays: `screenReader_` alone keeps it shown once
        // `up_` is false.
        if (screenReader_) return;
        // Down now; drawn fading for 0.4 s more.
        fading_ = true;
        auto* fade = new QPropertyAnimation(graphicsEffect(), "opacity", this);
        fade->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(kFadeFor).count()));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        // `fading_` keeps the widget shown until this second timer fires; hiding it when `up_`
        // drops would cut the fade off.
        fadeEnd_ = timers_.schedule(kFadeFor, [this] {
            fadeEnd_.reset();
            fading_ = false;
            applyVisibility();
        });
    });
    applyVisibility();
}

bool FullscreenStrip::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees events for every object, including windows that
    // are not widgets, so the type test has to come before the cast.
    if (pane_ && (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The strip's own buttons bring it up themselves.
        if (widget->window() == window() && widget != this && !isAncestorOf(widget)) bringUp();
    }
    // The press is only observed, and goes on to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

void FullscreenStrip::applyVisibility() {
    const bool shown = pane_ && (up_ || fading_ || screenReader_);
    // `isHidden` reads the strip's own state, so a hidden parent is not mistaken for a change.
    const bool was = !isHidden();
    if (shown) {
        if (isHidden()) show();
        raise();
    } else if (!isHidden()) {
        hide();
    }
    // The host hears only of real changes, not of each restart of the timer.
    if (was != shown && shownChanged) shownChanged();
}

void FullscreenStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.8f));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// Accepting the press keeps a click between the buttons from passing to the widget beneath.
void FullscreenStrip::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace velkora
