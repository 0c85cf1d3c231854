/*
 * Draws a pane's tabs as rounded chips in a strip that scrolls sideways. The owner passes the
 * whole row to setContents(), which either updates the held marks in place or rebuilds the chips
 * and the badge, then lays the strip out at once. Mouse events go from a chip through the row's
 * callbacks to the owner, and neither class decides what a press means. Chip sizes are fixed when
 * the chip is built, so a change of title or width needs a new chip.
 */
#include "views/workspace/labels/PaneTabRow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>

namespace velkora {

namespace {

constexpr int kInset = 6;         // around the row
constexpr int kSpacing = 4;       // between chips
constexpr int kChipAcross = 9;    // inside a chip, left and right
constexpr int kChipDown = 5;      // inside a chip, top and bottom
constexpr int kMarkSize = 15;     // the app's initial
constexpr int kMarkGap = 5;
constexpr double kFoldedWidth = 64;

const QColor kAccent = QColor::fromRgbF(0.5f, 0.7f, 1.0f);
const QColor kChromeFill = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.8f);
const QColor kOtherTabFill = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.6f);

// Measuring in sizeHint() and drawing in paintEvent() both take the title's font from here with
// the same boldness. If the two differed, titles would be cut short or leave a gap.
QFont captionFont(bool bold) {
    QFont font;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setBold(bold);
    return font;
}

}  // namespace

// A row 400 wide with 3 chips gives 388 / 3 - 6, about 123 each. With 10 chips the share would be
// about 33, so the floor of 76 applies and the row grows wider than the pane and scrolls. A lone
// chip in the same row gets 180.
double paneLabelChipWidth(double rowWidth, int count) {
    const double available = std::max(60.0, rowWidth - 12);
    if (count > 1) return std::max(76.0, std::min(available / count - 6, 150.0));
    return std::min(available, 180.0);
}

QString moreTabsAnnouncement(int others) {
    return others == 1 ? QStringLiteral("1 more tab") : QStringLiteral("%1 more tabs").arg(others);
}

PaneLabelChip::PaneLabelChip(QWidget* parent, PaneLabelChipLook look) : QAbstractButton(parent), look_(std::move(look)) {
    setFocusPolicy(Qt::NoFocus);
    // The chip's own maxWidth can now be smaller than the one it was given, which setContents()
    // has to allow for when it compares looks.
    if (look_.folded) look_.maxWidth = std::min(look_.maxWidth, kFoldedWidth);
    // Titles come from the other computer: they are shown and read as they are, never as markup.
    setText(look_.title);
    setAccessibleName(look_.current ? look_.title : look_.title + QStringLiteral(", tab"));
    setAccessibleDescription(look_.current ? QStringLiteral("Selects this pane for typing. Fullscreen and other options are in Actions.")
                                           : QStringLiteral("Shows this tab."));
    // What the pointer can do here, shown where it rests: the menu and the move both start with a hold.
    setToolTip(look_.current ? QStringLiteral("Click to type in this pane, double-click for full screen.\n"
                                              "Hold for the pane's menu, or hold and drag to move the pane.")
                             : QStringLiteral("Click to show this tab.\nHold for the pane's menu, or hold and drag to move the pane."));
    setFixedSize(sizeHint());
}

QString PaneLabelChip::shownTitle() const {
    // A folded chip with an app mark shows the mark alone.
    if (look_.folded && !look_.initial.isEmpty()) return {};
    return look_.title;
}

// maxWidth limits the mark and title together, not the padding. A mark with a title 200 wide needs
// 15 + 5 + 200 = 220; under a limit of 180 the chip becomes 180 + 18 = 198 wide and the title is
// elided when painted. A folded chip showing just its mark is 15 + 18 = 33 wide.
QSize PaneLabelChip::sizeHint() const {
    const QFontMetrics metrics(captionFont(look_.current));
    int content = 0;
    if (!look_.initial.isEmpty()) content += kMarkSize;
    const QString title = shownTitle();
    if (!title.isEmpty()) content += (content ? kMarkGap : 0) + metrics.horizontalAdvance(title);
    content = std::min(content, int(look_.maxWidth));
    const int height = std::max(kMarkSize, metrics.height()) + 2 * kChipDown;
    return {content + 2 * kChipAcross, height};
}

