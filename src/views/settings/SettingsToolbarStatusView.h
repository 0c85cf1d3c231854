#pragma once
// The settings toolbar's status: quick-action buttons for the one stream (when exactly one device is
// served) and a badge with a coloured dot and the status text, announced as one element. The same badge
// with a green dot is the keep-available pill. Redrawn from a new model with `show`.
#include <QColor>
#include <QWidget>

#include "settings/window/ToolbarStatus.h"

class QHBoxLayout;

namespace velkora {

// A dot and a line of text, 16 points of space at the sides and 5 above and below; one accessible element.
class StatusBadge final : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);
    void show(StatusDotColor dot, const QString& text, const QString& accessibleName);
    QSize sizeHint() const override;
    StatusDotColor dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor dotColour() const;

    StatusDotColor dot_ = StatusDotColor::dimmedSecondary;
    QString text_;
};

class SettingsToolbarStatusView final : public QWidget {
public:
    explicit SettingsToolbarStatusView(QWidget* parent = nullptr);
    void show(ToolbarStatus status);

private:
    ToolbarStatus status_;
    QHBoxLayout* actions_;
    StatusBadge* badge_;
};

}  // namespace velkora
