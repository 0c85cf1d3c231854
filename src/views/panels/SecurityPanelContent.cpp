/*
 * Builds the shared parts of the security panels: a padded column, plain-text labels and refusal
 * buttons. The widgets get the caller's widget as their parent, so Qt deletes them with it and
 * callers keep no ownership.
 */
#include "views/panels/SecurityPanelContent.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace velkora {

SecurityPanelColumn securityPanelColumn(QWidget* panel, int width) {
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(panel);
    // The margins are part of the fixed width: for a `width` of 360 the content is 408 wide, and
    // 24 on either side leave 360 for the column.
    content->setFixedWidth(width + 48);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    return {content, column};
}

QLabel* securityPanelText(const QString& text, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel* securityPanelHeadline(QWidget* parent) {
    QLabel* headline = securityPanelText({}, false, parent);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    return headline;
}

QPushButton* securityPanelRefusal(const QString& text, QWidget* parent, std::function<void()> answer) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    // With `parent` as the context, the connection ends when `parent` is destroyed, so `answer`
    // may capture it.
    QObject::connect(button, &QPushButton::clicked, parent, std::move(answer));
    return button;
}

}  // namespace velkora