// Repaints without resizing, because held has no part in sizeHint(). The row relies on this to
// keep the same widget during a hold.
void PaneLabelChip::setHeld(bool held) {
    if (look_.held == held) return;
    look_.held = held;
    update();
}

void PaneLabelChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool highlighted = look_.focused && look_.current;
    QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (look_.held) {
        // Held: a little larger, outlined in the accent.
        const QPointF centre = box.center();
        // Moving the origin to the centre and back makes the chip grow evenly on every side
        // instead of away from its top left corner.
        painter.translate(centre);
        painter.scale(1.04, 1.04);
        painter.translate(-centre);
    }
    const QColor fill = highlighted ? QColor::fromRgbF(kAccent.redF(), kAccent.greenF(), kAccent.blueF(), 0.9f)
                        : !look_.current ? kOtherTabFill
                                         : kChromeFill;
    painter.setPen(look_.held ? QPen(kAccent, 2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = highlighted ? Qt::black : QColor::fromRgbF(1, 1, 1, look_.current ? 1.0f : 0.8f);
    // The box is already 1 in from the widget's edge, so the padding is 1 less here. That leaves
    // exactly the content width sizeHint() allowed: 198 - 2 - 16 = 180.
    QRectF content = box.adjusted(kChipAcross - 1, kChipDown - 1, -(kChipAcross - 1), -(kChipDown - 1));
    if (!look_.initial.isEmpty()) {
        const QRectF mark(content.left(), content.center().y() - kMarkSize / 2.0, kMarkSize, kMarkSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlighted ? QColor(0, 0, 0, 60) : QColor(255, 255, 255, 50));
        painter.drawRoundedRect(mark, 3, 3);
        painter.setPen(ink);
        painter.setFont(captionFont(true));
        painter.drawText(mark, Qt::AlignCenter, look_.initial);
        // The title gets what the mark leaves: 180 - 15 - 5 = 160 in the example at sizeHint().
        content.setLeft(mark.right() + kMarkGap);
    }
    const QString title = shownTitle();
    if (title.isEmpty()) return;
    painter.setPen(ink);
    painter.setFont(captionFont(look_.current));
    const QString elided = painter.fontMetrics().elidedText(title, Qt::ElideRight, int(content.width()));
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
}

// The three mouse handlers don't call QAbstractButton's, so the mouse neither presses the button
// down nor emits clicked; a click exists just as the owner makes it out from these callbacks.
// Accepting the event keeps it from going on to the parent widgets.
void PaneLabelChip::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && onPress) onPress(this, event->globalPosition());
}

void PaneLabelChip::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // A move event has no button() of its own, so the held button is read from buttons().
    if ((event->buttons() & Qt::LeftButton) && onMove) onMove(this, event->globalPosition());
}

void PaneLabelChip::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && onRelease) onRelease(this, event->globalPosition());
}

PaneTabRow::PaneTabRow(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    strip_ = new QWidget;
    strip_->setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QHBoxLayout(strip_);
    layout_->setContentsMargins(kInset, kInset, kInset, kInset);
    layout_->setSpacing(kSpacing);
    layout_->setAlignment(Qt::AlignVCenter);
    // The scroll area takes ownership of the strip, and with it of the layout and chips. The
    // layout is set on the strip before this, as QScrollArea requires for the widget to show
    // properly.
    setWidget(strip_);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (onScrolled) onScrolled();
        if (onPlaced) onPlaced();
    });
}

