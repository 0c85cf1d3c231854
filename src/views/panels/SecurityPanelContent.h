#pragma once
// The pieces the owner's request panels are built of: a fixed-width padded column, centred texts that
// wrap, a bold headline, and the refusal buttons that answer from any input and are never the default.
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velkora {

// Lays `panel` out around a content widget `width` wide (without its padding of 24 on every side);
// answers the content and its column, spaced 20.
struct SecurityPanelColumn {
    QWidget* content;
    QVBoxLayout* column;
};
SecurityPanelColumn securityPanelColumn(QWidget* panel, int width);

// A centred text that wraps; `secondary` dims it. Shown as plain text: a device's name is its own bytes.
QLabel* securityPanelText(const QString& text, bool secondary, QWidget* parent);
// An empty bold headline.
QLabel* securityPanelHeadline(QWidget* parent);
// A refusal: a plain button that never answers Return.
QPushButton* securityPanelRefusal(const QString& text, QWidget* parent, std::function<void()> answer);

}  // namespace velkora
