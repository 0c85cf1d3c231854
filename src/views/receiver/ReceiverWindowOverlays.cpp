#include "views/receiver/ReceiverWindowOverlays.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "workspace/client/WorkspaceModel.h"

namespace velkora {

ReceiverWindowLayer::ReceiverWindowLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    takeClicks(false);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Shown with its parent, also when the parent is already on screen.
    show();
}

bool ReceiverWindowLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ReceiverWindowLayer::takeClicks(bool takes) { setAttribute(Qt::WA_TransparentForMouseEvents, !takes); }

ReceiverPerfOverlay::ReceiverPerfOverlay(QWidget* parent, std::function<bool()> showAnalytics)
    : ReceiverWindowLayer(parent), showAnalytics_(std::move(showAnalytics)) {}

void ReceiverPerfOverlay::setStats(const PerfStats& stats) {
    stats_ = stats;
    update();
}

QString ReceiverPerfOverlay::text() const {
    if (!stats_ || !showAnalytics_ || !showAnalytics_()) return {};
    const PerfStats& s = *stats_;
    return QString("%1 fps · %2 Mbps · frame %3/%4 ms · latency %5/%6 ms · %7")
        .arg(s.fps)
        .arg(s.mbps, 0, 'f', 1)
        .arg(s.avgFrameMs, 0, 'f', 1)
        .arg(s.maxFrameMs, 0, 'f', 1)
        .arg(s.e2eP50, 0, 'f', 0)
        .arg(s.e2eP95, 0, 'f', 0)
        .arg(QString::fromStdString(s.transportLabel));
}

ReceiverControlHintOverlay::ReceiverControlHintOverlay(QWidget* parent) : ReceiverWindowLayer(parent) {}

void ReceiverControlHintOverlay::setHint(const QString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    setAccessibleName(hint);  // read out as it is shown
    update();
}

QRect ReceiverControlHintOverlay::bubbleRect() const {
    if (hint_.isEmpty()) return {};
    // Padded 14 across and 8 down, wrapped within the layer less its margins, 14 below the top edge.
    const int widest = std::max(1, width() - 2 * 14 - 2 * 14);
    const QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, widest, 10000), Qt::AlignCenter | Qt::TextWordWrap, hint_);
    QRect box(0, 0, text.width() + 2 * 14, text.height() + 2 * 8);
    box.moveCenter(QPoint(width() / 2, 0));
    box.moveTop(14);
    return box;
}

void ReceiverControlHintOverlay::paintEvent(QPaintEvent*) {
    const QRect box = bubbleRect();
    if (box.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40, 210));
    painter.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(14, 8, -14, -8), Qt::AlignCenter | Qt::TextWordWrap, hint_);
}

void ReceiverPerfOverlay::paintEvent(QPaintEvent*) {
    const QString line = text();
    if (line.isEmpty()) return;
    QPainter painter(this);
    const QFontMetrics metrics(font());
    QRect box = metrics.boundingRect(line).adjusted(-8, -4, 8, 4);
    // Bottom centre, 10 points above the lower edge.
    box.moveCenter(QPoint(width() / 2, 0));
    box.moveBottom(height() - 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 160));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, line);
}

SenderWorkspaceOverlay::SenderWorkspaceOverlay(QWidget* parent, std::shared_ptr<WorkspaceModel> model)
    : ReceiverWindowLayer(parent), model_(std::move(model)) {
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

SenderWorkspaceOverlay::~SenderWorkspaceOverlay() {
    if (model_) model_->unobserve(observer_);
}

bool SenderWorkspaceOverlay::interactive() const { return model_ && (model_->overviewOpen() || model_->arranging()); }

void SenderWorkspaceOverlay::refresh() { takeClicks(interactive()); }

void SenderWorkspaceOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (model_ && model_->overviewOpen()) model_->setOverviewOpen(false);
}

ReceiverSenderLockedCover::ReceiverSenderLockedCover(QWidget* parent) : ReceiverWindowLayer(parent) {
    setCursor(Qt::ArrowCursor);
}

void ReceiverSenderLockedCover::setLock(std::optional<ScreenPrivacy> state) {
    if (state == ScreenPrivacy::unlocked) state.reset();
    if (state_ == state) return;
    state_ = state;
    takeClicks(isCovering());
    update();
}

std::pair<std::string, std::string> ReceiverSenderLockedCover::texts(ScreenPrivacy state) {
    switch (state) {
        case ScreenPrivacy::switchedOut:
            return {"The other computer is in use by another user",
                    "Switch back to your account on the other computer to continue."};
        case ScreenPrivacy::unknown:
            return {"The other computer is locked",
                    "Velkora can\u2019t confirm the other computer is unlocked, so nothing is shown. Unlock it at the "
                    "other computer to continue."};
        case ScreenPrivacy::unlocked:
        case ScreenPrivacy::locked: break;
    }
    return {"The other computer is locked", "Unlock it at the other computer to continue."};
}

void ReceiverSenderLockedCover::paintEvent(QPaintEvent*) {
    if (!state_) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const auto [title, message] = texts(*state_);
    // A block at most 460 wide with 32 of padding, centred: the title over the message, 12 apart.
    const int width = std::min(460, std::max(0, this->width() - 64));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics messageMetrics(font());
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const QRect titleBox = titleMetrics.boundingRect(QRect(0, 0, width, 10000), flags, QString::fromStdString(title));
    const QRect messageBox = messageMetrics.boundingRect(QRect(0, 0, width, 10000), flags, QString::fromStdString(message));
    const int top = (height() - titleBox.height() - 12 - messageBox.height()) / 2;
    const int left = (this->width() - width) / 2;
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(QRect(left, top, width, titleBox.height()), flags, QString::fromStdString(title));
    painter.setFont(font());
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawText(QRect(left, top + titleBox.height() + 12, width, messageBox.height()), flags,
                     QString::fromStdString(message));
}

}  // namespace velkora
