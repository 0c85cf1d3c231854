/*
 * Replaces the size hints and the painting of QLabel. The cut text is worked out from the current
 * width at every paint, so a resize leaves nothing stale.
 */
#include "views/qt/MiddleElidedLabel.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>

namespace velkora {

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    // Markup in the text, such as a path containing "<b>", is shown literally.
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout give the label less width than sizeHint, which reports the full text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString MiddleElidedLabel::shownText() const {
    // Margins wider than the label would give a negative width, so it is held at 0.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, contentsRect().width()));
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize MiddleElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(), minimumSizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

}  // namespace velkora
