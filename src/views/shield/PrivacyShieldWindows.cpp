#include "views/shield/PrivacyShieldWindows.h"

#include <xcb/xcb.h>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <cstdlib>
#include <string>

#include "sender/capture/CaptureExclusions.h"
#include "platform/linux/x11/XWindowTree.h"
#include "views/guard/InjectedInputGuard.h"
#include "views/guard/InputOriginTracker.h"
#include "views/guard/PhysicalInputWatch.h"
#include "views/panels/PanelInFront.h"

namespace velkora {

using PrivacyShieldPolicy::CoverLook;

namespace {

constexpr int kMessageWidth = 640, kMessageHeight = 110;
// The message's centre lies this far above the spot, the reveal button's this far below it.
constexpr double kMessageAboveSpot = 50;
constexpr double kRevealBelowSpot = 48;
// The notice's top edge lies this far below the top of the main screen.
constexpr int kNoticeFromTop = 16;
constexpr int kMoveMilliseconds = 1500;
constexpr int kDialogRaiseMilliseconds = 250;

constexpr Qt::WindowFlags kOverlayFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;

// The toolkit's coordinates of a rectangle of the X server's screen. A scaled screen keeps its top-left
// corner and divides the rest by its pixel ratio.
QRect toolkitRect(PixelRect pixels) {
    const QPoint centre(pixels.x + pixels.width / 2, pixels.y + pixels.height / 2);
    QScreen* found = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const QRect native(logical.topLeft(), logical.size() * screen->devicePixelRatio());
        if (native.contains(centre)) found = screen;
    }
    if (!found) return QRect(pixels.x, pixels.y, pixels.width, pixels.height);
    const double ratio = found->devicePixelRatio();
    const QPoint origin = found->geometry().topLeft();
    return QRect(origin.x() + int(std::lround((pixels.x - origin.x()) / ratio)),
                 origin.y() + int(std::lround((pixels.y - origin.y()) / ratio)), int(std::lround(pixels.width / ratio)),
                 int(std::lround(pixels.height / ratio)));
}

void makeOverlay(QWidget& window, bool passesInput) {
    window.setWindowFlags(kOverlayFlags | (passesInput ? Qt::WindowTransparentForInput : Qt::WindowFlags()));
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TransparentForMouseEvents, passesInput);
    window.setFocusPolicy(Qt::NoFocus);
}

// Makes the overlay's X window and gives it a background of pixel 0: black in a window of the screen's
// depth, clear in one with an alpha channel. The toolkit leaves its windows without one, so that a window
// just mapped, or uncovered, shows what was on the screen there until the toolkit draws it, late on a
// loaded machine: a cover would show the window it was raised over, a panel the picture beneath it.
void clearOnMapping(QWidget& window) {
    const auto id = xcb_window_t(window.winId());
    xcb_connection_t* connection = toolkitXInput().connection;
    if (!connection) return;
    const uint32_t background = 0;
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &background);
    xcb_flush(connection);
}

// An eye, struck through.
class HiddenEyeSymbol final : public QWidget {
public:
    explicit HiddenEyeSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(48, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 140), 2.5));
        const QRectF eye = QRectF(rect()).adjusted(4, 6, -4, -6);
        QPainterPath outline;
        outline.moveTo(eye.left(), eye.center().y());
        outline.quadTo(eye.center().x(), eye.top() - 6, eye.right(), eye.center().y());
        outline.quadTo(eye.center().x(), eye.bottom() + 6, eye.left(), eye.center().y());
        painter.drawPath(outline);
        painter.drawEllipse(eye.center(), 5, 5);
        painter.drawLine(QPointF(eye.left() + 4, eye.bottom() + 4), QPointF(eye.right() - 4, eye.top() - 4));
    }
};

QLabel* messageLine(QWidget* parent, const QString& text, int pixelSize, bool semibold, int alpha) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString("color: rgba(255, 255, 255, %1); background: transparent;").arg(alpha));
    return label;
}

}  // namespace

