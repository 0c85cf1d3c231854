/*
 * Draws two banners from one status model: each observes it, reads its state again in refresh and
 * sends presses back to it as cancel or dismiss calls. Neither banner changes its own state on a
 * press; what it shows follows from the next refresh. The show banner lays out a label and a
 * button and places itself in its parent, while the frame banner paints its symbol and words by
 * hand. For the latter, refresh fixes the state and text that sizeHint and paintEvent then use,
 * and those two must agree on font and spacing. Both stop observing in their destructors, because
 * the callbacks hold a bare this.
 */
#include "views/receiver/WorkspaceStatusBanners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include "workspace/client/faces/WorkspaceStatusSource.h"

namespace velkora {

namespace {

// The workspace's badges: white at 0.11 at 80 %.
const QColor kStatusBadgeFill(28, 28, 28, 204);
constexpr int kStatusBadgeAcross = 10, kStatusBadgeDown = 6, kStatusBadgeRadius = 10, kStatusBadgeSpacing = 6;
constexpr int kStatusSymbolSide = 14;

}  // namespace

WorkspaceWindowShowStatus::WorkspaceWindowShowStatus(QWidget* parent, std::shared_ptr<WorkspaceStatusSource> model)
    : QFrame(parent), model_(std::move(model)) {
    setObjectName("windowShowStatus");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    text_ = new QLabel(this);
    // The notice may carry the other computer's words: never read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    button_ = new QPushButton(this);
    button_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(text_, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // The model is asked at the moment of the press, in the same order of precedence as refresh
    // uses for the text, so the press acts on the message that is shown. If the two orders
    // differed, Dismiss could put away a notice the user has not seen.
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        if (model_->windowShowPending()) model_->cancelWindowShow();
        else if (model_->windowShowNotice()) model_->dismissWindowShowNotice();
        else model_->dismissOwnDisplayNotice();
    });
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

WorkspaceWindowShowStatus::~WorkspaceWindowShowStatus() {
    if (model_) model_->unobserve(observer_);
}

void WorkspaceWindowShowStatus::refresh() {
    const bool pending = model_ && model_->windowShowPending();
    // The conditional makes an optional of its own, and the const reference keeps it alive to the
    // end of the function; with no model it is simply empty.
    const auto& notice = model_ ? model_->windowShowNotice() : std::nullopt;
    // This device's own display being added, or why it was not, when no window is being shown.
    const bool adding = model_ && model_->ownDisplayBusy();
    const auto& displayNotice = model_ ? model_->ownDisplayNotice() : std::nullopt;
    if (!pending && !notice && !adding && !displayNotice) {
        hide();
        return;
    }
    // A request waiting now wins over the outcome of an earlier one.
    if (pending) text_->setText(kWaitingText);
    else if (notice) text_->setText(QString::fromStdString(*notice));
    else if (adding) text_->setText(kAddingDisplayText);
    else text_->setText(QString::fromStdString(*displayNotice));
    button_->setText(pending ? "Cancel" : "Dismiss");
    // With only an addition under way all three terms are false and the button goes, as there is
    // nothing to cancel or dismiss. With only a display notice, !adding is true and "Dismiss"
    // shows.
    button_->setVisible(pending || notice || !adding);
    setAccessibleName(text_->text());
    show();
    if (parentWidget()) {
        // At the bottom centre of the parent, within its width less the default margins.
        const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
        const int widest = std::max(0, parentWidget()->width() - 2 * margin);
        // Asked after the text and the button's visibility are set, since both change the layout's
        // size.
        const QSize wanted = sizeHint();
        const int width = std::min(widest, wanted.width());
        // The label wraps, so a banner cut to the parent's width needs more height than its size
        // hint says. For example, in a parent 400 by 300 with a margin of 9 and a hint 500 wide,
        // the width is 382 and x is 9; if that width needs a height of 60, y is 300 - 9 - 60 =
        // 231.
        const int height = hasHeightForWidth() ? heightForWidth(width) : wanted.height();
        setGeometry((parentWidget()->width() - width) / 2, parentWidget()->height() - margin - height, width, height);
    }
}

// The translucent background leaves the widget's corners clear, so the rounded panel is painted
// here, in the palette's window colour at 235 of 255, about 92 %.
void WorkspaceWindowShowStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(235);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

WorkspaceWindowFrameStatus::WorkspaceWindowFrameStatus(QWidget* parent, std::shared_ptr<WorkspaceStatusSource> model,
                                                       std::string tile, ResultText resultText)
    : QAbstractButton(parent), model_(std::move(model)), tile_(std::move(tile)), resultText_(std::move(resultText)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (model_ && (shows_ == Shows::succeeded || shows_ == Shows::troubled)) model_->dismissWindowFrameNotice();
    });
    if (model_) observer_ = model_->observe([this] { refresh(); });
    refresh();
}

WorkspaceWindowFrameStatus::~WorkspaceWindowFrameStatus() {
    if (model_) model_->unobserve(observer_);
}

QString WorkspaceWindowFrameStatus::text() const { return text_; }

