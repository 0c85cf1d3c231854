/*
 * Draws the connection status in the toolbar: a row of quick-action buttons followed by a badge
 * with a dot and text. A new status is stored whole and passed to the badge, while the buttons are
 * rebuilt only if something other than their press action differs. A click looks its action up in
 * the stored status, so a button that stays runs the newest one. The badge measures and paints
 * with the same font and spacing constants, which have to stay in step.
 */
#include "views/settings/SettingsToolbarStatusView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "views/settings/SettingsSymbols.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

constexpr int kDot = 7;
constexpr int kDotGap = 6;
constexpr int kSide = 16;
constexpr int kAbove = 5;

QFont subheadline(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.95);
    return font;
}

}  // namespace

StatusBadge::StatusBadge(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); }

// Only the text affects the size hint, so a change of colour alone repaints without a new layout
// pass.
void StatusBadge::show(StatusDotColor dot, const QString& text, const QString& accessibleName) {
    dot_ = dot;
    if (text != text_) {
        text_ = text;
        updateGeometry();
    }
    setAccessibleName(accessibleName);
    update();
}

// The text's width plus 16 + 7 + 6 + 16 = 45, and its height plus 5 + 5 = 10.
QSize StatusBadge::sizeHint() const {
    const QFontMetrics metrics(subheadline(font()));
    return {kSide + kDot + kDotGap + metrics.horizontalAdvance(text_) + kSide, kAbove + metrics.height() + kAbove};
}

QColor StatusBadge::dotColour() const {
    const QColor secondary = secondaryTextColor(palette());
    switch (dot_) {
        case StatusDotColor::green: return QColor(52, 199, 89);
        case StatusDotColor::orange: return QColor(255, 149, 0);
        case StatusDotColor::secondary: return secondary;
        case StatusDotColor::yellow: return QColor(255, 204, 0);
        case StatusDotColor::red: return QColor(255, 59, 48);
        case StatusDotColor::dimmedSecondary: {
            QColor dimmed = secondary;
            dimmed.setAlphaF(0.5);
            return dimmed;
        }
    }
    // Reached only by a value that is none of the enumerators above.
    return secondary;
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour());
    // Centred on the badge's height: at a height of 24 the dot's top lies at (24 - 7) / 2 = 8.5.
    painter.drawEllipse(QRectF(kSide, (height() - kDot) / 2.0, kDot, kDot));
    painter.setFont(subheadline(font()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(kSide + kDot + kDotGap, 0, width() - kSide - kDot - kDotGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text_);
}

SettingsToolbarStatusView::SettingsToolbarStatusView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(8);
    actions_ = new QHBoxLayout();
    actions_->setSpacing(0);
    layout->addLayout(actions_);
    badge_ = new StatusBadge(this);
    layout->addWidget(badge_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

namespace {

// Leaves `press` out of the comparison, since clicks read it from the current status anyway. Lists
// of different lengths are unequal.
bool sameButtons(const std::vector<ToolbarQuickAction>& a, const std::vector<ToolbarQuickAction>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.symbol == y.symbol && x.toolTip == y.toolTip && x.accessibleName == y.accessibleName &&
               x.destructive == y.destructive;
    });
}

}  // namespace

void SettingsToolbarStatusView::show(ToolbarStatus status) {
    // The same buttons stay (a press under way is not lost); their actions are the new status's.
    const bool sameActions = sameButtons(status_.quickActions, status.quickActions);
    // Replaces the old list, so the comparison above has to come first.
    status_ = std::move(status);
    badge_->show(status_.dot, QString::fromStdString(status_.text), QString::fromStdString(status_.accessibleName));
    if (sameActions) return adjustSize();
    while (QLayoutItem* item = actions_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // A press of one of these very buttons can lead here, so the widget is hidden now and
            // deleted later from the event loop, once its click handler has returned.
            old->hide();
            old->deleteLater();
        }
        // The layout item came out of takeAt() with its ownership; it doesn't own the widget,
        // which is dealt with above.
        delete item;
    }
    for (size_t i = 0; i < status_.quickActions.size(); ++i) {
        const ToolbarQuickAction& action = status_.quickActions[i];
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIcon(settingsSymbol(action.symbol, style()));
        button->setObjectName(QString::fromStdString(action.symbol));
        button->setToolTip(QString::fromStdString(action.toolTip));
        button->setAccessibleName(QString::fromStdString(action.accessibleName));
        button->setContentsMargins(6, 0, 6, 0);
        // Captures the index rather than the action, so that a kept button follows later statuses;
        // the bounds check covers a list that has become shorter.
        connect(button, &QToolButton::clicked, this, [this, i] {
            // A copy: the press may lead to a new status while it runs.
            if (i < status_.quickActions.size())
                if (auto press = status_.quickActions[i].press) press();
        });
        actions_->addWidget(button);
    }
    adjustSize();
}

}  // namespace velkora