// A black window over one monitor, with the message at the spot of its step.
class PrivacyShieldCoverView final : public QWidget {
public:
    PrivacyShieldCoverView() {
        setObjectName("privacyShieldCover");
        makeOverlay(*this, true);
        setAutoFillBackground(true);
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        message_ = new QWidget(this);
        message_->setObjectName("privacyShieldMessage");
        message_->setGeometry(0, 0, kMessageWidth, kMessageHeight);
        auto* column = new QVBoxLayout(message_);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignCenter);
        column->addWidget(new HiddenEyeSymbol(message_), 0, Qt::AlignHCenter);
        column->addWidget(messageLine(message_, "Your computer is in use from another device", 20, true, 191));
        column->addWidget(messageLine(message_, "Privacy Shield \u00B7 Click Unlock, then type your computer's login password", 13,
                                      false, 115));
        opacity_ = new QGraphicsOpacityEffect(message_);
        message_->setGraphicsEffect(opacity_);
    }

    // Whether the message already sits (or is on its way) at `step` in `look`.
    bool placedFor(int64_t step, CoverLook look) const { return step == step_ && look == look_; }

    void apply(int64_t step, CoverLook look, bool animated) {
        step_ = step;
        look_ = look;
        const auto spot = PrivacyShieldPolicy::spot(step, width(), height());
        const QPoint origin(int(std::lround(spot.x - message_->width() / 2.0)),
                            int(std::lround(spot.y - kMessageAboveSpot - message_->height() / 2.0)));
        const double alpha = PrivacyShieldPolicy::messageAlpha(look);
        if (animation_) animation_->stop();
        if (!animated) {
            message_->move(origin);
            opacity_->setOpacity(alpha);
            return;
        }
        animation_ = std::make_unique<QParallelAnimationGroup>();
        auto* move = new QPropertyAnimation(message_, "pos");
        move->setDuration(kMoveMilliseconds);
        move->setEndValue(origin);
        auto* fade = new QPropertyAnimation(opacity_, "opacity");
        fade->setDuration(kMoveMilliseconds);
        fade->setEndValue(alpha);
        animation_->addAnimation(move);
        animation_->addAnimation(fade);
        animation_->start();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        apply(step_, look_, false);
    }

private:
    QWidget* message_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    std::unique_ptr<QParallelAnimationGroup> animation_;
    int64_t step_ = 0;
    CoverLook look_ = CoverLook::bright;
};