// Picks the state for this pane alone: a pending request first, then a notice whose tile matches,
// else nothing. The name, enabled state, timer and visibility are all derived from that choice, so
// it can be called at any time and repeatedly.
void WorkspaceWindowFrameStatus::refresh() {
    Shows shows = Shows::nothing;
    QString text;
    if (model_ && model_->windowFramePending().count(tile_)) {
        // A request of this pane in flight hides its older result.
        shows = Shows::resizing;
        text = kResizingText;
    } else if (const auto& notice = model_ ? model_->windowFrameNotice() : std::nullopt; notice && notice->tile == tile_) {
        // A notice that carries no result counts as trouble, the same as one whose result is not a
        // success.
        shows = notice->result && succeeded(*notice->result) ? Shows::succeeded : Shows::troubled;
        text = resultText_ ? QString::fromStdString(resultText_(notice->op, notice->result)) : QString();
    }
    shows_ = shows;
    text_ = text;
    const bool result = shows == Shows::succeeded || shows == Shows::troubled;
    setObjectName(result ? "windowFrameNotice" : "");
    setAccessibleName(text);
    setAccessibleDescription(result ? "Dismisses this message." : "");
    setEnabled(result);
    // spinTimer_ is 0 while no timer runs. Testing it keeps repeated refreshes during one resize
    // from starting a second timer, whose id would overwrite the first.
    if (shows == Shows::resizing && !spinTimer_) spinTimer_ = startTimer(80);
    else if (shows != Shows::resizing && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    setVisible(shows != Shows::nothing);
    // The size hint depends on the text, so a layout holding the banner has to ask for it again.
    updateGeometry();
    update();
}

// Measures the words wrapped at 260 in the font paintEvent uses, then adds the symbol and padding.
// Words 100 wide and 30 high give 10 * 2 + 14 + 6 + 100 = 140 by 6 * 2 + 30 = 42; a single line
// lower than the symbol still gets 12 + 14 = 26.
QSize WorkspaceWindowFrameStatus::sizeHint() const {
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetrics metrics(small);
    const QRect words = metrics.boundingRect(QRect(0, 0, 260, 1000), Qt::TextWordWrap | Qt::AlignLeft, text_);
    return QSize(kStatusBadgeAcross * 2 + kStatusSymbolSide + kStatusBadgeSpacing + words.width(),
                 kStatusBadgeDown * 2 + std::max(kStatusSymbolSide, words.height()));
}

void WorkspaceWindowFrameStatus::timerEvent(QTimerEvent* event) {
    // The base button runs timers of its own, so other ids are passed on to it.
    if (event->timerId() != spinTimer_) return QAbstractButton::timerEvent(event);
    // Twelve steps of 30 degrees make one full turn, at 80 ms each just under a second, so
    // wrapping to 0 shows no jump.
    spinStep_ = (spinStep_ + 1) % 12;
    update();
}

void WorkspaceWindowFrameStatus::paintEvent(QPaintEvent*) {
    if (shows_ == Shows::nothing) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kStatusBadgeFill);
    painter.drawRoundedRect(QRectF(rect()), kStatusBadgeRadius, kStatusBadgeRadius);
    const QRectF symbol(kStatusBadgeAcross, (height() - kStatusSymbolSide) / 2.0, kStatusSymbolSide, kStatusSymbolSide);
    QPen pen(Qt::white, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (shows_) {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so the
        // negative start turns the arc clockwise: step 3 starts at -3 * 30 * 16 = -1440, a quarter
        // turn.
        case Shows::resizing:
            // A turning arc.
            painter.drawArc(symbol.adjusted(1, 1, -1, -1), -spinStep_ * 30 * 16, 270 * 16);
            break;
        case Shows::succeeded: {
            painter.drawEllipse(symbol.adjusted(1, 1, -1, -1));
            QPainterPath tick;
            tick.moveTo(symbol.left() + 4, symbol.center().y());
            tick.lineTo(symbol.left() + 6.5, symbol.bottom() - 4.5);
            tick.lineTo(symbol.right() - 3.5, symbol.top() + 4.5);
            painter.drawPath(tick);
            break;
        }
        case Shows::troubled: {
            QPainterPath triangle;
            triangle.moveTo(symbol.center().x(), symbol.top() + 1);
            triangle.lineTo(symbol.right() - 0.5, symbol.bottom() - 1);
            triangle.lineTo(symbol.left() + 0.5, symbol.bottom() - 1);
            triangle.closeSubpath();
            painter.drawPath(triangle);
            painter.drawLine(QPointF(symbol.center().x(), symbol.top() + 5), QPointF(symbol.center().x(), symbol.bottom() - 5));
            // The round cap of the pen turns this single point into the dot of the exclamation
            // mark.
            painter.drawPoint(QPointF(symbol.center().x(), symbol.bottom() - 3));
            break;
        }
        case Shows::nothing: break;
    }
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.setPen(Qt::white);
    // What remains after the symbol and padding is width() - 40, exactly the words' width that
    // sizeHint allowed for: 100 in a banner 140 wide. A change to the spacing in one place needs
    // the same in the other, or the text wraps differently from how it was measured.
    const QRectF words(symbol.right() + kStatusBadgeSpacing, kStatusBadgeDown, width() - symbol.right() - kStatusBadgeSpacing - kStatusBadgeAcross,
                       height() - 2 * kStatusBadgeDown);
    painter.drawText(words, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace velkora