void PaneTabRow::setContents(const Contents& contents) {
    // With no chips this return is skipped, but equal empty contents then take the onlyHeld branch
    // below, which has nothing to loop over.
    if (contents == contents_ && !chips_.empty()) return;
    // Only the hold changed: the chips stay the widgets they are.
    bool onlyHeld = chips_.size() == contents.chips.size() && contents.moreTabs == contents_.moreTabs;
    for (size_t i = 0; onlyHeld && i < chips_.size(); ++i) {
        // Widths are left out of the look comparison because a folded chip lowers its own: given
        // 180 it keeps 64, and comparing the two would rebuild the row on every call. The width as
        // given is compared with contents_ instead, so contents_ must not be replaced before this
        // loop ends.
        PaneLabelChipLook a = contents.chips[i], b = chips_[i]->look();
        a.held = b.held = false;
        a.maxWidth = b.maxWidth = 0;
        onlyHeld = a == b && contents.chips[i].maxWidth == contents_.chips[i].maxWidth;
    }
    contents_ = contents;
    if (onlyHeld) {
        for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setHeld(contents.chips[i].held);
        return;
    }
    // A chip's own mouse callback may have led here, so the old widgets are deleted later, once
    // control is back in the event loop. The loop on the layout frees just its items, not the
    // widgets.
    for (auto* chip : chips_) chip->deleteLater();
    chips_.clear();
    if (badge_) badge_->deleteLater();
    badge_ = nullptr;
    while (layout_->count()) delete layout_->takeAt(0);
    for (const auto& look : contents.chips) {
        auto* chip = new PaneLabelChip(strip_, look);
        // The row's callback is looked up at the time of the event, so the owner may set or change
        // it after the chips are built.
        chip->onPress = [this](PaneLabelChip* c, QPointF at) {
            if (onChipPress) onChipPress(c, at);
        };
        chip->onMove = [this](PaneLabelChip* c, QPointF at) {
            if (onChipMove) onChipMove(c, at);
        };
        chip->onRelease = [this](PaneLabelChip* c, QPointF at) {
            if (onChipRelease) onChipRelease(c, at);
        };
        layout_->addWidget(chip);
        chips_.push_back(chip);
    }
    if (contents.moreTabs > 0) {
        badge_ = new QPushButton(QStringLiteral("+%1").arg(contents.moreTabs), strip_);
        badge_->setFocusPolicy(Qt::NoFocus);
        badge_->setFlat(true);
        badge_->setAccessibleName(moreTabsAnnouncement(contents.moreTabs));
        badge_->setAccessibleDescription(QStringLiteral("Shows every tab in this pane."));
        badge_->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,230); background: rgba(51,51,51,153);"
                                             " border-radius: 10px; padding: 3px 8px; font-weight: 600; }"));
        connect(badge_, &QPushButton::clicked, this, [this] {
            if (onBadge) onBadge();
        });
        layout_->addWidget(badge_);
    }
    const bool folded = !contents.chips.empty() && contents.chips.front().folded;
    setAlignment(folded ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    // Shown before the layout runs, since a layout gives hidden widgets no room and the strip
    // would be measured without them.
    for (auto* chip : chips_) chip->show();
    if (badge_) badge_->show();
    // Placed now, so where the chips are is known before the next paint.
    layout_->activate();
    // The area isn't widgetResizable, so the strip has to be given its new size by hand.
    strip_->adjustSize();
}

double PaneTabRow::contentRight() const {
    // QRect's right edge is the last column inside it, hence the + 1. For a row at x 20 and 300
    // wide, a strip 120 wide from the left edge ends at 140, and a strip 500 wide is cut to 320.
    const int right = viewport()->mapTo(this, strip_->geometry().topRight()).x() + 1;
    return x() + std::min(right, width());
}

void PaneTabRow::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so onPlaced finds the chips where the new size puts them.
    QScrollArea::resizeEvent(event);
    if (onPlaced) onPlaced();
}

void PaneTabRow::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (onPlaced) onPlaced();
}

void PaneTabRow::wheelEvent(QWheelEvent* event) {
    if (!scrollingAllowed_) {
        // Accepted rather than ignored, so the wheel doesn't scroll a parent instead.
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace velkora