namespace {

// The short notice: the shield's state for the session just welcomed, in a dark capsule.
class NoticePanel final : public QWidget {
public:
    NoticePanel() {
        makeOverlay(*this, true);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setOn(bool on) {
        text_ = on ? "Privacy Shield is on" : "Privacy Shield is off";
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40, 220));
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(14, 9, -14, -9), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

PrivacyShieldWindows::PrivacyShieldWindows(Callbacks callbacks)
    : callbacks_(std::move(callbacks)), tracker_(std::make_unique<InputOriginTracker>()) {
    reveal_ = std::make_unique<QWidget>();
    makeOverlay(*reveal_, false);
    reveal_->setAttribute(Qt::WA_TranslucentBackground);
    reveal_->resize(240, 44);
    auto* button = new QPushButton("Unlock Your Computer\u2026", reveal_.get());
    button->setObjectName("revealButton");
    auto* fill = new QVBoxLayout(reveal_.get());
    fill->setContentsMargins(4, 4, 4, 4);
    fill->addWidget(button);
    new ButtonClickOrigin(*button, *tracker_, [this](InputOrigin origin) {
        if (callbacks_.revealClicked) callbacks_.revealClicked(origin);
    });
    notice_ = std::make_unique<NoticePanel>();
    notice_->resize(320, 40);
    clearOnMapping(*reveal_);
    clearOnMapping(*notice_);
    dialogRaise_.setInterval(kDialogRaiseMilliseconds);
    QObject::connect(&dialogRaise_, &QTimer::timeout, [this] { raiseAuthenticationDialogs(); });
}

PrivacyShieldWindows::~PrivacyShieldWindows() = default;

std::vector<uint32_t> PrivacyShieldWindows::windowIDs() {
    std::vector<uint32_t> ids{uint32_t(reveal_->winId()), uint32_t(notice_->winId())};
    for (const auto& cover : covers_) ids.push_back(uint32_t(cover->winId()));
    return ids;
}

void PrivacyShieldWindows::addCover() {
    auto cover = std::make_unique<PrivacyShieldCoverView>();
    // Its window exists, and can be left out of captures, before it is first shown.
    clearOnMapping(*cover);
    covers_.push_back(std::move(cover));
}

void PrivacyShieldWindows::showCover(size_t index, PixelRect pixels, int64_t step, CoverLook look) {
    if (index >= covers_.size()) return;
    auto& cover = *covers_[index];
    const QRect area = toolkitRect(pixels);
    // A cover shown again as it is keeps its message where it is going (a resize places it anew).
    const bool unchanged = cover.isVisible() && cover.geometry() == area && cover.placedFor(step, look);
    cover.setGeometry(area);
    if (!unchanged) cover.apply(step, look, false);
    cover.show();
    cover.raise();
    raisePanels();
}

void PrivacyShieldWindows::hideCover(size_t index) {
    if (index < covers_.size()) covers_[index]->hide();
}

void PrivacyShieldWindows::restyleCovers(int64_t step, CoverLook look) {
    for (const auto& cover : covers_)
        if (cover->isVisible()) cover->apply(step, look, true);
}

void PrivacyShieldWindows::raisePanels() {
    // The owner's panels kept above the covers, under the shield's own.
    for (QWidget* panel : panelsAboveShield()) panel->raise();
    if (reveal_->isVisible()) reveal_->raise();
    if (notice_->isVisible()) notice_->raise();
    stayUnderOwnersQuestions();
    if (dialogRaise_.isActive()) raiseAuthenticationDialogs();
}

void PrivacyShieldWindows::stayUnderOwnersQuestions() {
    const std::vector<QWidget*> questions = panelsOverShield();
    xcb_connection_t* connection = toolkitXInput().connection;
    if (questions.empty() || !connection) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // What stacks among the covers is a question's frame, the window manager's window it sits in.
    std::set<xcb_window_t> frames, ours;
    for (QWidget* question : questions)
        if (const auto frame = topLevelWindow(connection, root, xcb_window_t(question->winId()))) frames.insert(*frame);
    for (const uint32_t id : windowIDs()) ours.insert(id);
    for (QWidget* panel : panelsAboveShield()) ours.insert(xcb_window_t(panel->winId()));
    // Bottom to top: each of the shield's windows above the lowest question goes just under it, in the
    // order they stood.
    const std::vector<xcb_window_t> stack = childWindows(connection, root);
    const auto lowest = std::find_if(stack.begin(), stack.end(), [&](xcb_window_t w) { return frames.contains(w); });
    if (lowest == stack.end()) return;
    for (auto it = std::next(lowest); it != stack.end(); ++it) {
        if (!ours.contains(*it)) continue;
        const uint32_t values[] = {*lowest, XCB_STACK_MODE_BELOW};
        xcb_configure_window(connection, *it, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    xcb_flush(connection);
}

void PrivacyShieldWindows::letAuthenticationAbove(bool above) {
    if (above) {
        raiseAuthenticationDialogs();
        dialogRaise_.start();
        return;
    }
    dialogRaise_.stop();
    for (const auto& cover : covers_)
        if (cover->isVisible()) cover->raise();
    raisePanels();
}

void PrivacyShieldWindows::raiseAuthenticationDialogs() {
    xcb_connection_t* connection = toolkitXInput().connection;
    if (!connection) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto classOf = [connection](xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::pair<std::string, std::string> names;
        if (reply) {
            const char* data = static_cast<const char*>(xcb_get_property_value(reply));
            const std::string both(data, size_t(xcb_get_property_value_length(reply)));
            const size_t split = both.find('\0');
            names.first = both.substr(0, split);
            if (split != std::string::npos) names.second = both.substr(split + 1, both.find('\0', split + 1) - split - 1);
            std::free(reply);
        }
        return names;
    };
    auto isAgent = [&](xcb_window_t window) {
        const auto [instance, wmClass] = classOf(window);
        return authenticationAgentClasses().contains(instance) || authenticationAgentClasses().contains(wmClass);
    };
    // A window manager puts the dialog in a frame of its own (a level or two deep): the frame is what
    // stacks among the covers.
    std::function<bool(xcb_window_t, int)> holdsAgent = [&](xcb_window_t window, int depth) {
        if (isAgent(window)) return true;
        if (depth == 0) return false;
        for (xcb_window_t inner : childWindows(connection, window))
            if (holdsAgent(inner, depth - 1)) return true;
        return false;
    };
    for (xcb_window_t top : childWindows(connection, root)) {
        if (!holdsAgent(top, 2)) continue;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, top, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(connection);
}

void PrivacyShieldWindows::showRevealButton(PixelRect screen, int64_t step, double alpha, bool animated) {
    // Its centre lies 48 points below the message spot, whose centre lies 50 points below the message's.
    const QRect area = toolkitRect(screen);
    const auto spot = PrivacyShieldPolicy::spot(step, area.width(), area.height());
    QRect target(QPoint(0, 0), reveal_->size());
    target.moveCenter(area.topLeft() + QPoint(int(std::lround(spot.x)), int(std::lround(spot.y + kRevealBelowSpot))));
    reveal_->setWindowOpacity(alpha);
    if (animated && reveal_->isVisible() && reveal_->geometry() != target) {
        auto* move = new QPropertyAnimation(reveal_.get(), "geometry", reveal_.get());
        move->setDuration(kMoveMilliseconds);
        move->setEndValue(target);
        move->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (reveal_->geometry() != target) {
        reveal_->setGeometry(target);
    }
    reveal_->show();
    reveal_->raise();
    if (notice_->isVisible()) notice_->raise();
    stayUnderOwnersQuestions();
}

void PrivacyShieldWindows::hideRevealButton() { reveal_->hide(); }

void PrivacyShieldWindows::showNotice(bool on, PixelRect screen) {
    static_cast<NoticePanel&>(*notice_).setOn(on);
    const QRect area = toolkitRect(screen);
    notice_->move(area.center().x() - notice_->width() / 2, area.top() + kNoticeFromTop);
    notice_->show();
    notice_->raise();
    stayUnderOwnersQuestions();
}

void PrivacyShieldWindows::hideNotice() { notice_->hide(); }

bool PrivacyShieldWindows::watchPhysicalInput() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    if (!watch_)
        watch_ = PhysicalInputWatch::open("", [this] {
            if (callbacks_.physicalInput) callbacks_.physicalInput();
        });
    return watch_ != nullptr;
}

void PrivacyShieldWindows::stopWatchingPhysicalInput() { watch_.reset(); }

}  // namespace velkora
